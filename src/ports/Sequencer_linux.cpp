#include "Sequencer_linux.h"

#include <linux/soundcard.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "Diagnostic.h"
#include "device/SequencerPackets.h"
#include "ports/SequencerDescriptor.h"

using tamblo::Diagnostic;
namespace detail = tamblo::detail;
namespace packets = tamblo::detail::packets;

// The request numbers and record offsets the device database depends on.
static_assert(SNDCTL_SEQ_NRMIDIS == 0x8004510B);
static_assert(SNDCTL_SEQ_NRSYNTHS == 0x8004510A);
static_assert(SNDCTL_MIDI_INFO == 0xC074510C);
static_assert(SNDCTL_SYNTH_INFO == 0xC08C5102);
static_assert(sizeof(midi_info) == 116 && offsetof(midi_info, device) == 32);
static_assert(sizeof(synth_info) == 140 && offsetof(synth_info, device) == 32);
static_assert(offsetof(synth_info, synth_type) == 36 && offsetof(synth_info, synth_subtype) == 40);

const char* Sequencer_linux::sequencer = "/dev/sequencer";
int Sequencer_linux::sequencer_fd = -1;
int Sequencer_linux::class_count = 0;
int Sequencer_linux::initialized = 0;
int Sequencer_linux::indevcount = 0;
int Sequencer_linux::outdevcount = 0;
int* Sequencer_linux::indevnum = nullptr;
int* Sequencer_linux::outdevnum = nullptr;
int* Sequencer_linux::indevtype = nullptr;
int* Sequencer_linux::outdevtype = nullptr;
char** Sequencer_linux::indevnames = nullptr;
char** Sequencer_linux::outdevnames = nullptr;
unsigned char Sequencer_linux::midi_write_packet[4] = {packets::kMidiByte, 0, 0, 0};
unsigned char Sequencer_linux::midi_read_packet[4] = {0, 0, 0, 0};
unsigned char Sequencer_linux::synth_message_buffer[1024] = {};
int Sequencer_linux::synth_message_buffer_count = 0;
int Sequencer_linux::synth_message_bytes_expected = 0;
int Sequencer_linux::synth_message_curr_device = -1;
unsigned char Sequencer_linux::synth_write_message[8] = {};

namespace {

constexpr int kMidiPortType = 1;
constexpr int kSynthType = 2;
constexpr size_t kDriverNameLength = 30;
// A close from another thread wakes read's wait at once; the limit only
// covers a descriptor replaced behind the library's back with setFd.
constexpr int kReadWaitSliceMs = 500;

void ensureDatabase() {
  if (!Sequencer_linux::initialized) Sequencer_linux::buildInfoDatabase();
}

void checkOutputPort(int port) {
  ensureDatabase();
  if (port < 0 || port >= Sequencer_linux::outdevcount) {
    Diagnostic::fatalParts(Diagnostic::Err, "Error: ", port, " is greater than max out (",
                           Sequencer_linux::outdevcount, ")");
  }
}

void checkInputPort(int port) {
  ensureDatabase();
  if (port < 0 || port >= Sequencer_linux::indevcount) {
    Diagnostic::fatalParts(Diagnostic::Err, "Error: ", port, " is greater than max in (",
                           Sequencer_linux::indevcount, ")");
  }
}

char* copyName(const std::string& name) {
  char* copy = new char[name.size() + 1];
  std::memcpy(copy, name.c_str(), name.size() + 1);
  return copy;
}

std::string driverName(const char* field) {
  return std::string(field, strnlen(field, kDriverNameLength));
}

std::string synthSuffix(int type, int subtype) {
  switch (type) {
    case SYNTH_TYPE_FM:
      if (subtype == FM_TYPE_ADLIB) return " (FM Adlib)";
      if (subtype == FM_TYPE_OPL3) return " (FM OPL3)";
      return " (FM)";
    case SYNTH_TYPE_SAMPLE:
      return " (Wavetable)";
    case SYNTH_TYPE_MIDI:
      return subtype == MIDI_TYPE_MPU401 ? " (MIDI Interface MPU401)" : " (MIDI Interface)";
    default:
      return "";
  }
}

int askCount(detail::SequencerDevice& device, int fd, unsigned long request) {
  int count = 0;
  if (device.requestInfo(fd, request, &count) != 0 || count < 0) {
    Diagnostic::fatal(Diagnostic::Err, "Error determining the number of MIDI inputs");
  }
  return count;
}

void readMidiPorts(detail::SequencerDevice& device, int fd) {
  for (int i = 0; i < Sequencer_linux::indevcount; ++i) {
    // The driver fills only part of the record; the rest must not be garbage.
    midi_info info;
    std::memset(&info, 0, sizeof info);
    info.device = i;
    if (device.requestInfo(fd, SNDCTL_MIDI_INFO, &info) != 0) {
      Diagnostic::fatalParts(Diagnostic::Err, "Error while reading MIDI device ", i);
    }
    Sequencer_linux::indevnum[i] = Sequencer_linux::outdevnum[i] = info.device;
    Sequencer_linux::indevtype[i] = Sequencer_linux::outdevtype[i] = kMidiPortType;
    std::string name = driverName(info.name);
    Sequencer_linux::indevnames[i] = copyName(name + " (MIDI In)");
    Sequencer_linux::outdevnames[i] = copyName(name + " (MIDI Out)");
  }
}

void readSynths(detail::SequencerDevice& device, int fd, int synths) {
  for (int j = 0; j < synths; ++j) {
    synth_info info;
    std::memset(&info, 0, sizeof info);
    info.device = j;
    if (device.requestInfo(fd, SNDCTL_SYNTH_INFO, &info) != 0) {
      Diagnostic::fatalParts(Diagnostic::Err, "Error while reading MIDI device ", j);
    }
    int port = Sequencer_linux::indevcount + j;
    Sequencer_linux::outdevnum[port] = j;
    Sequencer_linux::outdevtype[port] = kSynthType;
    Sequencer_linux::outdevnames[port] =
        copyName(driverName(info.name) + synthSuffix(info.synth_type, info.synth_subtype));
  }
}

template <class T>
void freeArray(T*& array) {
  delete[] array;
  array = nullptr;
}

void freeNames(char**& names, int count) {
  if (names) {
    for (int i = 0; i < count; ++i) delete[] names[i];
  }
  freeArray(names);
}

bool databaseArraysExist() {
  return Sequencer_linux::indevnum || Sequencer_linux::outdevnum || Sequencer_linux::indevtype ||
         Sequencer_linux::outdevtype || Sequencer_linux::indevnames || Sequencer_linux::outdevnames;
}

int openShared() {
  return detail::openSequencerFd(Sequencer_linux::sequencer ? Sequencer_linux::sequencer : "");
}

void closeShared() { detail::closeSequencerFd(); }

int writePacket(const unsigned char* packet, size_t size) {
  return detail::openedDevice().writePackets(detail::loadSequencerFd(), packet, size) > 0;
}

// MIDI bytes to an external port go out as their 4-byte packets, as many in
// one write as this holds: a channel message or a short system exclusive
// message is one write, a longer one a few.
constexpr int kPacketsPerWrite = 256;

// Writes count packets of one block. A write the device takes in part goes
// on with the rest; a packet it refuses is given up, as it would be if it
// had been written alone, and the ones after it are still written. True
// when the device took every packet.
bool writeBlock(const unsigned char* block, int count) {
  bool all = true;
  int done = 0;
  while (done < count) {
    const ssize_t written = detail::openedDevice().writePackets(
        detail::loadSequencerFd(), block + done * packets::kShortSize,
        static_cast<size_t>(count - done) * packets::kShortSize);
    if (written <= 0) {
      all = false;
      ++done;
    } else {
      done += static_cast<int>((written + packets::kShortSize - 1) / packets::kShortSize);
    }
  }
  return all;
}

template <class T>
int writeMidiBytes(int device, const T* values, int count) {
  unsigned char block[kPacketsPerWrite * packets::kShortSize];
  bool all = true;
  for (int start = 0; start < count; start += kPacketsPerWrite) {
    const int inBlock = std::min(count - start, kPacketsPerWrite);
    for (int i = 0; i < inBlock; ++i) {
      packets::encodeMidiByte(block + i * packets::kShortSize,
                              static_cast<unsigned char>(values[start + i]),
                              static_cast<unsigned char>(device));
    }
    all &= writeBlock(block, inBlock);
    // The shared packet holds the last byte sent, as after single writes.
    std::memcpy(Sequencer_linux::midi_write_packet, block + (inBlock - 1) * packets::kShortSize,
                packets::kShortSize);
  }
  return all ? 1 : 0;
}

}  // namespace

// ---- objects and the shared device ----

Sequencer_linux::Sequencer_linux(int autoOpen) {
  if (autoOpen) open();
  if (class_count == 0 && !initialized) buildInfoDatabase();
  countNewObject();
}

Sequencer_linux::Sequencer_linux(const Sequencer_linux&) { countNewObject(); }

Sequencer_linux::~Sequencer_linux() {
  class_count -= 1;
  if (class_count < 0) {
    Diagnostic::fatalParts(Diagnostic::Err, "Unusual class instatiation count: ", class_count);
  }
  if (class_count == 0) {
    close();
    removeInfoDatabase();
  }
}

void Sequencer_linux::countNewObject() {
  if (class_count < 0) {
    Diagnostic::fatalParts(Diagnostic::Err, "Unusual class instatiation count: ", class_count);
  }
  class_count += 1;
}

int Sequencer_linux::open() {
  openShared();
  return is_open();
}

int Sequencer_linux::is_open() { return detail::loadSequencerFd() > 0; }

void Sequencer_linux::close() { closeShared(); }

int Sequencer_linux::getFd() { return detail::loadSequencerFd(); }

void Sequencer_linux::setFd(int fd) { detail::storeSequencerFd(fd); }

// ---- the device database ----

void Sequencer_linux::buildInfoDatabase() {
  initialized = 1;
  bool openedHere = false;
  if (detail::loadSequencerFd() <= 0) {
    if (!openShared()) {
      Diagnostic::fatalParts(Diagnostic::Out, "Error: cannot open ", sequencer ? sequencer : "");
    }
    openedHere = true;
  }
  detail::SequencerDevice& device = detail::openedDevice();
  int fd = detail::loadSequencerFd();
  indevcount = askCount(device, fd, SNDCTL_SEQ_NRMIDIS);
  int synths = askCount(device, fd, SNDCTL_SEQ_NRSYNTHS);
  outdevcount = indevcount + synths;

  if (databaseArraysExist())
    Diagnostic::fatal(Diagnostic::Err, "Error: buildInfoDatabase called twice.");
  indevnum = new int[indevcount]();
  indevtype = new int[indevcount]();
  indevnames = new char*[indevcount]();
  outdevnum = new int[outdevcount]();
  outdevtype = new int[outdevcount]();
  outdevnames = new char*[outdevcount]();

  readMidiPorts(device, fd);
  readSynths(device, fd, synths);

  if (openedHere) closeShared();
}

void Sequencer_linux::removeInfoDatabase() {
  freeNames(indevnames, indevcount);
  freeNames(outdevnames, outdevcount);
  freeArray(indevnum);
  freeArray(outdevnum);
  freeArray(indevtype);
  freeArray(outdevtype);
  indevcount = 0;
  outdevcount = 0;
  initialized = 0;
}

void Sequencer_linux::rebuildInfoDatabase() {
  removeInfoDatabase();
  buildInfoDatabase();
}

int Sequencer_linux::getNumInputs() {
  ensureDatabase();
  return indevcount;
}

int Sequencer_linux::getNumOutputs() {
  ensureDatabase();
  return outdevcount;
}

const char* Sequencer_linux::getInputName(int port) {
  checkInputPort(port);
  return indevnames[port];
}

const char* Sequencer_linux::getOutputName(int port) {
  checkOutputPort(port);
  return outdevnames[port];
}

int Sequencer_linux::getInputType(int port) const {
  checkInputPort(port);
  return indevtype[port];
}

int Sequencer_linux::getOutputType(int port) const {
  checkOutputPort(port);
  return outdevtype[port];
}

int Sequencer_linux::getInDeviceValue(int port) const {
  checkInputPort(port);
  return indevnum[port];
}

int Sequencer_linux::getOutDeviceValue(int port) const {
  checkOutputPort(port);
  return outdevnum[port];
}

namespace {

void displayPorts(std::ostream& out, const char* prefix, int count, char** names) {
  // The numbers are decimal even on a stream a trace left in hexadecimal mode.
  for (int i = 0; i < count; ++i) {
    out << (prefix ? prefix : "") << std::to_string(i) << ": " << names[i] << '\n';
  }
}

}  // namespace

void Sequencer_linux::displayInputs(std::ostream& out, const char* prefix) {
  ensureDatabase();
  displayPorts(out, prefix, indevcount, indevnames);
}

void Sequencer_linux::displayOutputs(std::ostream& out, const char* prefix) {
  ensureDatabase();
  displayPorts(out, prefix, outdevcount, outdevnames);
}

// ---- sending ----

int Sequencer_linux::writeByte(int port, int byte) {
  checkOutputPort(port);
  switch (outdevtype[port]) {
    case kMidiPortType:
      packets::encodeMidiByte(midi_write_packet, static_cast<unsigned char>(byte),
                              static_cast<unsigned char>(outdevnum[port]));
      return writePacket(midi_write_packet, sizeof midi_write_packet);
    case kSynthType: {
      int sent = writeInternal(outdevnum[port], byte & 0xFF);
      // A byte the collector holds for an unfinished message is accepted
      // too; only a packet that could not be written is a failure.
      bool held = synth_message_bytes_expected != 0;
      return held || sent > 0;
    }
    default:
      return 0;
  }
}

int Sequencer_linux::write(int port, int byte) { return writeByte(port, byte); }

namespace {

template <class T>
int writeAll(int port, const T* values, int count, int (*writeOne)(int, int)) {
  if (count < 0 || (count > 0 && !values)) return 0;
  if (count > 0) {
    checkOutputPort(port);
    if (Sequencer_linux::outdevtype[port] == kMidiPortType) {
      return writeMidiBytes(Sequencer_linux::outdevnum[port], values, count);
    }
  }
  int all = 1;
  for (int i = 0; i < count; ++i) {
    all &= writeOne(port, static_cast<unsigned char>(values[i]));
  }
  return all;
}

}  // namespace

int Sequencer_linux::write(int port, const unsigned char* bytes, int count) {
  return writeAll(port, bytes, count, &Sequencer_linux::write);
}

int Sequencer_linux::write(int port, const char* bytes, int count) {
  return writeAll(port, bytes, count, &Sequencer_linux::write);
}

int Sequencer_linux::write(int port, const int* values, int count) {
  return writeAll(port, values, count, &Sequencer_linux::write);
}

int Sequencer_linux::writeInternal(int synth, int byte) {
  byte &= 0xFF;
  if (synth_message_bytes_expected == 0) {
    synth_message_curr_device = synth;
    if (byte < 0x80) {
      Diagnostic::fatalParts(Diagnostic::Err, "Error: MIDI output byte: ", byte,
                             " is not a command byte.");
    }
    if (byte >= 0xF0) Diagnostic::fatal(Diagnostic::Err, "Cannot handle 0xf0 commands yet");
    synth_message_buffer[0] = static_cast<unsigned char>(byte);
    synth_message_buffer_count = 1;
    synth_message_bytes_expected = (byte >= 0xC0 && byte <= 0xDF) ? 2 : 3;
  } else {
    if (synth != synth_message_curr_device) {
      Diagnostic::fatal(Diagnostic::Err, "Error: device number changed during message");
    }
    if (byte >= 0x80) {
      Diagnostic::fatalParts(Diagnostic::Err,
                             "Error: expecting MIDI data but got MIDI command: ", byte);
    }
    synth_message_buffer[synth_message_buffer_count++] = static_cast<unsigned char>(byte);
  }
  if (synth_message_buffer_count < synth_message_bytes_expected) return 0;
  int sent = transmitMessageToInternalSynth();
  synth_message_bytes_expected = 0;
  synth_message_buffer_count = 0;
  return sent;
}

int Sequencer_linux::transmitMessageToInternalSynth() {
  switch (synth_message_buffer[0] & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
      return transmitVoiceMessage();
    case 0xB0:
    case 0xC0:
    case 0xD0:
    case 0xE0:
      return transmitCommonMessage();
    case 0xF0:
      Diagnostic::fatal(Diagnostic::Err, "Cannot handle 0xf0 commands yet");
    default:
      Diagnostic::fatal(Diagnostic::Err, "Error: unknown MIDI command");
  }
}

int Sequencer_linux::transmitVoiceMessage() {
  packets::encodeSynthVoice(synth_write_message, synth_message_curr_device, synth_message_buffer[0],
                            synth_message_buffer[1], synth_message_buffer[2]);
  return writePacket(synth_write_message, sizeof synth_write_message);
}

int Sequencer_linux::transmitCommonMessage() {
  if (!packets::encodeSynthCommon(synth_write_message, synth_message_curr_device,
                                  synth_message_buffer[0], synth_message_buffer[1],
                                  synth_message_buffer[2])) {
    Diagnostic::fatal(Diagnostic::Err, "Unknown Common MIDI message");
  }
  return writePacket(synth_write_message, sizeof synth_write_message);
}

// ---- receiving ----

int Sequencer_linux::rawread(unsigned char* packets, int count) {
  if (!packets || count <= 0) return 0;
  detail::DescriptorUse use;
  return static_cast<int>(
      detail::openedDevice().readPackets(use.fd(), packets, static_cast<size_t>(count) * 4));
}

int Sequencer_linux::read(unsigned char* bytes, unsigned char* devices, int count) {
  if (!bytes || !devices) return 0;
  int stored = 0;
  while (stored < count) {
    // Looked up afresh each time: another thread may close the device.
    detail::DescriptorUse use;
    if (use.fd() < 0) break;
    int ready = detail::waitReadable(use.fd(), kReadWaitSliceMs);
    if (ready < 0) break;
    if (ready == 0) continue;
    ssize_t got =
        detail::openedDevice().readPackets(use.fd(), midi_read_packet, sizeof midi_read_packet);
    if (got == static_cast<ssize_t>(sizeof midi_read_packet)) {
      packets::MidiByte midi;
      if (packets::decodeMidiByte(midi_read_packet, packets::kShortSize, midi)) {
        bytes[stored] = midi.byte;
        devices[stored] = static_cast<unsigned char>(midi.device);
        ++stored;
      }
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    break;  // the device failed or reached its end
  }
  return stored;
}

// Sequencer_linux's objects, the shared device they count the users of, and
// the device database: the MIDI ports and synthesizers the device lists.
#include "Sequencer_linux.h"

#include <linux/soundcard.h>

#include <cstring>
#include <string>
#include <vector>

#include "Diagnostic.h"
#include "device/SequencerPackets.h"
#include "ports/PortTables.h"
#include "ports/SequencerDescriptor.h"
#include "ports/SequencerPorts.h"

using tamblo::Diagnostic;
namespace detail = tamblo::detail;
namespace packets = tamblo::detail::packets;

// All state here is static, so every object works on the same device and the same port database.
// The first object, or the first query if it comes earlier, asks the device for its ports and
// fills parallel arrays indexed by port number; the last object destroyed closes the device and
// frees them. Inputs are the MIDI ports; outputs are those same ports under the same numbers,
// followed by the synthesizers. Changes to the database happen under PortObjectsLock, and
// initialized tells queries that the arrays are ready.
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
// While this is nonzero, writeByte counts a synthesizer byte as accepted even if no packet went
// out for it.
int Sequencer_linux::synth_message_bytes_expected = 0;
int Sequencer_linux::synth_message_curr_device = -1;
unsigned char Sequencer_linux::synth_write_message[8] = {};

namespace tamblo::detail {

// The database is published by its build's last step, so a query that
// finds it built reads it whole without taking the lock.
void ensureDatabase() {
  if (__atomic_load_n(&Sequencer_linux::initialized, __ATOMIC_ACQUIRE)) return;
  PortObjectsLock hold;
  // Checked again under the lock, since another thread may have built the database while this one
  // waited; a second build would end the process. buildInfoDatabase takes the lock once more, so
  // the same thread must be able to hold it twice.
  if (!Sequencer_linux::initialized) Sequencer_linux::buildInfoDatabase();
}

void checkOutputPort(int port) {
  ensureDatabase();
  // Valid numbers run from 0 to outdevcount - 1, so a device without outputs makes every number
  // fatal.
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

}  // namespace tamblo::detail

namespace {

char* copyName(const std::string& name) {
  // The extra byte is for the terminating zero. The database owns the copy, and freeNames releases
  // it with delete[].
  char* copy = new char[name.size() + 1];
  std::memcpy(copy, name.c_str(), name.size() + 1);
  return copy;
}

// An FM or MIDI subtype without its own text gets the general suffix of its type; an unlisted type
// adds nothing, leaving the device's name as it is.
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

// What the device answered, gathered while the descriptor is held and
// looked at after: a fatal end must not wait for the descriptor's users.
struct DatabaseAnswers {
  // Both flags start false, so a device that is not open reaches checkCount as an unanswered
  // question.
  bool midiCountedQ = false;
  bool synthsCountedQ = false;
  int midiCount = 0;
  int synthCount = 0;
  std::vector<detail::MidiPortDescription> midiPorts;
  std::vector<detail::SynthDescription> synths;
  // The -1 never equals a loop index, so it stands for "none failed" in readMidiPorts and
  // readSynths.
  int failedMidiPort = -1;  // the first description that was not given
  int failedSynth = -1;
};

// Tested before any resize: a count of -1 cast to size_t would ask for an enormous vector.
bool addressable(int count) { return count >= 0 && count <= packets::kAddressableDevices; }

// Stops at the first question that fails and returns what it has so far. The DescriptorUse ends
// with this function, before the caller judges the answers and possibly ends the process.
DatabaseAnswers askDevice() {
  DatabaseAnswers answers;
  detail::DescriptorUse use;
  detail::OpenSequencer* device = use.device();
  if (!device) return answers;
  answers.midiCountedQ = device->midiPortCount(answers.midiCount);
  if (!answers.midiCountedQ || !addressable(answers.midiCount)) return answers;
  answers.synthsCountedQ = device->synthCount(answers.synthCount);
  if (!answers.synthsCountedQ || !addressable(answers.synthCount)) return answers;
  answers.midiPorts.resize(static_cast<size_t>(answers.midiCount));
  for (int i = 0; i < answers.midiCount; ++i) {
    if (!device->midiPort(i, answers.midiPorts[static_cast<size_t>(i)])) {
      answers.failedMidiPort = i;
      return answers;
    }
  }
  answers.synths.resize(static_cast<size_t>(answers.synthCount));
  for (int j = 0; j < answers.synthCount; ++j) {
    if (!device->synth(j, answers.synths[static_cast<size_t>(j)])) {
      answers.failedSynth = j;
      return answers;
    }
  }
  return answers;
}

void checkCount(bool answered, int count, const char* what) {
  if (!answered || count < 0) {
    Diagnostic::fatal(Diagnostic::Err, "Error determining the number of MIDI inputs");
  }
  if (count > packets::kAddressableDevices) {
    Diagnostic::fatalParts(Diagnostic::Err, "Error: the sequencer device lists ", count, " ", what,
                           ", but its packets address at most ", packets::kAddressableDevices);
  }
}

void readMidiPorts(const DatabaseAnswers& answers) {
  for (int i = 0; i < Sequencer_linux::indevcount; ++i) {
    // Tested before the entry is used, because the description at this index was never given.
    if (i == answers.failedMidiPort) {
      Diagnostic::fatalParts(Diagnostic::Err, "Error while reading MIDI device ", i);
    }
    const std::string& name = answers.midiPorts[static_cast<size_t>(i)].name;
    Sequencer_linux::indevnum[i] = Sequencer_linux::outdevnum[i] = i;
    Sequencer_linux::indevtype[i] = Sequencer_linux::outdevtype[i] = detail::kMidiPortType;
    Sequencer_linux::indevnames[i] = copyName(name + " (MIDI In)");
    Sequencer_linux::outdevnames[i] = copyName(name + " (MIDI Out)");
  }
}

void readSynths(const DatabaseAnswers& answers) {
  for (int j = 0; j < answers.synthCount; ++j) {
    if (j == answers.failedSynth) {
      Diagnostic::fatalParts(Diagnostic::Err, "Error while reading MIDI device ", j);
    }
    const detail::SynthDescription& synth = answers.synths[static_cast<size_t>(j)];
    // Synthesizers follow the MIDI ports: with 2 MIDI ports, synthesizer 0 becomes output port 2
    // while its outdevnum stays 0.
    int port = Sequencer_linux::indevcount + j;
    Sequencer_linux::outdevnum[port] = j;
    Sequencer_linux::outdevtype[port] = detail::kSynthType;
    Sequencer_linux::outdevnames[port] =
        copyName(synth.name + synthSuffix(synth.type, synth.subtype));
  }
}

// Takes the pointer by reference to null it, so that freeing twice does no harm and
// databaseArraysExist reads false afterwards.
template <class T>
void freeArray(T*& array) {
  delete[] array;
  array = nullptr;
}

// count must be the one the array was built with, so the names have to go before the counts are
// reset.
void freeNames(char**& names, int count) {
  if (names) {
    for (int i = 0; i < count; ++i) delete[] names[i];
  }
  freeArray(names);
}

// An array of length 0 still has a non-null pointer, so a database without any ports counts as
// existing too.
bool databaseArraysExist() {
  return Sequencer_linux::indevnum || Sequencer_linux::outdevnum || Sequencer_linux::indevtype ||
         Sequencer_linux::outdevtype || Sequencer_linux::indevnames || Sequencer_linux::outdevnames;
}

int openShared() {
  return detail::openSequencerFd(Sequencer_linux::sequencer ? Sequencer_linux::sequencer : "");
}

void closeShared() { detail::closeSequencerFd(); }

}  // namespace

// ---- objects and the shared device ----

Sequencer_linux::Sequencer_linux(int autoOpen) {
  // Held until the object is counted, so that another thread's destructor cannot see a count of 0
  // and remove the database in between.
  detail::PortObjectsLock hold;
  // Opening first lets the build use this descriptor and leave it open; otherwise the build opens
  // the device for itself and closes it again.
  if (autoOpen) open();
  if (class_count == 0 && !initialized) buildInfoDatabase();
  countNewObject();
}

// Copies no data, but must count itself because its destructor will subtract one.
Sequencer_linux::Sequencer_linux(const Sequencer_linux&) {
  detail::PortObjectsLock hold;
  countNewObject();
}

Sequencer_linux::~Sequencer_linux() {
  detail::PortObjectsLock hold;
  class_count -= 1;
  if (class_count < 0) {
    // "instatiation" as applications match it; do not correct.
    Diagnostic::fatalParts(Diagnostic::Err, "Unusual class instatiation count: ", class_count);
  }
  // The last object closes the device even if another object, or a static call, opened it. Name
  // pointers handed out earlier end here as well.
  if (class_count == 0) {
    close();
    removeInfoDatabase();
  }
}

void Sequencer_linux::countNewObject() {
  if (class_count < 0) {
    // "instatiation" as applications match it; do not correct.
    Diagnostic::fatalParts(Diagnostic::Err, "Unusual class instatiation count: ", class_count);
  }
  class_count += 1;
}

int Sequencer_linux::open() {
  openShared();
  return is_open();
}

// -1 is "not open"; the library's own descriptors are 3 or above, and one
// an application hands it through setFd may be any other number.
int Sequencer_linux::is_open() { return detail::loadSequencerFd() >= 0; }

void Sequencer_linux::close() { closeShared(); }

int Sequencer_linux::getFd() { return detail::loadSequencerFd(); }

void Sequencer_linux::setFd(int fd) { detail::adoptSequencerFd(fd); }

// ---- the device database ----

void Sequencer_linux::buildInfoDatabase() {
  detail::PortObjectsLock hold;
  bool openedHere = false;
  // A descriptor that is already open, including one given through setFd, is used and left open;
  // only one opened here is closed at the end.
  if (detail::loadSequencerFd() < 0) {
    if (!openShared()) {
      Diagnostic::fatalParts(Diagnostic::Out, "Error: cannot open ", sequencer ? sequencer : "");
    }
    openedHere = true;
  }
  const DatabaseAnswers answers = askDevice();
  checkCount(answers.midiCountedQ, answers.midiCount, "MIDI ports");
  indevcount = answers.midiCount;
  checkCount(answers.synthsCountedQ, answers.synthCount, "synthesizers");
  outdevcount = indevcount + answers.synthCount;

  // A build needs removeInfoDatabase before it if arrays exist, otherwise they would leak.
  if (databaseArraysExist())
    Diagnostic::fatal(Diagnostic::Err, "Error: buildInfoDatabase called twice.");
  // The empty parentheses zero the elements, so every name pointer starts out null.
  indevnum = new int[indevcount]();
  indevtype = new int[indevcount]();
  indevnames = new char*[indevcount]();
  outdevnum = new int[outdevcount]();
  outdevtype = new int[outdevcount]();
  outdevnames = new char*[outdevcount]();

  readMidiPorts(answers);
  readSynths(answers);
  // Set last: a query that sees it reads the database without the lock.
  __atomic_store_n(&initialized, 1, __ATOMIC_RELEASE);

  if (openedHere) closeShared();
}

void Sequencer_linux::removeInfoDatabase() {
  detail::PortObjectsLock hold;
  // Cleared before anything is freed, so that a query starting now goes to the lock and builds
  // afresh instead of reading arrays on their way out.
  __atomic_store_n(&initialized, 0, __ATOMIC_RELEASE);
  freeNames(indevnames, indevcount);
  freeNames(outdevnames, outdevcount);
  freeArray(indevnum);
  freeArray(outdevnum);
  freeArray(indevtype);
  freeArray(outdevtype);
  indevcount = 0;
  outdevcount = 0;
}

void Sequencer_linux::rebuildInfoDatabase() {
  // Held across both steps: in the gap between them another thread's query could build the
  // database, and the build here would then end the process.
  detail::PortObjectsLock hold;
  removeInfoDatabase();
  buildInfoDatabase();
}

int Sequencer_linux::getNumInputs() {
  detail::ensureDatabase();
  return indevcount;
}

int Sequencer_linux::getNumOutputs() {
  detail::ensureDatabase();
  return outdevcount;
}

// The text belongs to the database and must not be freed by the caller; it lasts until the
// database is removed or rebuilt.
const char* Sequencer_linux::getInputName(int port) {
  detail::checkInputPort(port);
  return indevnames[port];
}

const char* Sequencer_linux::getOutputName(int port) {
  detail::checkOutputPort(port);
  return outdevnames[port];
}

int Sequencer_linux::getInputType(int port) const {
  detail::checkInputPort(port);
  return indevtype[port];
}

int Sequencer_linux::getOutputType(int port) const {
  detail::checkOutputPort(port);
  return outdevtype[port];
}

int Sequencer_linux::getInDeviceValue(int port) const {
  detail::checkInputPort(port);
  return indevnum[port];
}

// Gives the device's own number, not the port: with 2 MIDI ports, output port 3 is synthesizer 1
// and yields 1.
int Sequencer_linux::getOutDeviceValue(int port) const {
  detail::checkOutputPort(port);
  return outdevnum[port];
}

namespace {

// Writes one line per port, such as "0: name", after the prefix; a null prefix counts as empty.
void displayPorts(std::ostream& out, const char* prefix, int count, char** names) {
  // The numbers are decimal even on a stream a trace left in hexadecimal mode.
  for (int i = 0; i < count; ++i) {
    out << (prefix ? prefix : "") << std::to_string(i) << ": " << names[i] << '\n';
  }
}

}  // namespace

void Sequencer_linux::displayInputs(std::ostream& out, const char* prefix) {
  // Only the database is needed here, not a valid port number, so a device without inputs prints
  // nothing instead of ending the process.
  detail::ensureDatabase();
  displayPorts(out, prefix, indevcount, indevnames);
}

void Sequencer_linux::displayOutputs(std::ostream& out, const char* prefix) {
  detail::ensureDatabase();
  displayPorts(out, prefix, outdevcount, outdevnames);
}

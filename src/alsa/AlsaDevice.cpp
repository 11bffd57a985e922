// The ALSA sequencer as a device of the library: the MIDI bytes the library
// sends become ALSA events for the session's ports, and the database is
// what a scan of ALSA's clients finds, numbered as the OSS emulation would
// at first, and with the numbers of the ports that stay after that.
#include "alsa/AlsaDevice.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Diagnostic.h"
#include "alsa/AlsaLibrary.h"
#include "alsa/AlsaSession.h"
#include "device/PacketSocket.h"
#include "device/SequencerPackets.h"

namespace tamblo::detail {

bool listedAsMidiDevice(int client, unsigned int type, unsigned int capability, int ownClient) {
  if (client == SND_SEQ_CLIENT_SYSTEM || client == ownClient) return false;
  if (!(type & SND_SEQ_PORT_TYPE_MIDI_GENERIC)) return false;
  return (capability & kAlsaReadable) == kAlsaReadable ||
         (capability & kAlsaWritable) == kAlsaWritable;
}

namespace {

bool failWith(int error) {
  errno = error;
  return false;
}

// The name of the process, as ps shows it.
std::string programName() {
  const char* name = program_invocation_short_name;
  return name && *name ? name : "tamblo";
}

class AlsaOpen;

class AlsaDevice final : public SequencerDevice {
 public:
  std::string lastFailure() {
    std::lock_guard<std::mutex> lock(mutex);
    return failure;
  }
  std::string lastConnectionFailure() {
    std::lock_guard<std::mutex> lock(mutex);
    return refusal;
  }
  void nameClient(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    chosenName = name;
  }
  std::string nameOfClient() {
    std::lock_guard<std::mutex> lock(mutex);
    return effectiveName();
  }

  // The database's MIDI device of that number, as the last scan found it.
  bool port(int index, AlsaPort& found) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!scannedQ || index < 0 || static_cast<size_t>(index) >= ports.size()) return false;
    found = ports[static_cast<size_t>(index)];
    return true;
  }

 protected:
  std::unique_ptr<OpenSequencer> openDescriptor(const char*) override;

 private:
  friend class AlsaOpen;

  // Said once, not again for each further open that fails the same way.
  std::unique_ptr<OpenSequencer> reportFailure() {
    int error = errno;
    if (failure != reported) Diagnostic::warningParts(Diagnostic::Err, "Warning: ", failure);
    reported = failure;
    errno = error;
    return nullptr;
  }

  void scan(AlsaSession& session);
  void adoptOwnAddress(const AlsaSession& session);

  // The open, its session and the database, for the application's calls.
  std::mutex mutex;
  bool openedQ = false;
  std::vector<AlsaPort> ports;  // the database's MIDI devices, in their order
  bool scannedQ = false;
  std::string failure;
  std::string reported;
  std::string refusal;     // why ALSA refused the last connection tried
  std::string chosenName;  // empty: the program's name
  // The name the client takes; the caller holds the mutex.
  std::string effectiveName() const { return chosenName.empty() ? programName() : chosenName; }
};

// The one open of the ALSA sequencer there is at a time.
class AlsaOpen final : public OpenSequencer {
 public:
  AlsaOpen(int fd, AlsaDevice& device, std::unique_ptr<AlsaSession> session)
      : OpenSequencer(fd), device(device), session(std::move(session)) {}

  ssize_t readPackets(void* buffer, size_t count) override {
    return readWholePackets(fd(), buffer, count);
  }

  ssize_t writePackets(const void* buffer, size_t count) override {
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    std::lock_guard<std::mutex> lock(device.mutex);
    if (!session) {
      errno = EBADF;
      return -1;
    }
    size_t whole = 0;
    while (whole < count &&
           whole + static_cast<size_t>(packets::packetSize(bytes[whole])) <= count) {
      const unsigned char* packet = bytes + whole;
      const int size = packets::packetSize(packet[0]);
      // Only MIDI bytes have a receiver here: there are no synthesizers, and
      // the input timer runs by itself.
      packets::MidiByte midi;
      if (packets::decodeMidiByte(packet, size, midi)) {
        session->sendMidi(static_cast<size_t>(midi.device), &midi.byte, 1);
      }
      whole += static_cast<size_t>(size);
    }
    return static_cast<ssize_t>(whole);
  }

  bool writeMidi(int midiDevice, const unsigned char* bytes, size_t count) override {
    std::lock_guard<std::mutex> lock(device.mutex);
    if (!session) return failWith(EBADF);
    if (midiDevice >= 0) session->sendMidi(static_cast<size_t>(midiDevice), bytes, count);
    return true;
  }

  bool useMidiPort(int midiDevice, Direction direction, bool used) override {
    std::lock_guard<std::mutex> lock(device.mutex);
    if (!session) return failWith(EBADF);
    if (midiDevice < 0) return failWith(EINVAL);
    std::string reason;
    const bool connected =
        session->use(static_cast<size_t>(midiDevice), direction == Direction::Input, used, reason);
    if (used) device.refusal = connected ? "" : reason;
    return connected;
  }

  bool midiPortCount(int& count) override {
    std::lock_guard<std::mutex> lock(device.mutex);
    if (!session) return failWith(EBADF);
    // A build of the database: the ports as they are now.
    device.scan(*session);
    session->usePorts(device.ports);
    count = static_cast<int>(device.ports.size());
    return true;
  }

  bool synthCount(int& count) override {
    count = 0;
    return true;
  }

  bool midiPort(int index, MidiPortDescription& description) override {
    std::lock_guard<std::mutex> lock(device.mutex);
    if (!session) return failWith(EBADF);
    if (index < 0 || static_cast<size_t>(index) >= device.ports.size()) return failWith(EINVAL);
    description.name = recordName(device.ports[static_cast<size_t>(index)].name);
    return true;
  }

  bool synth(int, SynthDescription&) override { return failWith(EINVAL); }

  int close() override {
    std::unique_ptr<AlsaSession> ended;
    {
      std::lock_guard<std::mutex> lock(device.mutex);
      ended = std::move(session);
      device.openedQ = false;
    }
    ended.reset();
    return ::close(fd());
  }

 private:
  AlsaDevice& device;
  std::unique_ptr<AlsaSession> session;
};

std::unique_ptr<OpenSequencer> AlsaDevice::openDescriptor(const char*) {
  std::lock_guard<std::mutex> lock(mutex);
  if (openedQ) {
    // The ports stay with the first opener, as with the kernel; one open
    // at a time is all the library makes.
    failure = "the ALSA sequencer is open already";
    errno = EBUSY;
    return nullptr;
  }
  const AlsaLibrary* library = AlsaLibrary::load(failure);
  if (!library) {
    errno = ENOENT;
    return reportFailure();
  }
  auto session = std::make_unique<AlsaSession>(*library);
  int fd = session->start(effectiveName(), failure);
  if (fd < 0) return reportFailure();
  // A later open keeps the numbers of the database built before, until
  // the library builds it again; only the client is new.
  if (scannedQ) {
    adoptOwnAddress(*session);
  } else {
    scan(*session);
  }
  session->usePorts(ports);
  openedQ = true;
  failure.clear();
  reported.clear();
  return std::make_unique<AlsaOpen>(fd, *this, std::move(session));
}

void AlsaDevice::adoptOwnAddress(const AlsaSession& session) {
  for (AlsaPort& port : ports) {
    if (!port.ownQ) continue;
    port.address = {session.ownClient(), 0};
    port.clientName = port.name = session.ownName();
  }
}

void AlsaDevice::scan(AlsaSession& session) {
  const AlsaLibrary& lib = session.library();
  snd_seq_t* seq = session.handle();
  snd_seq_client_info_t* client = nullptr;
  snd_seq_port_info_t* port = nullptr;
  if (lib.snd_seq_client_info_malloc(&client) < 0) return;
  if (lib.snd_seq_port_info_malloc(&port) < 0) {
    lib.snd_seq_client_info_free(client);
    return;
  }
  std::vector<AlsaPort> found;
  lib.snd_seq_client_info_set_client(client, -1);
  while (lib.snd_seq_query_next_client(seq, client) >= 0) {
    int number = lib.snd_seq_client_info_get_client(client);
    const std::string clientName = lib.snd_seq_client_info_get_name(client);
    if (number == session.ownClient()) {
      // The program's own input port and the subscribers of its output port.
      AlsaPort own;
      own.address = {number, 0};
      own.clientName = own.name = session.ownName();
      own.readableQ = own.writableQ = own.ownQ = true;
      found.push_back(std::move(own));
      continue;
    }
    lib.snd_seq_port_info_set_client(port, number);
    lib.snd_seq_port_info_set_port(port, -1);
    while (lib.snd_seq_query_next_port(seq, port) >= 0) {
      unsigned int capability = lib.snd_seq_port_info_get_capability(port);
      if (!listedAsMidiDevice(number, lib.snd_seq_port_info_get_type(port), capability,
                              session.ownClient())) {
        continue;
      }
      AlsaPort entry;
      entry.address = {number, lib.snd_seq_port_info_get_port(port)};
      entry.clientName = clientName;
      entry.name = lib.snd_seq_port_info_get_name(port);
      entry.readableQ = (capability & kAlsaReadable) == kAlsaReadable;
      entry.writableQ = (capability & kAlsaWritable) == kAlsaWritable;
      entry.hardwareQ = lib.snd_seq_port_info_get_type(port) & SND_SEQ_PORT_TYPE_HARDWARE;
      found.push_back(std::move(entry));
    }
  }
  lib.snd_seq_port_info_free(port);
  lib.snd_seq_client_info_free(client);
  ports = mergePortList(ports, found, kAlsaMaxDevices);
  scannedQ = true;
}

AlsaDevice& theDevice() {
  static AlsaDevice* device = new AlsaDevice;  // the reader may use it until the end
  return *device;
}

}  // namespace

SequencerDevice& alsaDevice() { return theDevice(); }

std::string alsaOpenFailure() { return theDevice().lastFailure(); }

bool alsaPortAddress(int device, int& client, int& port, std::string& clientName) {
  AlsaPort found;
  if (!theDevice().port(device, found)) return false;
  client = found.address.client;
  port = found.address.port;
  clientName = found.clientName;
  return true;
}

bool alsaPortGone(int device) {
  AlsaPort found;
  return theDevice().port(device, found) && found.goneQ;
}

std::string alsaConnectionFailure() { return theDevice().lastConnectionFailure(); }

void setAlsaClientName(const std::string& name) { theDevice().nameClient(name); }

std::string alsaClientName() { return theDevice().nameOfClient(); }

long alsaPortChangeCount() { return alsaPortChanges.load(std::memory_order_acquire); }

long alsaLostInputEvents() { return alsaLostInput.load(std::memory_order_relaxed); }
long alsaLostOutputEvents() { return alsaLostOutput.load(std::memory_order_relaxed); }

}  // namespace tamblo::detail

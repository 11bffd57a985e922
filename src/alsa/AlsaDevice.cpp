#include "alsa/AlsaDevice.h"

#include <linux/soundcard.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Diagnostic.h"
#include "alsa/AlsaLibrary.h"
#include "alsa/InputPacketQueue.h"
#include "alsa/WirePacer.h"
#include "device/PacketSocket.h"
#include "device/SequencerPackets.h"

namespace tamblo::detail {

bool listedAsMidiDevice(int client, unsigned int type, unsigned int capability, int ownClient) {
  constexpr unsigned int readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
  constexpr unsigned int writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
  if (client == SND_SEQ_CLIENT_SYSTEM || client == ownClient) return false;
  if (!(type & SND_SEQ_PORT_TYPE_MIDI_GENERIC)) return false;
  return (capability & readable) == readable || (capability & writable) == writable;
}

namespace {

// The OSS emulation's own limits: its MIDI byte coders hold 256 bytes, so a
// long system exclusive message travels in events of that size, which every
// receiver's pool takes; it numbers at most 32 MIDI devices and keeps 30
// bytes of a name.
constexpr size_t kCoderBytes = 256;
constexpr size_t kMaxDevices = 32;
// The kernel's largest input pool for a client (cells of 28 bytes), and a
// user-space buffer that holds the largest event such a pool can carry.
constexpr int kInputPoolCells = 2000;
constexpr size_t kInputBufferBytes = 128 * 1024;
// Input the library has not read yet: 4 MB of packets, a megabyte of MIDI.
constexpr size_t kQueueBytes = 4 << 20;
constexpr const char* kClientName = "tamblo";

constexpr unsigned int kReadable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned int kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

struct Address {
  int client = -1;
  int port = -1;
  bool operator==(const Address& other) const {
    return client == other.client && port == other.port;
  }
};

// One MIDI device of the database, as the last scan found it.
struct Port {
  Address address;
  std::string name;
  bool readable = false;
  bool writable = false;
  bool hardware = false;
};

std::atomic<long> lostInput{0};
std::atomic<long> lostOutput{0};

struct MidiCoderDeleter {
  const AlsaLibrary* library;
  void operator()(snd_midi_event_t* coder) const {
    if (coder) library->snd_midi_event_free(coder);
  }
};
using MidiCoder = std::unique_ptr<snd_midi_event_t, MidiCoderDeleter>;

// One open of the device: an ALSA client with one port, the socket pair
// whose one end the library holds, and the thread that turns received
// events into packets on the other end.
class Session {
 public:
  explicit Session(const AlsaLibrary& library) : lib_(library) {}
  ~Session() { shutDown(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Returns the library's descriptor, or -1 with errno set and the reason in
  // reason.
  int start(const std::vector<Port>& ports, std::string& reason);
  void shutDown();

  bool owns(const SocketId& id) const { return id == libraryId_; }
  int ownClient() const { return client_; }
  snd_seq_t* handle() const { return seq_; }
  const AlsaLibrary& library() const { return lib_; }

  // The ports of a new scan: a coder for each output, and subscriptions;
  // ports that stay keep theirs.
  void usePorts(const std::vector<Port>& ports);

  void sendByte(size_t device, unsigned char byte);

 private:
  struct Output {
    Address address;
    std::string name;
    MidiCoder coder;
    bool hardware = false;
    WirePacer pacer;
    bool lossReported = false;
  };

  void subscribe(std::vector<Address>& had, const std::vector<Address>& wanted, bool input);
  void warmUpOutput();
  void run();
  void takeInput();
  void takeEvent(const snd_seq_event_t& event, InputPacketQueue::Clock::time_point now);
  int deviceOf(const Address& source);
  void noteInputLoss(const char* why, InputPacketQueue::Clock::time_point now);

  const AlsaLibrary& lib_;
  snd_seq_t* seq_ = nullptr;
  int client_ = -1;
  int port_ = -1;
  int libraryFd_ = -1;
  SocketId libraryId_;
  int deviceFd_ = -1;
  int stopFd_ = -1;
  std::thread thread_;

  // The application's side: writes and requests, under the device's lock.
  std::vector<Output> outputs_;
  std::vector<Address> readFrom_;
  std::vector<Address> writtenTo_;

  // Shared with the thread: which source is which input device.
  std::mutex sourcesMutex_;
  std::vector<std::pair<Address, int>> sources_;

  // The thread's own.
  InputPacketQueue queue_{kQueueBytes};
  MidiCoder decoder_{nullptr, MidiCoderDeleter{&lib_}};
  InputPacketQueue::Clock::time_point lastWarning_{};
};

int Session::start(const std::vector<Port>& ports, std::string& reason) {
  auto fail = [&](int error, const std::string& why) {
    reason = why;
    if (libraryFd_ >= 0) ::close(libraryFd_);
    shutDown();
    errno = error;
    return -1;
  };
  int status = lib_.snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
  if (status < 0) {
    seq_ = nullptr;
    return fail(-status,
                std::string("cannot open the ALSA sequencer: ") + lib_.snd_strerror(status));
  }
  client_ = lib_.snd_seq_client_id(seq_);
  lib_.snd_seq_set_client_name(seq_, kClientName);
  port_ = lib_.snd_seq_create_simple_port(
      seq_, kClientName, kWritable, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (port_ < 0) {
    return fail(-port_,
                std::string("cannot create the ALSA sequencer port: ") + lib_.snd_strerror(port_));
  }
  // Long system exclusive messages arrive as many events at once.
  lib_.snd_seq_set_client_pool_input(seq_, kInputPoolCells);
  lib_.snd_seq_set_input_buffer_size(seq_, kInputBufferBytes);

  snd_midi_event_t* decoder = nullptr;
  if (lib_.snd_midi_event_new(kCoderBytes, &decoder) < 0) return fail(ENOMEM, "out of memory");
  decoder_.reset(decoder);
  // The OSS emulation delivers every message with its status byte.
  lib_.snd_midi_event_no_status(decoder, 1);

  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return fail(errno, std::string("cannot make the descriptor: ") + std::strerror(errno));
  }
  libraryFd_ = ends[0];
  deviceFd_ = ends[1];
  socketIdOf(libraryFd_, libraryId_);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ < 0) return fail(errno, std::string("cannot make an event: ") + std::strerror(errno));

  usePorts(ports);
  warmUpOutput();
  thread_ = std::thread([this] { run(); });
  return libraryFd_;
}

void Session::shutDown() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    ssize_t ignored = ::write(stopFd_, &one, sizeof one);
    (void)ignored;
    thread_.join();
  }
  outputs_.clear();
  decoder_.reset();
  if (seq_) lib_.snd_seq_close(seq_);  // its subscriptions go with it
  seq_ = nullptr;
  for (int* fd : {&deviceFd_, &stopFd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  // The library's end is closed by the library's close, or here when the
  // open failed before the library got it.
  libraryFd_ = -1;
}

void Session::usePorts(const std::vector<Port>& ports) {
  std::vector<Output> outputs;
  std::vector<Address> wanted;
  std::vector<Address> written;
  std::vector<std::pair<Address, int>> sources;
  for (size_t i = 0; i < ports.size(); ++i) {
    const Port& port = ports[i];
    Output output;
    output.address = port.address;
    output.name = port.name;
    output.hardware = port.hardware;
    output.coder = MidiCoder(nullptr, MidiCoderDeleter{&lib_});
    snd_midi_event_t* coder = nullptr;
    if (port.writable && lib_.snd_midi_event_new(kCoderBytes, &coder) == 0) {
      output.coder.reset(coder);
      written.push_back(port.address);
    }
    outputs.push_back(std::move(output));
    if (port.readable) {
      wanted.push_back(port.address);
      sources.emplace_back(port.address, static_cast<int>(i));
    }
  }
  subscribe(readFrom_, wanted, true);
  subscribe(writtenTo_, written, false);
  outputs_ = std::move(outputs);
  std::lock_guard<std::mutex> lock(sourcesMutex_);
  sources_ = std::move(sources);
}

// Like the OSS emulation, the client subscribes to every port it may read
// or write: hardware ports open their rawmidi device, and virtual MIDI ports
// pass events on, only while someone is subscribed. Ports that stay keep
// their subscription, so nothing is lost across a new scan.
void Session::subscribe(std::vector<Address>& had, const std::vector<Address>& wanted, bool input) {
  for (const Address& old : had) {
    if (std::find(wanted.begin(), wanted.end(), old) != wanted.end()) continue;
    if (input) {
      lib_.snd_seq_disconnect_from(seq_, port_, old.client, old.port);
    } else {
      lib_.snd_seq_disconnect_to(seq_, port_, old.client, old.port);
    }
  }
  for (const Address& address : wanted) {
    if (std::find(had.begin(), had.end(), address) != had.end()) continue;
    if (input) {
      lib_.snd_seq_connect_from(seq_, port_, address.client, address.port);
    } else {
      lib_.snd_seq_connect_to(seq_, port_, address.client, address.port);
    }
  }
  had = wanted;
}

// libasound copies a variable-length event into a buffer it grows on demand;
// one event of the largest size, sent to this client itself, grows it now
// instead of on the first long message.
void Session::warmUpOutput() {
  unsigned char zeros[kCoderBytes] = {};
  snd_seq_event_t event;
  std::memset(&event, 0, sizeof event);
  event.type = SND_SEQ_EVENT_SYSEX;
  snd_seq_ev_set_variable(&event, sizeof zeros, zeros);
  snd_seq_ev_set_source(&event, port_);
  snd_seq_ev_set_dest(&event, client_, port_);
  snd_seq_ev_set_direct(&event);
  lib_.snd_seq_event_output_direct(seq_, &event);
}

void Session::sendByte(size_t device, unsigned char byte) {
  // Like the kernel's, a packet for no device of the database is dropped.
  if (device >= outputs_.size() || !outputs_[device].coder) return;
  Output& output = outputs_[device];
  snd_seq_event_t event;
  std::memset(&event, 0, sizeof event);
  if (lib_.snd_midi_event_encode_byte(output.coder.get(), byte, &event) != 1) return;
  snd_seq_ev_set_source(&event, port_);
  snd_seq_ev_set_dest(&event, output.address.client, output.address.port);
  snd_seq_ev_set_direct(&event);
  if (output.hardware) {
    size_t bytes = event.type == SND_SEQ_EVENT_SYSEX ? event.data.ext.len : 3;
    auto wait = output.pacer.delayFor(bytes, WirePacer::Clock::now());
    if (wait > WirePacer::Clock::duration::zero()) std::this_thread::sleep_for(wait);
  }
  int status = lib_.snd_seq_event_output_direct(seq_, &event);
  // A port that has gone drops its output silently, as with the kernel. A
  // receiver whose queue is full loses the event: that is said, once per
  // port until the next scan.
  if (status == -EAGAIN || status == -ENOMEM || status == -ENOSPC) {
    lostOutput.fetch_add(1, std::memory_order_relaxed);
    if (!output.lossReported) {
      output.lossReported = true;
      Diagnostic::warningParts(Diagnostic::Err, "Warning: ALSA sequencer: output to ", output.name,
                               " lost, its receiver is full (", lib_.snd_strerror(status), ")");
    }
  }
}

int Session::deviceOf(const Address& source) {
  std::lock_guard<std::mutex> lock(sourcesMutex_);
  for (const auto& entry : sources_) {
    if (entry.first == source) return entry.second;
  }
  return -1;
}

// Every loss is counted; it is said at most once a second, so that a flood
// does not bury the program's own output.
void Session::noteInputLoss(const char* why, InputPacketQueue::Clock::time_point now) {
  lostInput.fetch_add(1, std::memory_order_relaxed);
  if (lastWarning_ != InputPacketQueue::Clock::time_point{} &&
      now - lastWarning_ < std::chrono::seconds(1)) {
    return;
  }
  lastWarning_ = now;
  Diagnostic::warningParts(Diagnostic::Err, "Warning: ALSA sequencer: input lost, ", why);
}

void Session::takeEvent(const snd_seq_event_t& event, InputPacketQueue::Clock::time_point now) {
  if (event.source.client == client_) return;  // this client's own warm-up
  int device = deviceOf({event.source.client, event.source.port});
  // Like the kernel's, input from a port outside the database is dropped.
  if (device < 0) return;
  unsigned char decoded[12];
  const unsigned char* bytes = decoded;
  long count;
  if (event.type == SND_SEQ_EVENT_SYSEX) {
    bytes = static_cast<const unsigned char*>(event.data.ext.ptr);
    count = event.data.ext.len;
  } else {
    count = lib_.snd_midi_event_decode(decoder_.get(), decoded, sizeof decoded, &event);
  }
  if (count <= 0) return;  // no MIDI message
  if (!queue_.push(device, bytes, static_cast<size_t>(count), now)) {
    noteInputLoss("the library did not read it in time", now);
  }
}

void Session::takeInput() {
  for (;;) {
    snd_seq_event_t* event = nullptr;
    int status = lib_.snd_seq_event_input(seq_, &event);
    if (status == -ENOSPC) {
      noteInputLoss("the kernel's queue for this client overflowed",
                    InputPacketQueue::Clock::now());
      continue;
    }
    if (status < 0 || !event) return;  // -EAGAIN: nothing more for now
    takeEvent(*event, InputPacketQueue::Clock::now());
  }
}

void Session::run() {
  int count = lib_.snd_seq_poll_descriptors_count(seq_, POLLIN);
  std::vector<pollfd> watched(2 + static_cast<size_t>(std::max(count, 0)));
  for (;;) {
    watched[0] = {stopFd_, POLLIN, 0};
    watched[1] = {deviceFd_, static_cast<short>(queue_.empty() ? 0 : POLLOUT), 0};
    int alsa = lib_.snd_seq_poll_descriptors(seq_, watched.data() + 2,
                                             static_cast<unsigned int>(watched.size() - 2), POLLIN);
    if (::poll(watched.data(), 2 + static_cast<nfds_t>(std::max(alsa, 0)), -1) < 0 &&
        errno != EINTR) {
      return;
    }
    if (watched[0].revents) return;
    // The library's end closed behind the device's back: nobody is left to
    // read, and a hung-up socket would wake every poll at once.
    if (watched[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
    takeInput();
    if (!queue_.empty() && queue_.sendTo(deviceFd_) < 0 && errno != EAGAIN) {
      return;  // the library's end is gone
    }
  }
}

class AlsaDevice final : public SequencerDevice {
 public:
  int closeDevice(int fd) override {
    SocketId id;
    std::unique_ptr<Session> ended;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (session_ && socketIdOf(fd, id) && session_->owns(id)) ended = std::move(session_);
    }
    ended.reset();
    return ::close(fd);
  }

  ssize_t readPackets(int fd, void* buffer, size_t count) override {
    return readWholePackets(fd, buffer, count);
  }

  ssize_t writePackets(int, const void* buffer, size_t count) override {
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!session_) {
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
        session_->sendByte(static_cast<size_t>(midi.device), midi.byte);
      }
      whole += static_cast<size_t>(size);
    }
    return static_cast<ssize_t>(whole);
  }

  int requestInfo(int, unsigned long request, void* argument) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!session_) return failWith(EBADF);
    switch (request) {
      case SNDCTL_SEQ_NRMIDIS:
        // A build of the database: the ports as they are now.
        scan(*session_);
        session_->usePorts(ports_);
        *static_cast<int*>(argument) = static_cast<int>(ports_.size());
        return 0;
      case SNDCTL_SEQ_NRSYNTHS:
        *static_cast<int*>(argument) = 0;
        return 0;
      case SNDCTL_MIDI_INFO: {
        midi_info* info = static_cast<midi_info*>(argument);
        if (info->device < 0 || static_cast<size_t>(info->device) >= ports_.size()) {
          return failWith(EINVAL);
        }
        // The kernel writes these fields only, the name cut to the field.
        const std::string& name = ports_[static_cast<size_t>(info->device)].name;
        size_t length = std::min(name.size(), sizeof info->name - 1);
        std::memcpy(info->name, name.data(), length);
        info->name[length] = '\0';
        info->capabilities = 0;
        info->dev_type = 0;
        return 0;
      }
      default:
        return failWith(EINVAL);  // no synthesizers, no other requests
    }
  }

  std::string failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }

 protected:
  int openDescriptor(const char*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session_) {
      // The ports stay with the first opener, as with the kernel; one open
      // at a time is all the library makes.
      failure_ = "the ALSA sequencer is open already";
      errno = EBUSY;
      return -1;
    }
    const AlsaLibrary* library = AlsaLibrary::load(failure_);
    if (!library) {
      errno = ENOENT;
      return reportFailure();
    }
    auto session = std::make_unique<Session>(*library);
    // A later open keeps the numbers of the database built before, until
    // the library builds it again.
    int fd = session->start(ports_, failure_);
    if (fd < 0) return reportFailure();
    if (!scanned_) {
      scan(*session);
      session->usePorts(ports_);
    }
    session_ = std::move(session);
    failure_.clear();
    reported_.clear();
    return fd;
  }

 private:
  static int failWith(int error) {
    errno = error;
    return -1;
  }

  // Said once, not again for each further open that fails the same way.
  int reportFailure() {
    int error = errno;
    if (failure_ != reported_) Diagnostic::warningParts(Diagnostic::Err, "Warning: ", failure_);
    reported_ = failure_;
    errno = error;
    return -1;
  }

  void scan(Session& session) {
    const AlsaLibrary& lib = session.library();
    snd_seq_t* seq = session.handle();
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    if (lib.snd_seq_client_info_malloc(&client) < 0) return;
    if (lib.snd_seq_port_info_malloc(&port) < 0) {
      lib.snd_seq_client_info_free(client);
      return;
    }
    std::vector<Port> found;
    lib.snd_seq_client_info_set_client(client, -1);
    while (found.size() < kMaxDevices && lib.snd_seq_query_next_client(seq, client) >= 0) {
      int number = lib.snd_seq_client_info_get_client(client);
      lib.snd_seq_port_info_set_client(port, number);
      lib.snd_seq_port_info_set_port(port, -1);
      while (found.size() < kMaxDevices && lib.snd_seq_query_next_port(seq, port) >= 0) {
        unsigned int capability = lib.snd_seq_port_info_get_capability(port);
        if (!listedAsMidiDevice(number, lib.snd_seq_port_info_get_type(port), capability,
                                session.ownClient())) {
          continue;
        }
        Port entry;
        entry.address = {number, lib.snd_seq_port_info_get_port(port)};
        entry.name = lib.snd_seq_port_info_get_name(port);
        entry.readable = (capability & kReadable) == kReadable;
        entry.writable = (capability & kWritable) == kWritable;
        entry.hardware = lib.snd_seq_port_info_get_type(port) & SND_SEQ_PORT_TYPE_HARDWARE;
        found.push_back(std::move(entry));
      }
    }
    lib.snd_seq_port_info_free(port);
    lib.snd_seq_client_info_free(client);
    ports_ = std::move(found);
    scanned_ = true;
  }

  std::mutex mutex_;
  std::unique_ptr<Session> session_;
  std::vector<Port> ports_;  // the database's MIDI devices, in their order
  bool scanned_ = false;
  std::string failure_;
  std::string reported_;
};

AlsaDevice& theDevice() {
  static AlsaDevice* device = new AlsaDevice;  // the reader may use it until the end
  return *device;
}

}  // namespace

SequencerDevice& alsaDevice() { return theDevice(); }

std::string alsaOpenFailure() { return theDevice().failure(); }

long alsaLostInputEvents() { return lostInput.load(std::memory_order_relaxed); }
long alsaLostOutputEvents() { return lostOutput.load(std::memory_order_relaxed); }

}  // namespace tamblo::detail

#include "VirtualSequencer.h"

#include <linux/soundcard.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "Diagnostic.h"
#include "virtual/VirtualDevice.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned char kMidiPutc = SEQ_MIDIPUTC;
constexpr unsigned char kTimeMark = SEQ_WAIT;
constexpr unsigned char kTimingEvent = EV_TIMING;
constexpr unsigned char kTimerStart = TMR_START;
constexpr long kTickMs = 10;
constexpr unsigned long kOpenRequest = 0;
// A program left running on a virtual sequencer must not grow without end:
// the recording keeps the newest packets, the input waiting for the library
// is bounded like the kernel's queue (more generously).
constexpr size_t kDefaultRecordingLimit = 1 << 20;
constexpr size_t kBacklogLimit = 1 << 20;

// Packets with a first byte of 0x80 or more are the 8-byte extended events.
int packetSize(unsigned char first) { return first >= 0x80 ? 8 : 4; }

// Identity of a descriptor's open socket, the same for every duplicate.
struct SocketId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const SocketId& other) const {
    return device == other.device && inode == other.inode;
  }
};

bool socketIdOf(int fd, SocketId& id) {
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0) return false;
  id = {info.st_dev, info.st_ino};
  return true;
}

// The kernel copies names with strscpy: at most size - 1 characters and a
// terminating zero; the bytes after it stay as the caller left them.
void copyDriverName(char* field, size_t size, const std::string& name) {
  size_t length = std::min(name.size(), size - 1);
  std::memcpy(field, name.data(), length);
  field[length] = '\0';
}

// One open of the virtual device: the library holds one end of the socket
// pair, this side keeps the other.
struct Session {
  int id = 0;
  int deviceFd = -1;
  SocketId libraryId;
  unsigned char carry[8] = {};  // start of a packet split between two receives
  int carryCount = 0;
  std::deque<unsigned char> backlog;  // input the socket had no room for yet
  bool timerRunning = false;
  Clock::time_point timerStart;
  long lastTick = -1;
};

}  // namespace

struct VirtualSequencer::Impl {
  Config config;
  Clock::time_point created = Clock::now();

  mutable std::mutex mutex;
  std::vector<Session> sessions;
  std::deque<Packet> recorded;
  size_t recordingLimit = kDefaultRecordingLimit;
  std::map<unsigned long, int> requests;
  std::vector<std::pair<unsigned long, int>> failures;
  bool loopback = false;
  bool stopping = false;
  bool orphaned = false;  // copied into a forked child, which has no drain thread
  int nextSessionId = 1;

  int wakeFd = -1;
  std::thread drainer;

  explicit Impl(const Config& initial) : config(initial), loopback(initial.loopback) {
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    drainer = std::thread([this] { drainLoop(); });
  }

  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake();
    if (orphaned) {
      // The thread lives in the parent only; its handle must not be joined here.
      new std::thread(std::move(drainer));
    } else {
      drainer.join();
    }
    for (Session& session : sessions) ::close(session.deviceFd);
    ::close(wakeFd);
  }

  void wake() const {
    uint64_t one = 1;
    ssize_t ignored = ::write(wakeFd, &one, sizeof one);
    (void)ignored;
  }

  double millisecondsSince(Clock::time_point start, Clock::time_point now) const {
    return std::chrono::duration<double, std::milli>(now - start).count();
  }

  Session* sessionById(int id) {
    for (Session& session : sessions) {
      if (session.id == id) return &session;
    }
    return nullptr;
  }

  Session* sessionBySocket(const SocketId& id) {
    for (Session& session : sessions) {
      if (session.libraryId == id) return &session;
    }
    return nullptr;
  }

  bool failing(unsigned long request, int device) const {
    for (const auto& failure : failures) {
      if (failure.first == request && (failure.second == -1 || failure.second == device))
        return true;
    }
    return false;
  }

  // ---- opening and closing (called with the mutex held) ----

  int openSession() {
    ++requests[kOpenRequest];
    if (failing(kOpenRequest, -1)) {
      errno = ENODEV;
      return -1;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    Session session;
    session.id = nextSessionId++;
    session.deviceFd = ends[1];
    socketIdOf(ends[0], session.libraryId);
    sessions.push_back(std::move(session));
    wake();
    return ends[0];
  }

  void closeSession(Session& session) {
    // What the library wrote before closing still counts as written.
    pump(session);
    ::close(session.deviceFd);
    int id = session.id;
    sessions.erase(std::remove_if(sessions.begin(), sessions.end(),
                                  [id](const Session& s) { return s.id == id; }),
                   sessions.end());
    wake();
  }

  // ---- output: what the library wrote (mutex held) ----

  // Receives everything the library has written so far. False once the
  // library's end is gone.
  bool pump(Session& session) {
    unsigned char chunk[4096];
    for (;;) {
      ssize_t got = ::recv(session.deviceFd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (got > 0) {
        takeBytes(session, chunk, static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      return got < 0 && errno == EAGAIN;
    }
  }

  void takeBytes(Session& session, const unsigned char* bytes, size_t count) {
    Clock::time_point now = Clock::now();
    for (size_t i = 0; i < count; ++i) {
      session.carry[session.carryCount++] = bytes[i];
      if (session.carryCount == packetSize(session.carry[0])) {
        record(session, now);
        session.carryCount = 0;
      }
    }
  }

  void record(Session& session, Clock::time_point now) {
    Packet packet;
    packet.time = millisecondsSince(created, now);
    packet.size = session.carryCount;
    std::memcpy(packet.bytes, session.carry, static_cast<size_t>(packet.size));
    if (recordingLimit > 0) {
      if (recorded.size() >= recordingLimit) recorded.pop_front();
      recorded.push_back(packet);
    }

    const unsigned char* b = packet.bytes;
    if (packet.size == 8 && b[0] == kTimingEvent && b[1] == kTimerStart) {
      session.timerRunning = true;
      session.timerStart = now;
      session.lastTick = -1;
    }
    if (loopback && packet.size == 4 && b[0] == kMidiPutc && b[2] < config.midiPorts.size()) {
      deliver(b[2], &b[1], 1, now);
    }
  }

  // ---- input: what the kernel would deliver (mutex held) ----

  Session* inputSession() {
    // Like the kernel, the first opener owns the input of the MIDI devices.
    return sessions.empty() ? nullptr : &sessions.front();
  }

  bool deliver(int device, const unsigned char* bytes, int count, Clock::time_point now) {
    Session* session = inputSession();
    if (!session) return false;
    // No bytes, no event: the kernel sends no time mark and starts no timer.
    if (count == 0) return true;
    std::vector<unsigned char> data;
    long tick = 0;
    if (!session->timerRunning) {
      session->timerRunning = true;
      session->timerStart = now;
    } else {
      tick =
          std::chrono::duration_cast<std::chrono::milliseconds>(now - session->timerStart).count() /
          kTickMs;
    }
    if (tick != session->lastTick) {
      data.insert(data.end(), {kTimeMark, static_cast<unsigned char>(tick & 0xFF),
                               static_cast<unsigned char>((tick >> 8) & 0xFF),
                               static_cast<unsigned char>((tick >> 16) & 0xFF)});
      session->lastTick = tick;
    }
    for (int i = 0; i < count; ++i) {
      data.insert(data.end(), {kMidiPutc, bytes[i], static_cast<unsigned char>(device), 0});
    }
    return enqueue(*session, data.data(), data.size());
  }

  bool enqueue(Session& session, const unsigned char* data, size_t size) {
    size_t sent = 0;
    if (session.backlog.empty()) {
      ssize_t n = ::send(session.deviceFd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN) return false;
      sent = n < 0 ? 0 : static_cast<size_t>(n);
    }
    if (sent < size) {
      if (sent == 0 && session.backlog.size() + size > kBacklogLimit) return false;
      session.backlog.insert(session.backlog.end(), data + sent, data + size);
      wake();
    }
    return true;
  }

  void flushBacklog(Session& session) {
    while (!session.backlog.empty()) {
      unsigned char chunk[4096];
      size_t size = std::min(session.backlog.size(), sizeof chunk);
      std::copy(session.backlog.begin(), session.backlog.begin() + static_cast<long>(size), chunk);
      ssize_t n = ::send(session.deviceFd, chunk, size, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n <= 0) {
        if (n < 0 && errno != EAGAIN) session.backlog.clear();
        return;
      }
      session.backlog.erase(session.backlog.begin(), session.backlog.begin() + n);
    }
  }

  // ---- device requests (mutex held) ----

  int answer(unsigned long request, void* argument) {
    ++requests[request];
    switch (request) {
      case SNDCTL_SEQ_NRMIDIS:
        return answerCount(request, argument, config.midiPorts.size());
      case SNDCTL_SEQ_NRSYNTHS:
        return answerCount(request, argument, config.synths.size());
      case SNDCTL_MIDI_INFO:
        return answerMidiInfo(static_cast<midi_info*>(argument));
      case SNDCTL_SYNTH_INFO:
        return answerSynthInfo(static_cast<synth_info*>(argument));
      default:
        errno = EINVAL;
        return -1;
    }
  }

  int answerCount(unsigned long request, void* argument, size_t count) {
    if (failing(request, -1)) return failWith(EIO);
    *static_cast<int*>(argument) = static_cast<int>(count);
    return 0;
  }

  int answerMidiInfo(midi_info* info) {
    int device = info->device;
    if (failing(SNDCTL_MIDI_INFO, device)) return failWith(EIO);
    if (device < 0 || device >= static_cast<int>(config.midiPorts.size())) return failWith(EINVAL);
    // The kernel writes these fields only; the rest of the record is left alone.
    copyDriverName(info->name, sizeof info->name, config.midiPorts[static_cast<size_t>(device)]);
    info->capabilities = 0;
    info->dev_type = 0;
    return 0;
  }

  int answerSynthInfo(synth_info* info) {
    int device = info->device;
    if (failing(SNDCTL_SYNTH_INFO, device)) return failWith(EIO);
    if (device < 0 || device >= static_cast<int>(config.synths.size())) return failWith(EINVAL);
    const SynthInfo& synth = config.synths[static_cast<size_t>(device)];
    copyDriverName(info->name, sizeof info->name, synth.name);
    info->synth_type = synth.type;
    info->synth_subtype = synth.subtype;
    return 0;
  }

  static int failWith(int error) {
    errno = error;
    return -1;
  }

  // ---- the thread that takes the library's writes as they arrive ----

  void drainLoop() {
    std::vector<pollfd> watched;
    std::vector<int> ids;
    for (;;) {
      watched.assign(1, pollfd{wakeFd, POLLIN, 0});
      ids.assign(1, 0);
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) return;
        for (const Session& session : sessions) {
          short events = POLLIN;
          if (!session.backlog.empty()) events |= POLLOUT;
          watched.push_back(pollfd{session.deviceFd, events, 0});
          ids.push_back(session.id);
        }
      }
      if (::poll(watched.data(), watched.size(), -1) < 0) continue;
      if (watched[0].revents & POLLIN) {
        uint64_t count;
        ssize_t ignored = ::read(wakeFd, &count, sizeof count);
        (void)ignored;
      }
      std::lock_guard<std::mutex> lock(mutex);
      for (size_t i = 1; i < watched.size(); ++i) {
        if (!watched[i].revents) continue;
        Session* session = sessionById(ids[i]);
        if (!session) continue;  // closed meanwhile; its descriptor may be reused
        if (!pump(*session)) {
          closeSession(*session);
          continue;
        }
        flushBacklog(*session);
      }
    }
  }

  void pumpAll() {
    for (Session& session : sessions) pump(session);
  }
};

// ---- which virtual sequencer the library opens ----

namespace {

struct Registry {
  struct Entry {
    VirtualSequencer* sequencer;
    VirtualSequencer::Impl* impl;
  };
  std::mutex mutex;
  std::vector<Entry> live;
  VirtualSequencer* installed = nullptr;

  // Runs body on the live sequencers' state, each under its own lock, until
  // body returns true; the registry lock is held throughout, so none of them
  // can go away meanwhile.
  template <class Body>
  bool forEach(Body body) {
    std::lock_guard<std::mutex> lock(mutex);
    for (Entry& entry : live) {
      std::lock_guard<std::mutex> implLock(entry.impl->mutex);
      if (body(*entry.sequencer, *entry.impl)) return true;
    }
    return false;
  }
};

// A fork must not copy a lock held by a drain thread: all of them are taken
// around it. In the child the sequencers keep working (reading what was
// written happens in the calls that ask for it), only without a drain thread.
std::atomic<bool> forkedWithSequencers{false};

void lockAllForFork();
void unlockAllAfterFork();
void unlockAllInChild();

Registry& registry() {
  static Registry* instance = [] {
    Registry* made = new Registry;  // outlives every static destructor
    pthread_atfork(lockAllForFork, unlockAllAfterFork, unlockAllInChild);
    return made;
  }();
  return *instance;
}

void lockAllForFork() {
  Registry& reg = registry();
  reg.mutex.lock();
  for (Registry::Entry& entry : reg.live) entry.impl->mutex.lock();
}

void unlockAllAfterFork() {
  Registry& reg = registry();
  for (Registry::Entry& entry : reg.live) entry.impl->mutex.unlock();
  reg.mutex.unlock();
}

void unlockAllInChild() {
  Registry& reg = registry();
  if (!reg.live.empty()) forkedWithSequencers.store(true, std::memory_order_relaxed);
  for (Registry::Entry& entry : reg.live) {
    entry.impl->orphaned = true;
    entry.impl->mutex.unlock();
  }
  reg.mutex.unlock();
}

std::mutex environmentMutex;
VirtualSequencer* environmentMade = nullptr;

}  // namespace

namespace tamblo::detail {

VirtualSequencer* installedSequencer() {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  return reg.installed;
}

VirtualSequencer* environmentSequencer() {
  std::lock_guard<std::mutex> lock(environmentMutex);
  if (environmentMade) return environmentMade;
  const char* text = std::getenv("TAMBLO_SEQUENCER");
  if (!text || !*text || std::strcmp(text, "kernel") == 0) return nullptr;
  // Made once and kept: the library may hold its descriptor until the end.
  environmentMade = new VirtualSequencer(std::string(text));
  return environmentMade;
}

// ---- the virtual device behind the seam ----

namespace {

class VirtualDevice final : public SequencerDevice {
 public:
  int closeDevice(int fd) override {
    SocketId id;
    if (socketIdOf(fd, id)) {
      registry().forEach([&id](VirtualSequencer&, VirtualSequencer::Impl& impl) {
        Session* session = impl.sessionBySocket(id);
        if (session) impl.closeSession(*session);
        return session != nullptr;
      });
    }
    return ::close(fd);
  }

  // Whole packets only, and an empty queue answers EAGAIN at once, as the
  // kernel's device does.
  ssize_t readPackets(int fd, void* buffer, size_t count) override {
    count -= count % 4;
    if (count == 0) return 0;
    ssize_t got = ::recv(fd, buffer, count, MSG_DONTWAIT);
    if (got <= 0 || got % 4 == 0) return got;
    // The rest of a packet whose start arrived is on its way. Its start is
    // consumed already: a signal must not make the read give it up, or every
    // later packet would be read out of step.
    size_t have = static_cast<size_t>(got);
    while (have % 4 != 0) {
      ssize_t rest = ::recv(fd, static_cast<char*>(buffer) + have, 4 - have % 4, MSG_WAITALL);
      if (rest > 0) {
        have += static_cast<size_t>(rest);
      } else if (rest < 0 && errno == EINTR) {
        continue;
      } else {
        return got - got % 4;  // the device end is gone
      }
    }
    return static_cast<ssize_t>(have);
  }

  // A packet the buffer does not hold whole is not written, as with the kernel.
  ssize_t writePackets(int fd, const void* buffer, size_t count) override {
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    size_t whole = 0;
    while (whole < count && whole + static_cast<size_t>(packetSize(bytes[whole])) <= count) {
      whole += static_cast<size_t>(packetSize(bytes[whole]));
    }
    if (whole == 0) return 0;
    return sendWhole(fd, bytes, whole);
  }

  int requestInfo(int fd, unsigned long request, void* argument) override {
    SocketId id;
    if (!socketIdOf(fd, id)) {
      errno = EBADF;
      return -1;
    }
    int result = -1;
    bool found = registry().forEach([&](VirtualSequencer&, VirtualSequencer::Impl& impl) {
      if (!impl.sessionBySocket(id)) return false;
      result = impl.answer(request, argument);
      return true;
    });
    if (!found) errno = ENODEV;
    return result;
  }

 protected:
  int openDescriptor(const char*) override {
    VirtualSequencer* chosen = VirtualSequencer::active();
    int fd = -1;
    bool found = registry().forEach([&](VirtualSequencer& sequencer, VirtualSequencer::Impl& impl) {
      if (&sequencer != chosen) return false;
      fd = impl.openSession();
      return true;
    });
    if (!found) errno = ENODEV;
    return fd;
  }

 private:
  // One send, which waits for room like the kernel's device does. A forked
  // child has no drain thread to make room: there the writer takes the
  // waiting packets in itself when the socket is full.
  static ssize_t sendWhole(int fd, const unsigned char* bytes, size_t size) {
    if (!forkedWithSequencers.load(std::memory_order_relaxed)) {
      return ::send(fd, bytes, size, MSG_NOSIGNAL);
    }
    size_t done = 0;
    while (done < size) {
      ssize_t sent = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        done += static_cast<size_t>(sent);
      } else if (sent < 0 && errno == EINTR) {
        continue;
      } else if (sent < 0 && errno == EAGAIN && drainFor(fd)) {
        continue;
      } else {
        return done > 0 ? static_cast<ssize_t>(done) : sent;
      }
    }
    return static_cast<ssize_t>(done);
  }

  static bool drainFor(int fd) {
    SocketId id;
    if (!socketIdOf(fd, id)) return false;
    return registry().forEach([&id](VirtualSequencer&, VirtualSequencer::Impl& impl) {
      Session* session = impl.sessionBySocket(id);
      if (session) impl.pump(*session);
      return session != nullptr;
    });
  }
};

}  // namespace

SequencerDevice& virtualDevice() {
  static VirtualDevice device;
  return device;
}

}  // namespace tamblo::detail

// ---- the public class ----

VirtualSequencer::VirtualSequencer() : VirtualSequencer(defaultConfig()) {}

VirtualSequencer::VirtualSequencer(const Config& config) : impl(std::make_unique<Impl>(config)) {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  reg.live.push_back({this, impl.get()});
}

namespace {

VirtualSequencer::Config parsedOrFatal(const std::string& description) {
  VirtualSequencer::Config config;
  std::string error;
  if (!VirtualSequencer::parseConfig(description, config, &error)) {
    tamblo::Diagnostic::fatalParts(tamblo::Diagnostic::Err, "Error: TAMBLO_SEQUENCER: ", error);
  }
  return config;
}

}  // namespace

VirtualSequencer::VirtualSequencer(const std::string& description)
    : VirtualSequencer(parsedOrFatal(description)) {}

VirtualSequencer::~VirtualSequencer() {
  {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.live.erase(std::remove_if(reg.live.begin(), reg.live.end(),
                                  [this](const Registry::Entry& e) { return e.sequencer == this; }),
                   reg.live.end());
    if (reg.installed == this) reg.installed = nullptr;
  }
  impl.reset();
}

VirtualSequencer::Config VirtualSequencer::defaultConfig() {
  Config config;
  config.midiPorts = {"Virtual MIDI 0", "Virtual MIDI 1"};
  config.synths = {SynthInfo{"Virtual FM", SYNTH_TYPE_FM, FM_TYPE_OPL3}};
  return config;
}

void VirtualSequencer::install() {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  reg.installed = this;
}

void VirtualSequencer::uninstall() {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  if (reg.installed == this) reg.installed = nullptr;
}

bool VirtualSequencer::isInstalled() const {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  return reg.installed == this;
}

VirtualSequencer* VirtualSequencer::active() {
  if (VirtualSequencer* installed = tamblo::detail::installedSequencer()) return installed;
  return tamblo::detail::environmentSequencer();
}

const VirtualSequencer::Config& VirtualSequencer::config() const { return impl->config; }

void VirtualSequencer::setLoopback(bool on) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->loopback = on;
}

bool VirtualSequencer::getLoopback() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->loopback;
}

std::vector<VirtualSequencer::Packet> VirtualSequencer::packets() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->pumpAll();
  return std::vector<Packet>(impl->recorded.begin(), impl->recorded.end());
}

int VirtualSequencer::packetCount() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->pumpAll();
  return static_cast<int>(impl->recorded.size());
}

void VirtualSequencer::setRecordingLimit(int packets) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->recordingLimit = packets < 0 ? 0 : static_cast<size_t>(packets);
  while (impl->recorded.size() > impl->recordingLimit) impl->recorded.pop_front();
}

void VirtualSequencer::clearPackets() {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->pumpAll();
  impl->recorded.clear();
}

VirtualSequencer::Decoded VirtualSequencer::decode(const Packet& packet) const {
  Decoded decoded;
  const unsigned char* b = packet.bytes;
  int midiPorts = static_cast<int>(impl->config.midiPorts.size());
  int synths = static_cast<int>(impl->config.synths.size());
  if (packet.size == 4 && b[0] == kMidiPutc) {
    if (b[2] >= midiPorts) return decoded;
    decoded.port = b[2];
    decoded.count = 1;
    decoded.bytes[0] = b[1];
    return decoded;
  }
  if (packet.size != 8 || (b[0] != EV_CHN_VOICE && b[0] != EV_CHN_COMMON) || b[1] >= synths) {
    return decoded;
  }
  unsigned char command = b[2] & 0xF0;
  decoded.bytes[0] = static_cast<unsigned char>(command | (b[3] & 0x0F));
  if (b[0] == EV_CHN_VOICE) {
    decoded.bytes[1] = b[4];
    decoded.bytes[2] = b[5];
    decoded.count = 3;
  } else if (command == 0xB0) {
    decoded.bytes[1] = b[4];
    decoded.bytes[2] = b[6];
    decoded.count = 3;
  } else if (command == 0xC0 || command == 0xD0) {
    decoded.bytes[1] = b[4];
    decoded.count = 2;
  } else if (command == 0xE0) {
    int bend = b[6] | (b[7] << 8);
    decoded.bytes[1] = static_cast<unsigned char>(bend & 0x7F);
    decoded.bytes[2] = static_cast<unsigned char>((bend >> 7) & 0x7F);
    decoded.count = 3;
  } else {
    return decoded;
  }
  decoded.port = midiPorts + b[1];
  return decoded;
}

bool VirtualSequencer::inject(int device, const unsigned char* bytes, int count) {
  if (count < 0 || (count > 0 && !bytes)) return false;
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->deliver(device, bytes, count, Clock::now());
}

bool VirtualSequencer::injectPacket(const unsigned char* packet) {
  if (!packet) return false;
  std::lock_guard<std::mutex> lock(impl->mutex);
  Session* session = impl->inputSession();
  return session && impl->enqueue(*session, packet, 4);
}

int VirtualSequencer::openCount() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return static_cast<int>(impl->sessions.size());
}

int VirtualSequencer::requestCount(unsigned long request) const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  auto found = impl->requests.find(request);
  return found == impl->requests.end() ? 0 : found->second;
}

void VirtualSequencer::setRequestFailure(unsigned long request, int device) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->failures.emplace_back(request, device);
}

void VirtualSequencer::clearRequestFailures() {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->failures.clear();
}

// ---- the TAMBLO_SEQUENCER description ----

namespace {

// Splits at unescaped separators. Escapes stay in the parts, for later
// splits of a part; unescape() removes them.
std::vector<std::string> splitEscaped(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      parts.back() += text[i];
      parts.back() += text[++i];
    } else if (text[i] == separator) {
      parts.emplace_back();
    } else {
      parts.back() += text[i];
    }
  }
  return parts;
}

// Removes the escapes that splitting kept for the later splits.
std::string unescape(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    plain += text[i];
  }
  return plain;
}

struct NamedNumber {
  const char* name;
  int value;
};

constexpr NamedNumber kSynthTypes[] = {{"fm", SYNTH_TYPE_FM},
                                       {"sample", SYNTH_TYPE_SAMPLE},
                                       {"wavetable", SYNTH_TYPE_SAMPLE},
                                       {"midi", SYNTH_TYPE_MIDI}};
constexpr NamedNumber kSynthSubtypes[] = {
    {"adlib", FM_TYPE_ADLIB}, {"opl3", FM_TYPE_OPL3}, {"mpu401", MIDI_TYPE_MPU401}};

template <size_t N>
bool parseNumber(const std::string& text, const NamedNumber (&names)[N], int& value) {
  for (const NamedNumber& named : names) {
    if (text == named.name) {
      value = named.value;
      return true;
    }
  }
  if (text.empty() || text.size() > 12) return false;
  char* end = nullptr;
  errno = 0;
  long number = std::strtol(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || number < -2147483647L - 1 || number > 2147483647L) return false;
  value = static_cast<int>(number);
  return true;
}

bool fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

bool parseSynth(const std::string& value, VirtualSequencer::SynthInfo& synth, std::string* error) {
  std::vector<std::string> fields = splitEscaped(value, '/');
  if (fields.size() < 2 || fields.size() > 3) {
    return fail(error, "synth=" + unescape(value) + ": expected NAME/TYPE or NAME/TYPE/SUBTYPE");
  }
  synth.name = unescape(fields[0]);
  if (synth.name.empty()) return fail(error, "synth= needs a name");
  if (!parseNumber(unescape(fields[1]), kSynthTypes, synth.type)) {
    return fail(error, "bad synthesizer type \"" + unescape(fields[1]) + "\"");
  }
  synth.subtype = 0;
  if (fields.size() == 3 && !parseNumber(unescape(fields[2]), kSynthSubtypes, synth.subtype)) {
    return fail(error, "bad synthesizer subtype \"" + unescape(fields[2]) + "\"");
  }
  return true;
}

}  // namespace

bool VirtualSequencer::parseConfig(const std::string& text, Config& config, std::string* error) {
  const std::string head = "virtual";
  if (text.compare(0, head.size(), head) != 0 ||
      (text.size() > head.size() && text[head.size()] != ':')) {
    return fail(error,
                "unknown device \"" + text + "\" (expected kernel, virtual or virtual:ITEMS)");
  }
  Config parsed;
  bool portsGiven = false;
  if (text.size() > head.size() + 1) {
    for (const std::string& item : splitEscaped(text.substr(head.size() + 1), ',')) {
      if (item == "loopback") {
        parsed.loopback = true;
      } else if (item.compare(0, 5, "midi=") == 0) {
        std::string name = unescape(item.substr(5));
        if (name.empty()) return fail(error, "midi= needs a name");
        parsed.midiPorts.push_back(name);
        portsGiven = true;
      } else if (item.compare(0, 6, "synth=") == 0) {
        SynthInfo synth;
        if (!parseSynth(item.substr(6), synth, error)) return false;
        parsed.synths.push_back(synth);
        portsGiven = true;
      } else {
        return fail(error, "unknown item \"" + unescape(item) +
                               "\" (expected midi=NAME, synth=NAME/TYPE/SUBTYPE or loopback)");
      }
    }
  }
  if (!portsGiven) {
    Config defaults = defaultConfig();
    parsed.midiPorts = defaults.midiPorts;
    parsed.synths = defaults.synths;
  }
  config = parsed;
  return true;
}

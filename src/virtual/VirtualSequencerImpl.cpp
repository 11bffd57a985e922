#include "virtual/VirtualSequencerImpl.h"

#include <linux/soundcard.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "device/SequencerPackets.h"
#include "foundation/DescriptorNumbers.h"

namespace tamblo::detail {
namespace {

constexpr long kTickMs = 10;
// A program left running on a virtual sequencer must not grow without end:
// the recording keeps the newest packets, the input waiting for the library
// is bounded like the kernel's queue (more generously).
constexpr size_t kDefaultRecordingLimit = 1 << 20;
constexpr size_t kBacklogLimit = 1 << 20;

std::atomic<unsigned long> lastSerial{0};

bool failWith(int error) {
  errno = error;
  return false;
}

double millisecondsSince(VirtualClock::time_point start, VirtualClock::time_point now) {
  return std::chrono::duration<double, std::milli>(now - start).count();
}

}  // namespace

VirtualSequencerImpl::VirtualSequencerImpl(const Config& initial)
    : config(initial),
      serial(lastSerial.fetch_add(1, std::memory_order_relaxed) + 1),
      recordingLimit(kDefaultRecordingLimit),
      loopbackQ(initial.loopback) {
  wakeFd = offStandardStreams(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  drainer = std::thread([this] { drainLoop(); });
  // A process may fork as soon as it has made a sequencer. The fork takes
  // the mutex, but a thread still starting (or making its first
  // allocations) may hold locks that no fork handler takes, such as the
  // address sanitizer's allocator's, and the child would wait on them for
  // ever. So this returns only once the thread allocates nowhere but under
  // the mutex.
  std::unique_lock<std::mutex> lock(mutex);
  drainStarted.wait(lock, [this] { return drainingQ; });
}

VirtualSequencerImpl::~VirtualSequencerImpl() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stoppingQ = true;
  }
  wake();
  if (orphanedQ) {
    // The thread lives in the parent only; its handle must not be joined here.
    new std::thread(std::move(drainer));
  } else {
    drainer.join();
  }
  for (VirtualSession& session : sessions) ::close(session.deviceFd);
  ::close(wakeFd);
}

void VirtualSequencerImpl::wake() const {
  uint64_t one = 1;
  ssize_t ignored = ::write(wakeFd, &one, sizeof one);
  (void)ignored;
}

VirtualSession* VirtualSequencerImpl::sessionById(int id) {
  for (VirtualSession& session : sessions) {
    if (session.id == id) return &session;
  }
  return nullptr;
}

// ---- opening and closing ----

int VirtualSequencerImpl::openSession(int& sessionId) {
  ++openAttempts;
  if (openFailingQ) {
    errno = ENODEV;
    return -1;
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  for (int& end : ends) end = offStandardStreams(end);
  if (ends[0] < 0 || ends[1] < 0) {
    const int error = errno;
    for (int end : ends) {
      if (end >= 0) ::close(end);
    }
    errno = error;
    return -1;
  }
  VirtualSession session;
  session.id = nextSessionId++;
  session.deviceFd = ends[1];
  sessionId = session.id;
  sessions.push_back(std::move(session));
  wake();
  return ends[0];
}

void VirtualSequencerImpl::closeSession(VirtualSession& session) {
  // What the library wrote before closing still counts as written.
  pump(session);
  ::close(session.deviceFd);
  int id = session.id;
  sessions.erase(std::remove_if(sessions.begin(), sessions.end(),
                                [id](const VirtualSession& s) { return s.id == id; }),
                 sessions.end());
  wake();
}

// ---- output: what the library wrote ----

bool VirtualSequencerImpl::pump(VirtualSession& session) {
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

void VirtualSequencerImpl::pumpAll() {
  for (VirtualSession& session : sessions) pump(session);
}

void VirtualSequencerImpl::takeBytes(VirtualSession& session, const unsigned char* bytes,
                                     size_t count) {
  VirtualClock::time_point now = VirtualClock::now();
  for (size_t i = 0; i < count; ++i) {
    session.carry[session.carryCount++] = bytes[i];
    if (session.carryCount == packets::packetSize(session.carry[0])) {
      record(session, now);
      session.carryCount = 0;
    }
  }
}

void VirtualSequencerImpl::record(VirtualSession& session, VirtualClock::time_point now) {
  Packet packet;
  packet.time = millisecondsSince(created, now);
  packet.size = session.carryCount;
  std::memcpy(packet.bytes, session.carry, static_cast<size_t>(packet.size));
  if (recordingLimit > 0) {
    if (recorded.size() >= recordingLimit) recorded.pop_front();
    recorded.push_back(packet);
  }

  if (packets::startsTheTimer(packet.bytes, packet.size)) {
    session.timerRunningQ = true;
    session.timerStart = now;
    session.lastTick = -1;
  }
  packets::MidiByte midi;
  if (loopbackQ && packets::decodeMidiByte(packet.bytes, packet.size, midi) &&
      midi.device < static_cast<int>(config.midiPorts.size())) {
    deliver(midi.device, &midi.byte, 1, now);
  }
}

// ---- input: what the kernel would deliver ----

VirtualSession* VirtualSequencerImpl::inputSession() {
  // Like the kernel, the first opener owns the input of the MIDI devices.
  return sessions.empty() ? nullptr : &sessions.front();
}

bool VirtualSequencerImpl::deliver(int device, const unsigned char* bytes, int count,
                                   VirtualClock::time_point now) {
  VirtualSession* session = inputSession();
  if (!session) return false;
  // No bytes, no event: the kernel sends no time mark and starts no timer.
  if (count == 0) return true;
  long tick = 0;
  if (!session->timerRunningQ) {
    session->timerRunningQ = true;
    session->timerStart = now;
  } else {
    tick =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - session->timerStart).count() /
        kTickMs;
  }
  std::vector<unsigned char> data;
  data.reserve(static_cast<size_t>(count + 1) * packets::kShortSize);
  unsigned char packet[packets::kShortSize];
  if (tick != session->lastTick) {
    packets::encodeTimeMark(packet, tick);
    data.insert(data.end(), packet, packet + packets::kShortSize);
    session->lastTick = tick;
  }
  for (int i = 0; i < count; ++i) {
    packets::encodeMidiByte(packet, bytes[i], static_cast<unsigned char>(device));
    data.insert(data.end(), packet, packet + packets::kShortSize);
  }
  return enqueue(*session, data.data(), data.size());
}

bool VirtualSequencerImpl::enqueue(VirtualSession& session, const unsigned char* data,
                                   size_t size) {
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

void VirtualSequencerImpl::flushBacklog(VirtualSession& session) {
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

// ---- device requests ----

// Counts the question and says whether it is to fail.
bool VirtualSequencerImpl::asked(unsigned long request, int device) {
  ++requests[request];
  for (const auto& failure : failures) {
    if (failure.first == request && (failure.second == -1 || failure.second == device)) {
      return false;
    }
  }
  return true;
}

bool VirtualSequencerImpl::midiPortCount(int& count) {
  if (!asked(SNDCTL_SEQ_NRMIDIS, -1)) return failWith(EIO);
  count = static_cast<int>(config.midiPorts.size());
  return true;
}

bool VirtualSequencerImpl::synthCount(int& count) {
  if (!asked(SNDCTL_SEQ_NRSYNTHS, -1)) return failWith(EIO);
  count = static_cast<int>(config.synths.size());
  return true;
}

bool VirtualSequencerImpl::midiPort(int index, MidiPortDescription& description) {
  if (!asked(SNDCTL_MIDI_INFO, index)) return failWith(EIO);
  if (index < 0 || index >= static_cast<int>(config.midiPorts.size())) return failWith(EINVAL);
  description.name = recordName(config.midiPorts[static_cast<size_t>(index)]);
  return true;
}

bool VirtualSequencerImpl::synth(int index, SynthDescription& description) {
  if (!asked(SNDCTL_SYNTH_INFO, index)) return failWith(EIO);
  if (index < 0 || index >= static_cast<int>(config.synths.size())) return failWith(EINVAL);
  const VirtualSequencer::SynthInfo& synth = config.synths[static_cast<size_t>(index)];
  description.name = recordName(synth.name);
  description.type = synth.type;
  description.subtype = synth.subtype;
  return true;
}

// ---- decoding what the library wrote ----

VirtualSequencer::Decoded VirtualSequencerImpl::decode(const Packet& packet) const {
  VirtualSequencer::Decoded decoded;
  packets::MidiByte midi;
  if (packets::decodeMidiByte(packet.bytes, packet.size, midi)) {
    if (midi.device >= static_cast<int>(config.midiPorts.size())) return decoded;
    decoded.target = VirtualSequencer::Decoded::MidiPort;
    decoded.device = midi.device;
    decoded.count = 1;
    decoded.bytes[0] = midi.byte;
    return decoded;
  }
  packets::SynthMessage message;
  if (packets::decodeSynthMessage(packet.bytes, packet.size, message) &&
      message.synth < static_cast<int>(config.synths.size())) {
    decoded.target = VirtualSequencer::Decoded::Synth;
    decoded.device = message.synth;
    decoded.count = message.count;
    std::memcpy(decoded.bytes, message.bytes, sizeof decoded.bytes);
  }
  return decoded;
}

// ---- the thread that takes the library's writes as they arrive ----

void VirtualSequencerImpl::drainLoop() {
  std::vector<pollfd> watched;
  std::vector<int> ids;
  // Room for a few sessions: past those, the lists grow under the mutex.
  watched.reserve(8);
  ids.reserve(8);
  {
    std::lock_guard<std::mutex> lock(mutex);
    drainingQ = true;
    drainStarted.notify_all();
  }
  for (;;) {
    watched.assign(1, pollfd{wakeFd, POLLIN, 0});
    ids.assign(1, 0);
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stoppingQ) return;
      for (const VirtualSession& session : sessions) {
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
      VirtualSession* session = sessionById(ids[i]);
      if (!session) continue;  // closed meanwhile; its descriptor may be reused
      if (!pump(*session)) {
        closeSession(*session);
        continue;
      }
      flushBacklog(*session);
    }
  }
}

}  // namespace tamblo::detail

#include "virtual/VirtualDevice.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "device/PacketSocket.h"
#include "device/SequencerPackets.h"
#include "virtual/VirtualRegistry.h"

namespace tamblo::detail {
namespace {

// The process's write listener. The context is stored before the function and
// read after it, so a listener always sees its own context.
std::atomic<VirtualSequencer::WriteListener> writeListener{nullptr};
std::atomic<void*> writeListenerContext{nullptr};
std::atomic<std::chrono::steady_clock::rep> writeListenerStart{0};

void tellWriteListener(const unsigned char* bytes, size_t count) {
  VirtualSequencer::WriteListener listener = writeListener.load(std::memory_order_acquire);
  if (listener == nullptr) return;
  void* context = writeListenerContext.load(std::memory_order_acquire);
  const auto since = std::chrono::steady_clock::now().time_since_epoch().count() -
                     writeListenerStart.load(std::memory_order_acquire);
  VirtualSequencer::Packet packet;
  packet.time =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::duration(since)).count();
  for (size_t at = 0; at < count;) {
    packet.size = packets::packetSize(bytes[at]);
    std::memcpy(packet.bytes, bytes + at, static_cast<size_t>(packet.size));
    listener(packet, context);
    at += static_cast<size_t>(packet.size);
  }
}

VirtualRegistry& registry() { return VirtualRegistry::instance(); }

// One open of a virtual sequencer: the library's end of the session's
// socket pair. The sequencer may be destroyed while the library holds it
// open; its questions then fail with ENODEV, and its packets go nowhere.
class VirtualOpen final : public OpenSequencer {
 public:
  VirtualOpen(int fd, unsigned long serial, int sessionId)
      : OpenSequencer(fd), serial(serial), sessionId(sessionId) {}

  ssize_t readPackets(void* buffer, size_t count) override {
    return readWholePackets(fd(), buffer, count);
  }

  // A packet the buffer does not hold whole is not written, as with the kernel.
  ssize_t writePackets(const void* buffer, size_t count) override {
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    size_t whole = 0;
    while (whole < count &&
           whole + static_cast<size_t>(packets::packetSize(bytes[whole])) <= count) {
      whole += static_cast<size_t>(packets::packetSize(bytes[whole]));
    }
    if (whole == 0) return 0;
    const ssize_t sent = sendWhole(bytes, whole);
    if (sent > 0) tellWriteListener(bytes, static_cast<size_t>(sent));
    return sent;
  }

  bool midiPortCount(int& count) override {
    return ask([&](VirtualSequencerImpl& impl) { return impl.midiPortCount(count); });
  }
  bool synthCount(int& count) override {
    return ask([&](VirtualSequencerImpl& impl) { return impl.synthCount(count); });
  }
  bool midiPort(int index, MidiPortDescription& description) override {
    return ask([&](VirtualSequencerImpl& impl) { return impl.midiPort(index, description); });
  }
  bool synth(int index, SynthDescription& description) override {
    return ask([&](VirtualSequencerImpl& impl) { return impl.synth(index, description); });
  }

  int close() override {
    registry().withLive(serial, [this](VirtualSequencerImpl& impl) {
      if (VirtualSession* session = impl.sessionById(sessionId)) impl.closeSession(*session);
    });
    return ::close(fd());
  }

 private:
  template <class Question>
  bool ask(Question question) {
    bool answered = false;
    int error = 0;
    bool live = registry().withLive(serial, [&](VirtualSequencerImpl& impl) {
      answered = question(impl);
      error = errno;
    });
    errno = live ? error : ENODEV;
    return live && answered;
  }

  // One send, which waits for room like the kernel's device does. A forked
  // child has no drain thread to make room: there the writer takes the
  // waiting packets in itself when the socket is full.
  ssize_t sendWhole(const unsigned char* bytes, size_t size) {
    if (!VirtualRegistry::forkedWithSequencers()) return ::send(fd(), bytes, size, MSG_NOSIGNAL);
    size_t done = 0;
    while (done < size) {
      ssize_t sent = ::send(fd(), bytes + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        done += static_cast<size_t>(sent);
      } else if (sent < 0 && errno == EINTR) {
        continue;
      } else if (sent < 0 && errno == EAGAIN && drain()) {
        continue;
      } else {
        return done > 0 ? static_cast<ssize_t>(done) : sent;
      }
    }
    return static_cast<ssize_t>(done);
  }

  bool drain() {
    bool found = false;
    registry().withLive(serial, [&](VirtualSequencerImpl& impl) {
      VirtualSession* session = impl.sessionById(sessionId);
      if (session) impl.pump(*session);
      found = session != nullptr;
    });
    return found;
  }

  const unsigned long serial;
  const int sessionId;
};

class VirtualDevice final : public SequencerDevice {
 protected:
  std::unique_ptr<OpenSequencer> openDescriptor(const char*) override {
    VirtualSequencer* chosen = VirtualSequencer::active();
    int fd = -1;
    int sessionId = 0;
    unsigned long serial = 0;
    bool found = registry().findFirst([&](VirtualSequencer& sequencer, VirtualSequencerImpl& impl) {
      if (&sequencer != chosen) return false;
      fd = impl.openSession(sessionId);
      serial = impl.serial;
      return true;
    });
    if (!found) errno = ENODEV;
    if (fd < 0) return nullptr;
    return std::make_unique<VirtualOpen>(fd, serial, sessionId);
  }
};

}  // namespace

void setVirtualWriteListener(VirtualSequencer::WriteListener listener, void* context) {
  writeListener.store(nullptr, std::memory_order_release);
  writeListenerStart.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                           std::memory_order_release);
  writeListenerContext.store(context, std::memory_order_release);
  writeListener.store(listener, std::memory_order_release);
}

SequencerDevice& virtualDevice() {
  static VirtualDevice device;
  return device;
}

}  // namespace tamblo::detail

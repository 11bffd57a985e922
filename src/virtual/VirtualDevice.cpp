#include "virtual/VirtualDevice.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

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

class VirtualDevice final : public SequencerDevice {
 public:
  int closeDevice(int fd) override {
    SocketId id;
    if (socketIdOf(fd, id)) {
      registry().findFirst([&id](VirtualSequencer&, VirtualSequencerImpl& impl) {
        Session* session = impl.sessionBySocket(id);
        if (session) impl.closeSession(*session);
        return session != nullptr;
      });
    }
    return ::close(fd);
  }

  ssize_t readPackets(int fd, void* buffer, size_t count) override {
    return readWholePackets(fd, buffer, count);
  }

  // A packet the buffer does not hold whole is not written, as with the kernel.
  ssize_t writePackets(int fd, const void* buffer, size_t count) override {
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    size_t whole = 0;
    while (whole < count &&
           whole + static_cast<size_t>(packets::packetSize(bytes[whole])) <= count) {
      whole += static_cast<size_t>(packets::packetSize(bytes[whole]));
    }
    if (whole == 0) return 0;
    const ssize_t sent = sendWhole(fd, bytes, whole);
    if (sent > 0) tellWriteListener(bytes, static_cast<size_t>(sent));
    return sent;
  }

  int requestInfo(int fd, unsigned long request, void* argument) override {
    SocketId id;
    if (!socketIdOf(fd, id)) {
      errno = EBADF;
      return -1;
    }
    int result = -1;
    bool found = registry().findFirst([&](VirtualSequencer&, VirtualSequencerImpl& impl) {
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
    bool found = registry().findFirst([&](VirtualSequencer& sequencer, VirtualSequencerImpl& impl) {
      if (&sequencer != chosen) return false;
      fd = impl.openSession();
      return true;
    });
    if (!found) errno = ENODEV;
    return fd;
  }

 private:
  static VirtualRegistry& registry() { return VirtualRegistry::instance(); }

  // One send, which waits for room like the kernel's device does. A forked
  // child has no drain thread to make room: there the writer takes the
  // waiting packets in itself when the socket is full.
  static ssize_t sendWhole(int fd, const unsigned char* bytes, size_t size) {
    if (!VirtualRegistry::forkedWithSequencers()) return ::send(fd, bytes, size, MSG_NOSIGNAL);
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
    return registry().findFirst([&id](VirtualSequencer&, VirtualSequencerImpl& impl) {
      Session* session = impl.sessionBySocket(id);
      if (session) impl.pump(*session);
      return session != nullptr;
    });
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

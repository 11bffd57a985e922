/*
 * Passes device calls to the kernel or the virtual device, and keeps the process-wide descriptor
 * and device pointer. selectedDevice() chooses afresh on each call, while openedDevice() returns
 * what setOpenedDevice() last stored, so a changed selection does not redirect an open descriptor.
 * Release stores pair with acquire loads across threads.
 */
#include "SequencerDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "Sequencer_linux.h"
#include "VirtualSequencer.h"

namespace tamblo::detail {
namespace {

class KernelDevice final : public SequencerDevice {
 public:
  int open(const char* path) override { return ::open(path, O_RDWR | O_CLOEXEC); }
  int close(int fd) override { return ::close(fd); }
  ssize_t read(int fd, void* buffer, size_t count) override { return ::read(fd, buffer, count); }
  ssize_t write(int fd, const void* buffer, size_t count) override {
    return ::write(fd, buffer, count);
  }
  int ioctl(int fd, unsigned long request, void* argument) override {
    return ::ioctl(fd, request, argument);
  }
};

std::atomic<SequencerDevice*> deviceOfDescriptor{nullptr};

}  // namespace

SequencerDevice& kernelDevice() {
  static KernelDevice device;
  return device;
}

SequencerDevice& selectedDevice() {
  return VirtualSequencer::active() ? virtualDevice() : kernelDevice();
}

SequencerDevice& openedDevice() {
  SequencerDevice* device = deviceOfDescriptor.load(std::memory_order_acquire);
  return device ? *device : kernelDevice();
}

// Keeps only the address, so the device must outlive later openedDevice() calls.
void setOpenedDevice(SequencerDevice& device) {
  deviceOfDescriptor.store(&device, std::memory_order_release);
}

int loadSequencerFd() { return __atomic_load_n(&Sequencer_linux::sequencer_fd, __ATOMIC_ACQUIRE); }

void storeSequencerFd(int fd) {
  __atomic_store_n(&Sequencer_linux::sequencer_fd, fd, __ATOMIC_RELEASE);
}

// A signal during the wait gives 0, just like a timeout, so 0 does not prove that timeoutMs has
// passed.
int waitReadable(int fd, int timeoutMs) {
  if (fd < 0) return -1;
  pollfd entry{fd, POLLIN, 0};
  int ready = ::poll(&entry, 1, timeoutMs);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  // Tested before the error bits: with POLLIN and POLLHUP both set, the result is 1 and queued
  // bytes can still be read.
  if (entry.revents & POLLIN) return 1;
  return -1;  // POLLERR, POLLHUP or POLLNVAL without data
}

}  // namespace tamblo::detail

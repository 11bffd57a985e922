#include "device/SequencerDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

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

void setOpenedDevice(SequencerDevice& device) {
  deviceOfDescriptor.store(&device, std::memory_order_release);
}

int loadSequencerFd() { return __atomic_load_n(&Sequencer_linux::sequencer_fd, __ATOMIC_SEQ_CST); }

void storeSequencerFd(int fd) {
  __atomic_store_n(&Sequencer_linux::sequencer_fd, fd, __ATOMIC_SEQ_CST);
}

namespace {

std::atomic<int> descriptorUsers{0};

// Readable while a close waits for the readers to leave their poll.
int closingSignal() {
  static int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

}  // namespace

DescriptorUse::DescriptorUse() {
  // Sequentially consistent on both sides: either this sees the closer's -1
  // or the closer sees this user and waits for it.
  descriptorUsers.fetch_add(1, std::memory_order_seq_cst);
  fd_ = loadSequencerFd();
  if (fd_ <= 0) fd_ = -1;
}

DescriptorUse::~DescriptorUse() { descriptorUsers.fetch_sub(1, std::memory_order_release); }

void closeSequencerFd() {
  int fd = loadSequencerFd();
  if (fd <= 0) return;
  storeSequencerFd(-1);
  uint64_t one = 1;
  bool signalled = ::write(closingSignal(), &one, sizeof one) == sizeof one;
  while (descriptorUsers.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  if (signalled) {
    uint64_t count;
    ssize_t ignored = ::read(closingSignal(), &count, sizeof count);
    (void)ignored;
  }
  openedDevice().close(fd);
}

int waitReadable(int fd, int timeoutMs) {
  if (fd < 0) return -1;
  pollfd entries[2] = {{fd, POLLIN, 0}, {closingSignal(), POLLIN, 0}};
  int ready = ::poll(entries, entries[1].fd < 0 ? 1 : 2, timeoutMs);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0 || entries[1].revents) return 0;
  if (entries[0].revents & POLLIN) return 1;
  return -1;  // POLLERR, POLLHUP or POLLNVAL without data
}

}  // namespace tamblo::detail

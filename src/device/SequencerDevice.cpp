#include "device/SequencerDevice.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace tamblo::detail {

int SequencerDevice::openDevice(const char* path) {
  int fd = openDescriptor(path);
  if (fd != 0) return fd;
  // Only the number 0 is given up: the device stays open through the copy.
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
  if (moved < 0) {
    int error = errno;
    closeDevice(fd);
    errno = error;
    return -1;
  }
  ::close(fd);
  return moved;
}

namespace {

class KernelDevice final : public SequencerDevice {
 public:
  int closeDevice(int fd) override { return ::close(fd); }
  ssize_t readPackets(int fd, void* buffer, size_t count) override {
    return ::read(fd, buffer, count);
  }
  ssize_t writePackets(int fd, const void* buffer, size_t count) override {
    return ::write(fd, buffer, count);
  }
  int requestInfo(int fd, unsigned long request, void* argument) override {
    return ::ioctl(fd, request, argument);
  }

 protected:
  int openDescriptor(const char* path) override { return ::open(path, O_RDWR | O_CLOEXEC); }
};

}  // namespace

SequencerDevice& kernelDevice() {
  static KernelDevice device;
  return device;
}

}  // namespace tamblo::detail

#include "device/SequencerDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/DescriptorNumbers.h"

namespace tamblo::detail {

std::string recordName(const std::string& name) {
  size_t length = name.find('\0');
  if (length == std::string::npos) length = name.size();
  if (length > kDeviceNameBytes - 1) length = kDeviceNameBytes - 1;
  return name.substr(0, length);
}

std::unique_ptr<OpenSequencer> SequencerDevice::open(const char* path) {
  std::unique_ptr<OpenSequencer> opened = openDescriptor(path);
  if (!opened || opened->fd() >= kFirstOwnDescriptor) return opened;
  // Only the number is given up: the device stays open through the copy.
  const int moved = ::fcntl(opened->fd(), F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
  if (moved < 0) {
    int error = errno;
    opened->close();
    errno = error;
    return nullptr;
  }
  ::close(opened->fd());
  opened->descriptor = moved;
  return opened;
}

}  // namespace tamblo::detail

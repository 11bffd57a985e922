/*
 * Cuts names to record length and opens devices so that the resulting descriptor is never 0,
 * duplicating it to a higher number when needed.
 */
#include "device/SequencerDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tamblo::detail {

std::string recordName(const std::string& name) {
  size_t length = name.find('\0');
  if (length == std::string::npos) length = name.size();
  if (length > kDeviceNameBytes - 1) length = kDeviceNameBytes - 1;
  return name.substr(0, length);
}

std::unique_ptr<OpenSequencer> SequencerDevice::open(const char* path) {
  std::unique_ptr<OpenSequencer> opened = openDescriptor(path);
  if (!opened || opened->fd() != 0) return opened;
  // Only the number 0 is given up: the device stays open through the copy.
  int moved = ::fcntl(0, F_DUPFD_CLOEXEC, 1);
  if (moved < 0) {
    // close may overwrite errno, so the reason fcntl failed is saved for the caller.
    int error = errno;
    opened->close();
    errno = error;
    return nullptr;
  }
  ::close(0);
  opened->descriptor = moved;
  return opened;
}

}  // namespace tamblo::detail

/*
 * Duplicates a low-numbered descriptor upward, then closes the original.
 */
#include "foundation/DescriptorNumbers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tamblo::detail {

int offStandardStreams(int fd) {
  if (fd < 0 || fd >= kFirstOwnDescriptor) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
  // Saved because close may overwrite the errno of a failed fcntl.
  const int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

}  // namespace tamblo::detail

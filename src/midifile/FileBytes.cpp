#include "midifile/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

namespace tamblo::detail {

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 16;

}  // namespace

FileBytes::~FileBytes() {
  if (descriptor >= 0) ::close(descriptor);
  std::free(bytes);
}

bool FileBytes::open(const char* name) {
  if (name == nullptr) {
    failure = ENOENT;
    return false;
  }
  descriptor = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) {
    failure = errno;
    return false;
  }
  struct stat status;
  regularQ = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  return true;
}

// realloc keeps a large block where it is or remaps it: growing never holds
// the old and the new storage at once.
void FileBytes::reserve(std::size_t total) {
  if (total <= room) return;
  void* grown = std::realloc(bytes, total);
  if (grown == nullptr) throw std::bad_alloc();
  bytes = static_cast<unsigned char*>(grown);
  room = total;
}

std::size_t FileBytes::readSome(std::size_t count) {
  std::size_t got = 0;
  while (got < count && !endQ) {
    const ssize_t n = ::read(descriptor, bytes + used + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    if (n <= 0) {
      endQ = true;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  used += got;
  return got;
}

void FileBytes::readUpTo(std::size_t count) {
  if (descriptor < 0 || count == 0) return;
  reserve(used + count);
  readSome(count);
}

bool FileBytes::readRest() {
  if (descriptor < 0) return true;
  if (regularQ) {
    // Exactly the size the file tells, then on in blocks only if it grew
    // meanwhile (a byte read into a probe first shows whether it did).
    struct stat status;
    const off_t here = ::lseek(descriptor, 0, SEEK_CUR);
    if (::fstat(descriptor, &status) == 0 && here >= 0 && status.st_size > here) {
      readUpTo(static_cast<std::size_t>(status.st_size - here));
    }
    while (!endQ) {
      unsigned char probe;
      ssize_t n;
      do {
        n = ::read(descriptor, &probe, 1);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) break;
      reserve(used + kBlock);
      bytes[used++] = probe;
      readSome(kBlock - 1);
    }
    return true;
  }
  while (!endQ) {
    if (used >= kStreamBound) {
      // One byte more tells a stream that ends right at the bound from one
      // that goes on.
      unsigned char extra;
      ssize_t n;
      do {
        n = ::read(descriptor, &extra, 1);
      } while (n < 0 && errno == EINTR);
      return n <= 0;
    }
    std::size_t wanted = room > used ? room - used : 0;
    if (wanted == 0) wanted = used < kBlock ? kBlock : used;  // doubles
    if (used + wanted > kStreamBound) wanted = kStreamBound - used;
    reserve(used + wanted);
    readSome(wanted);
  }
  return true;
}

}  // namespace tamblo::detail

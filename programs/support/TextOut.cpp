/*
 * Collects text in a fixed buffer and passes it on in blocks, to a descriptor or a string. put()
 * and number() fill the buffer; drain() empties it, once a byte finds no room or on flush(). A
 * string therefore has the whole text only after flush() or destruction, and must outlive the
 * object.
 */
#include "TextOut.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tamblo::programs {

bool writeAll(int fd, const unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t done = ::write(fd, bytes, count);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // A write of 0 bytes sets no errno, and drain() would store a 0 as no failure.
      if (done == 0) errno = EIO;
      return false;
    }
    bytes += done;
    count -= static_cast<std::size_t>(done);
  }
  return true;
}

TextOut::TextOut(int fd) : descriptor(fd) {}

TextOut::TextOut(std::string& into) : gathered(&into) {}

TextOut::~TextOut() { flush(); }

void TextOut::put(const char* text, std::size_t count) {
  while (count > 0) {
    if (used == sizeof buffer) drain();
    const std::size_t room = sizeof buffer - used;
    const std::size_t part = count < room ? count : room;
    std::memcpy(buffer + used, text, part);
    used += part;
    text += part;
    count -= part;
  }
}

void TextOut::put(const char* text) { put(text, std::strlen(text)); }

void TextOut::number(std::int64_t value) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* at = end;
  // Digits of the magnitude, taken without negating the most negative value.
  std::uint64_t magnitude =
      value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  // Filled from the end backwards: -42 stores '2', '4', then '-'. The body runs once even for 0.
  do {
    *--at = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--at = '-';
  put(at, static_cast<std::size_t>(end - at));
}

void TextOut::drain() {
  if (gathered != nullptr) {
    gathered->append(buffer, used);
  } else if (failure == 0 &&
             !writeAll(descriptor, reinterpret_cast<const unsigned char*>(buffer), used)) {
    failure = errno;
  }
  // Emptied after a failure too: put() needs room after a drain, or its loop would never end.
  used = 0;
}

bool TextOut::flush() {
  if (used > 0) drain();
  return failure == 0;
}

}  // namespace tamblo::programs

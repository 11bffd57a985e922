// Internal: the bounded cursor the MIDI file reader parses through. Every read
// knows how many bytes remain, so no length field in a file can move it past
// the end of its buffer; a read that finds no byte marks the cursor ended, as
// a stream's end-of-file state would.
#ifndef TAMBLO_MIDI_FILE_CURSOR_H
#define TAMBLO_MIDI_FILE_CURSOR_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tamblo::detail {

class MidiFileCursor {
 public:
  MidiFileCursor(const unsigned char* data, std::size_t size, std::size_t position = 0)
      : bytes(data), length(size), offset(position < size ? position : size) {}

  // Leaves byte untouched when nothing is left.
  bool next(unsigned char& byte) {
    if (offset < length) {
      byte = bytes[offset++];
      return true;
    }
    endedQ = true;
    return false;
  }

  // A number of width bytes, most significant first. Bytes beyond the end
  // count as zero in their places, like a partly filled read into a zeroed
  // variable.
  std::uint32_t bigEndian(int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
      unsigned char byte = 0;
      next(byte);
      value = (value << 8) | byte;
    }
    return value;
  }

  // Copies up to count bytes; fewer at the end of the data.
  std::size_t readInto(unsigned char* to, std::size_t count) {
    const unsigned char* from = take(count, count);
    if (count > 0) std::memcpy(to, from, count);
    return count;
  }

  // Steps over up to count bytes and returns where they start; count becomes
  // the number actually available.
  const unsigned char* take(std::size_t wanted, std::size_t& count) {
    const unsigned char* start = bytes + offset;
    count = wanted;
    if (wanted > length - offset) {
      count = length - offset;
      endedQ = true;
    }
    offset += count;
    return start;
  }

  // Consumes bytes up to and including the first stop byte, or to the end.
  void skipPast(unsigned char stop) {
    const void* found =
        offset < length ? std::memchr(bytes + offset, stop, length - offset) : nullptr;
    if (found) {
      offset = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes) + 1;
    } else {
      offset = length;
      endedQ = true;
    }
  }

  // The bytes not yet consumed, for a caller that looks ahead before it
  // consumes them with skip.
  const unsigned char* here() const { return bytes + offset; }
  std::size_t remaining() const { return length - offset; }
  // Consumes count bytes; count must not exceed remaining().
  void skip(std::size_t count) { offset += count; }

  bool ended() const { return endedQ; }
  bool atEnd() const { return offset >= length; }
  std::size_t position() const { return offset; }
  std::size_t size() const { return length; }
  const unsigned char* data() const { return bytes; }
  // The byte consumed most recently (0 before the first), which is what a
  // failed read leaves behind in a reused variable.
  unsigned char lastByte() const { return offset > 0 ? bytes[offset - 1] : 0; }

  bool holdsTagAt(std::size_t at, const char (&tag)[5]) const {
    return at <= length && length - at >= 4 && std::memcmp(bytes + at, tag, 4) == 0;
  }
  void moveTo(std::size_t at) { offset = at < length ? at : length; }

 private:
  const unsigned char* bytes;
  std::size_t length;
  std::size_t offset;
  bool endedQ = false;
};

}  // namespace tamblo::detail

#endif

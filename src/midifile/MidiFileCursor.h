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
      : data_(data), size_(size), position_(position < size ? position : size) {}

  // Leaves byte untouched when nothing is left.
  bool next(unsigned char& byte) {
    if (position_ < size_) {
      byte = data_[position_++];
      return true;
    }
    ended_ = true;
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
    const unsigned char* start = data_ + position_;
    count = wanted;
    if (wanted > size_ - position_) {
      count = size_ - position_;
      ended_ = true;
    }
    position_ += count;
    return start;
  }

  // Consumes bytes up to and including the first stop byte, or to the end.
  void skipPast(unsigned char stop) {
    const void* found =
        position_ < size_ ? std::memchr(data_ + position_, stop, size_ - position_) : nullptr;
    if (found) {
      position_ = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - data_) + 1;
    } else {
      position_ = size_;
      ended_ = true;
    }
  }

  // The bytes not yet consumed, for a caller that looks ahead before it
  // consumes them with skip.
  const unsigned char* here() const { return data_ + position_; }
  std::size_t remaining() const { return size_ - position_; }
  // Consumes count bytes; count must not exceed remaining().
  void skip(std::size_t count) { position_ += count; }

  bool ended() const { return ended_; }
  bool atEnd() const { return position_ >= size_; }
  std::size_t position() const { return position_; }
  std::size_t size() const { return size_; }
  const unsigned char* data() const { return data_; }
  // The byte consumed most recently (0 before the first), which is what a
  // failed read leaves behind in a reused variable.
  unsigned char lastByte() const { return position_ > 0 ? data_[position_ - 1] : 0; }

  bool holdsTagAt(std::size_t at, const char (&tag)[5]) const {
    return at <= size_ && size_ - at >= 4 && std::memcmp(data_ + at, tag, 4) == 0;
  }
  void moveTo(std::size_t at) { position_ = at < size_ ? at : size_; }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t position_;
  bool ended_ = false;
};

}  // namespace tamblo::detail

#endif

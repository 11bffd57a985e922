// Internal: the text of a port's trace, in the library's own format (command
// bytes in lower-case hexadecimal without prefix, data bytes in decimal),
// whatever flags the caller left on the stream (uppercase, showbase,
// showpos, a width): the digits are made here and written unformatted.
// Built in a small buffer, so a trace allocates nothing.
#ifndef TAMBLO_TRACE_TEXT_H
#define TAMBLO_TRACE_TEXT_H

#include <ostream>

namespace tamblo::detail {

class TraceText {
 public:
  TraceText& text(const char* part) {
    while (*part && length_ < kCapacity) buffer_[length_++] = *part++;
    return *this;
  }
  TraceText& hex(unsigned char byte) {
    static const char digits[] = "0123456789abcdef";
    if (byte >= 0x10) put(digits[byte >> 4]);
    return put(digits[byte & 0xF]);
  }
  TraceText& decimal(unsigned char byte) {
    if (byte >= 100) put(static_cast<char>('0' + byte / 100));
    if (byte >= 10) put(static_cast<char>('0' + byte / 10 % 10));
    return put(static_cast<char>('0' + byte % 10));
  }
  void writeTo(std::ostream& out) const { out.write(buffer_, length_).flush(); }

 private:
  static constexpr int kCapacity = 32;
  TraceText& put(char c) {
    if (length_ < kCapacity) buffer_[length_++] = c;
    return *this;
  }
  char buffer_[kCapacity];
  int length_ = 0;
};

}  // namespace tamblo::detail

#endif

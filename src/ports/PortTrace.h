// Internal: the one home of the ports' trace texts, in the library's own
// format (command bytes in lower-case hexadecimal without prefix, data
// bytes in decimal), whatever flags the caller left on the stream
// (uppercase, showbase, showpos, a width): the digits are made here and
// written unformatted, then the stream is flushed. Built in a small buffer,
// so a trace allocates nothing and the reader thread may trace.
#ifndef TAMBLO_PORT_TRACE_H
#define TAMBLO_PORT_TRACE_H

#include <ostream>

#include "MidiMessage.h"

namespace tamblo::detail {

class TraceText {
 public:
  TraceText& text(const char* part) {
    while (*part && length < kCapacity) buffer[length++] = *part++;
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
  TraceText& put(char c) {
    if (length < kCapacity) buffer[length++] = c;
    return *this;
  }
  void writeTo(std::ostream& out) const { out.write(buffer, length).flush(); }

 private:
  static constexpr int kCapacity = 32;
  char buffer[kCapacity];
  int length = 0;
};

// A three-byte message between brackets, e.g. "[90:60,100]": open, the
// command, between, the two data bytes separated by a comma, close.
inline void traceMessage(std::ostream& out, char open, int b0, char between, int b1, int b2,
                         char close) {
  TraceText()
      .put(open)
      .hex(static_cast<unsigned char>(b0))
      .put(between)
      .decimal(static_cast<unsigned char>(b1))
      .put(',')
      .decimal(static_cast<unsigned char>(b2))
      .put(close)
      .writeTo(out);
}

// What the reader received: ':' between command and data when it was
// queued, 'P' when the device's pause switch dropped it.
inline void traceInput(std::ostream& out, const MidiMessage& message, char between) {
  traceMessage(out, '[', message.data[0], between, message.data[1], message.data[2], ']');
}

}  // namespace tamblo::detail

#endif

/*
 * Escapes text from outside and can put that escaping under std::cerr as a whole. safeText() does
 * the escaping. escapeStandardError() swaps std::cerr's buffer for an EscapingBuffer, which
 * gathers text and hands it through safeText() to the buffer that was there before. The global
 * pointer to that buffer lets rawStandardError() go round it, after a flush that keeps the two
 * outputs in order.
 */
#include "SafeText.h"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <streambuf>

namespace tamblo::programs {

namespace {

void appendEscaped(std::string& out, unsigned char byte) {
  // Backslash, x, two digits and the closing NUL: exactly five.
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02x", byte);
  out += hex;
}

// The length of the valid UTF-8 sequence at text[at], or 0.
size_t sequenceLength(const std::string& text, size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  // The range of the second byte, narrower after some first bytes: E0 80 80 is an overlong form,
  // and F4 90 would lie past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (byte >= 0xC2 && byte <= 0xDF) {
    length = 2;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    length = 3;
    if (byte == 0xE0) low = 0xA0;
    if (byte == 0xED) high = 0x9F;  // no surrogates
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    length = 4;
    if (byte == 0xF0) low = 0x90;
    if (byte == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text counts as invalid, and the loop below stays within
  // it.
  if (at + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

// std::cerr's buffer while escapeStandardError is in force: a line is kept
// until its end (or a flush) and then written escaped.
class EscapingBuffer : public std::streambuf {
 public:
  explicit EscapingBuffer(std::streambuf* target) : target(target) {}

  std::streambuf* raw() { return target; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char one = traits_type::to_char_type(c);
    // No lock here: xsputn takes it, and std::mutex cannot be taken twice by one thread.
    return xsputn(&one, 1) == 1 ? c : traits_type::eof();
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    const std::lock_guard<std::mutex> hold(lock);
    pending.append(text, static_cast<size_t>(count));
    // "ab\ncd" writes "ab\n" and keeps "cd" for the next call.
    const size_t end = pending.rfind('\n');
    if (end != std::string::npos && !writeUpTo(end + 1)) return 0;
    return count;
  }

  int sync() override {
    const std::lock_guard<std::mutex> hold(lock);
    if (!writeUpTo(pending.size())) return -1;
    return target->pubsync();
  }

 private:
  // The caller holds the lock. The text leaves pending even if the write then fails.
  bool writeUpTo(size_t end) {
    const std::string shown = safeText(pending.substr(0, end), true);
    pending.erase(0, end);
    return target->sputn(shown.data(), static_cast<std::streamsize>(shown.size())) ==
           static_cast<std::streamsize>(shown.size());
  }

  std::streambuf* target;
  std::mutex lock;
  std::string pending;
};

EscapingBuffer* escaping = nullptr;

}  // namespace

std::string safeText(const std::string& text, bool keepLinesQ) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
      ++i;
    } else if (byte < 0x80) {
      if (keepLinesQ && (byte == '\n' || byte == '\t')) {
        out += static_cast<char>(byte);
      } else {
        appendEscaped(out, byte);
      }
      ++i;
    } else {
      const size_t length = sequenceLength(text, i);
      // C1 controls (U+0080 to U+009F) are commands to a terminal too.
      const bool controlQ =
          length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
      if (length == 0 || controlQ) {
        // An invalid byte is escaped alone and reading resumes at the next: C3 followed by 'A'
        // gives "\xc3A".
        const size_t count = length == 0 ? 1 : length;
        for (size_t k = 0; k < count; ++k)
          appendEscaped(out, static_cast<unsigned char>(text[i + k]));
        i += count;
      } else {
        out.append(text, i, length);
        i += length;
      }
    }
  }
  return out;
}

void escapeStandardError() {
  // A second buffer would wrap the first, and raw() would then still lead to an escaping one.
  if (escaping != nullptr) return;
  // Lives as long as the process: the library may write a last line from
  // its own threads or its exit handlers.
  escaping = new EscapingBuffer(std::cerr.rdbuf());
  std::cerr.rdbuf(escaping);
}

std::ostream& rawStandardError() {
  static std::ostream raw(nullptr);
  std::cerr.flush();
  // Setting the buffer also clears the stream's error state, which the null buffer had set to bad.
  raw.rdbuf(escaping != nullptr ? escaping->raw() : std::cerr.rdbuf());
  return raw;
}

}  // namespace tamblo::programs

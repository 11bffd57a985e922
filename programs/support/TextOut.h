// Text the programs write out as they make it, a piece at a time: kept in a
// buffer of its own and written to a descriptor whenever the buffer fills,
// so an output of any length costs the buffer's memory only; or gathered
// into a string (for tests and callers that want the text whole). A failed
// write is kept: what follows is dropped and failed() says so, with the
// system's reason in error().
#ifndef TAMBLO_PROGRAMS_TEXT_OUT_H
#define TAMBLO_PROGRAMS_TEXT_OUT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tamblo::programs {

// Writes every byte, going on after interruptions; false on a failure with
// errno set.
bool writeAll(int fd, const unsigned char* bytes, std::size_t count);

class TextOut {
 public:
  // Writes to the open descriptor, which stays open.
  explicit TextOut(int fd);
  // Gathers the text into the string.
  explicit TextOut(std::string& into);
  ~TextOut();
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  void put(char c) {
    if (used == sizeof buffer) drain();
    buffer[used++] = c;
  }
  void put(const char* text, std::size_t count);
  void put(const char* text);
  void put(const std::string& text) { put(text.data(), text.size()); }
  // The number in decimal, with a minus sign when negative.
  void number(std::int64_t value);

  // Writes what the buffer holds; false once any write failed.
  bool flush();
  bool failed() const { return failure != 0; }
  int error() const { return failure; }

 private:
  void drain();

  int descriptor = -1;
  std::string* gathered = nullptr;
  int failure = 0;
  std::size_t used = 0;
  char buffer[1 << 16];
};

}  // namespace tamblo::programs

#endif

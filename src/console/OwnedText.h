// Internal: the texts the console classes take and own. Owned texts are plain
// character arrays, so that getters can hand out C strings that live as long
// as the owner.
#ifndef TAMBLO_OWNED_TEXT_H
#define TAMBLO_OWNED_TEXT_H

#include <cstring>
#include <memory>

namespace tamblo::detail {

// A text given as none reads as the empty text.
inline const char* orEmpty(const char* text) { return text ? text : ""; }

// A copy of text, or none when text is none.
inline std::unique_ptr<char[]> copyText(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::strlen(text);
  std::unique_ptr<char[]> copy(new char[length + 1]);
  std::memcpy(copy.get(), text, length + 1);
  return copy;
}

// A copy of length bytes of text, ended by a zero byte.
inline std::unique_ptr<char[]> copyText(const char* text, std::size_t length) {
  std::unique_ptr<char[]> copy(new char[length + 1]);
  std::memcpy(copy.get(), text, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace tamblo::detail

#endif

/*
 * Builds JSON pieces as plain text; a string is decoded first, so the escapes work on its decoded
 * bytes.
 */
#include "JsonText.h"

#include <cstdio>

#include "EventView.h"
#include "NumberText.h"

namespace tamblo::programs {

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  // Unsigned, since UTF-8 bytes from 0x80 up would be negative as signed char and fall into the
  // escape branch.
  for (unsigned char c :
       decodedText(reinterpret_cast<const unsigned char*>(text.data()), text.size())) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string timeJson(const TempoMap& map, std::int64_t tick) {
  return "\"tick\":" + std::to_string(tick) + ",\"seconds\":" + seconds(map.secondsAt(tick));
}

}  // namespace tamblo::programs

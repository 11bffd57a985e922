// Messages as text for test comparisons and failure messages: "90 60 100 0",
// the status byte in two lower-case hexadecimal digits, then the three data
// bytes in decimal.
#ifndef TAMBLO_TEST_MIDI_MESSAGE_TEXT_H
#define TAMBLO_TEST_MIDI_MESSAGE_TEXT_H

#include <cstdio>
#include <string>
#include <vector>

#include "MidiMessage.h"

namespace tamblo::test {

inline std::string text(const MidiMessage& m) {
  char out[32];
  std::snprintf(out, sizeof out, "%02x %d %d %d", m.data[0], m.data[1], m.data[2], m.data[3]);
  return out;
}

inline std::vector<std::string> texts(const std::vector<MidiMessage>& messages) {
  std::vector<std::string> all;
  all.reserve(messages.size());
  for (const MidiMessage& m : messages) all.push_back(text(m));
  return all;
}

}  // namespace tamblo::test

#endif

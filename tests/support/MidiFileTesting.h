// Helpers shared by the MIDI file tests: byte strings, captured standard
// output, and a compact view of a track's events.
#ifndef TAMBLO_TEST_MIDI_FILE_TESTING_H
#define TAMBLO_TEST_MIDI_FILE_TESTING_H

#include <initializer_list>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "CapturedOut.h"
#include "MidiFile.h"

namespace tamblo::test {

inline std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int value : values) out.push_back(static_cast<char>(value));
  return out;
}

inline std::string operator+(const std::string& a, std::initializer_list<int> b) {
  return a + bytes(b);
}

struct EventView {
  int time;
  int track;
  std::vector<int> data;
  bool operator==(const EventView& o) const {
    return time == o.time && track == o.track && data == o.data;
  }
};

inline std::ostream& operator<<(std::ostream& out, const EventView& e) {
  out << "{" << e.time << ", " << e.track << ", [";
  for (size_t i = 0; i < e.data.size(); ++i) out << (i ? " " : "") << e.data[i];
  return out << "]}";
}

inline std::vector<EventView> eventsOf(MidiFile& file, int track) {
  std::vector<EventView> out;
  for (int i = 0; i < file.getNumEvents(track); ++i) {
    _MFEvent& e = file.getEvent(track, i);
    std::vector<int> data;
    for (long j = 0; j < e.data.getSize(); ++j) data.push_back(e.data.getBase()[j]);
    out.push_back({e.time, e.track, data});
  }
  return out;
}

// A header chunk of the given format, track count and division.
inline std::string header(int format, int tracks, int division) {
  return bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, format, tracks >> 8, tracks & 0xFF,
                (division >> 8) & 0xFF, division & 0xFF});
}

// A track chunk whose length is that of its events.
inline std::string trackChunk(const std::string& events) {
  const size_t n = events.size();
  return bytes({'M', 'T', 'r', 'k', int(n >> 24) & 0xFF, int(n >> 16) & 0xFF, int(n >> 8) & 0xFF,
                int(n) & 0xFF}) +
         events;
}

inline const std::string& endOfTrack() {
  static const std::string bytesOfEnd = bytes({0x00, 0xFF, 0x2F, 0x00});
  return bytesOfEnd;
}

}  // namespace tamblo::test

#endif

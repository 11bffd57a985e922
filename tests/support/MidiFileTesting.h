// Helpers shared by the MIDI file tests: byte strings, variable-length
// numbers, captured standard output, a compact view of a track's events, events
// appended to a model, and the MIDI files of a folder.
#ifndef TAMBLO_TEST_MIDI_FILE_TESTING_H
#define TAMBLO_TEST_MIDI_FILE_TESTING_H

#include <dirent.h>

#include <algorithm>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "CapturedOut.h"
#include "MidiFile.h"
#include "_MFEvent.h"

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

// A variable-length number in its shortest form, or in exactly length bytes
// (leading zero groups included, as some writers make them) when length is
// given.
inline std::string vlv(unsigned long value, int length = 0) {
  std::string out(1, static_cast<char>(value & 0x7F));
  while (value >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
  while (static_cast<int>(out.size()) < length) out.insert(out.begin(), static_cast<char>(0x80));
  return out;
}

// The files of folder whose names end in ".mid", as paths, sorted.
inline std::vector<std::string> midiFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".mid") {
        files.push_back(folder + "/" + name);
      }
    }
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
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

// Appends an event of those bytes at that time to the model's track.
inline void appendEvent(MidiFile& file, int track, int time, std::initializer_list<int> data) {
  _MFEvent event;
  event.time = time;
  event.track = track;
  for (int b : data) {
    unsigned char byte = static_cast<unsigned char>(b);
    event.data.append(byte);
  }
  file[track]->append(event);
}

}  // namespace tamblo::test

#endif

// What a whole MIDI file holds (tamblo-smf --info): its tracks with their
// names, instruments, programs and counts, its duration, tempos, time and key
// signatures, its notes per channel and its range of keys; as text or as one
// JSON document, times through the file's tempo map.
#ifndef TAMBLO_PROGRAMS_FILE_SUMMARY_H
#define TAMBLO_PROGRAMS_FILE_SUMMARY_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "MidiFile.h"
#include "TempoMap.h"

namespace tamblo::programs {

struct TrackSummary {
  std::string name;
  std::vector<std::string> instrumentNames;   // FF 04
  std::vector<std::pair<int, int>> programs;  // channel, program, in the order met
  long events = 0;
  long notes = 0;
  std::int64_t endTick = 0;
  double seconds = 0;  // its length in its own time (format 2, where each track is a sequence)
};

struct Signature {
  std::int64_t tick;
  int first;   // numerator, or sharps (negative: flats)
  int second;  // denominator, or 1 for minor
};

struct FileSummary {
  int format = 1;
  int division = 0;
  std::vector<TrackSummary> tracks;
  std::int64_t endTick = 0;
  std::vector<Signature> timeSignatures;
  std::vector<Signature> keySignatures;
  long notesPerChannel[16] = {};
  int lowestKey = -1;
  int highestKey = -1;
};

// In format 2 each track is timed by its own tempo changes, and the file
// lasts as long as its longest track.
FileSummary summaryOf(MidiFile& file, int format);

std::string infoText(const std::string& name, const FileSummary& s, const TempoMap& map);

// One line: the JSON document and a newline.
std::string infoJson(const std::string& name, const FileSummary& s, const TempoMap& map);

}  // namespace tamblo::programs

#endif

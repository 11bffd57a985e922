// A MIDI file made from midicsv's text (tamblo-smf --from-csv), byte for byte
// as csvmidi makes it: records read line by line, running status used for
// channel messages that follow one of the same status, the header written
// where its record stands, an empty line ending the text. Each record that is wrong is named with
// its line and csvmidi's words for it: a value out of range (taken at the nearest limit), a missing
// or empty field, a record out of order, before its track's start or in another track, an unknown
// type (those records are left out).
#ifndef TAMBLO_PROGRAMS_MIDI_CSV_READER_H
#define TAMBLO_PROGRAMS_MIDI_CSV_READER_H

#include <cstddef>
#include <string>
#include <vector>

namespace tamblo::programs {

struct CsvProblem {
  long line = 0;     // from 1; 0 for the text as a whole
  std::string text;  // the line, without its end and trailing blanks
  std::string what;  // "Field 5 (Note number) out of range.  Value (300) ..."
};

// The file's bytes from the text. False when the text makes no file at all
// (no End_of_file record); problems holds every record that was wrong.
bool midiFromCsv(const char* text, std::size_t size, std::vector<unsigned char>& bytes,
                 std::vector<CsvProblem>& problems);

}  // namespace tamblo::programs

#endif

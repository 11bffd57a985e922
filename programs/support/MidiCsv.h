// midicsv's text of a MIDI file (tamblo-smf --csv): one record a line, the
// track (from 1; 0 for the header and the end of the file), the time in
// ticks, the record's type and its values, as midicsv writes them and
// csvmidi reads them back (see midicsv(5)). Texts are in double quotes, a
// quote doubled, a backslash doubled, and the bytes that are not graphic in
// Latin-1 (below 32, 127 to 160) as a backslash and three octal digits.
#ifndef TAMBLO_PROGRAMS_MIDI_CSV_H
#define TAMBLO_PROGRAMS_MIDI_CSV_H

#include "MidiFile.h"
#include "TextOut.h"

namespace tamblo::programs {

// Writes the records of a file read completely (setComplete(true)), format
// as read. A track's records end with its first end of track (End_track at
// that time); a track without one ends at its last event.
void writeMidiCsv(MidiFile& file, int format, TextOut& out);

// The text in its quotes, escaped as above.
void writeMidiCsvText(const unsigned char* bytes, int count, TextOut& out);

// The record names of the channel messages and of the text meta events, for
// writing and reading alike.
struct MidiCsvChannelType {
  const char* name;
  int command;
  int values;  // data bytes after the channel
};
extern const MidiCsvChannelType kMidiCsvChannelTypes[7];

struct MidiCsvTextType {
  const char* name;
  int type;
};
extern const MidiCsvTextType kMidiCsvTextTypes[7];

}  // namespace tamblo::programs

#endif

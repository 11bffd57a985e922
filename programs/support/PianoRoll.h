// A piano roll (tamblo-smf --svg) of a whole file. Notes are bars on a key
// axis (a line under every octave, each C named, C4 being key 60) against time
// in seconds from the tempo map; bars and beats from the time signatures; a
// colour per track (per channel when one track holds every note) with a
// legend; velocity as the bar's shade. A note that covers one already drawn
// exactly (the same track twice) is drawn inside it, narrower, so both show.
//
// Every output is bounded whatever the file: the time scale fits the piece
// (at least 20 pixels a second and at most 240, about 1200 pixels for a short
// file) into at most kMostWidth pixels, a range of it (from, to) or a width
// given instead; grid lines, bar numbers and second marks are left out where
// they would come closer than a few pixels; the legend names at most
// kMostLegendRows groups. Up to kMostNoteElements notes are an element each;
// beyond, the notes of a group, a key and a shade are one path.
//
// The root element carries the layout (data-left, data-top,
// data-pixels-per-second, data-from in seconds, data-row-height,
// data-highest-key) and every note drawn as an element its values
// (data-track, data-channel from 1 to 16, data-key, data-start, data-end in
// seconds, data-velocity), for tools and tests that look for notes.
#ifndef TAMBLO_PROGRAMS_PIANO_ROLL_H
#define TAMBLO_PROGRAMS_PIANO_ROLL_H

#include <string>

#include "FileSummary.h"
#include "MidiFile.h"
#include "TempoMap.h"
#include "TextOut.h"

namespace tamblo::programs {

// The widest SVG common renderers take (rsvg-convert: 32,767 pixels).
constexpr double kMostWidth = 32767;
constexpr int kMostLegendRows = 64;
constexpr long kMostNoteElements = 20000;

struct RollView {
  double from = 0;   // seconds
  double to = -1;    // seconds; below 0: the end of the piece
  double width = 0;  // pixels of the whole picture; 0: fitted to the piece
};

// The SVG document of the file's piano roll, written out as it is made; name
// is its title.
void writePianoRollSvg(const std::string& name, MidiFile& file, const FileSummary& summary,
                       const TempoMap& map, const RollView& view, TextOut& out);

}  // namespace tamblo::programs

#endif

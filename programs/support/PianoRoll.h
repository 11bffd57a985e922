// A piano roll (tamblo-smf --svg) of a whole file. Notes are bars on a key
// axis (a line under every octave, each C named, C4 being key 60) against time
// in seconds from the tempo map; bars and beats from the time signatures; a
// colour per track (per channel when one track holds every note) with a
// legend; velocity as the bar's shade. The time scale keeps a five-second
// phrase and a ten-minute piece readable: at least 20 pixels a second, at most
// 240, about 1200 pixels for a short file.
//
// The root element carries the layout (data-left, data-top,
// data-pixels-per-second, data-row-height, data-highest-key) and every note
// its values (data-track, data-channel from 1 to 16, data-key, data-start,
// data-end in seconds, data-velocity), for tools and tests that look for
// notes.
#ifndef TAMBLO_PROGRAMS_PIANO_ROLL_H
#define TAMBLO_PROGRAMS_PIANO_ROLL_H

#include <string>

#include "FileSummary.h"
#include "MidiFile.h"
#include "TempoMap.h"

namespace tamblo::programs {

// The SVG document of the file's piano roll; name is its title.
std::string pianoRollSvg(const std::string& name, MidiFile& file, const FileSummary& summary,
                         const TempoMap& map);

}  // namespace tamblo::programs

#endif

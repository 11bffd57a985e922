// The listing of a whole MIDI file (tamblo-smf's default): every event with
// its tick, its time in seconds and its name and values, as text in the frame
// of the library's own listing, or as one JSON document.
#ifndef TAMBLO_PROGRAMS_EVENT_LISTING_H
#define TAMBLO_PROGRAMS_EVENT_LISTING_H

#include <string>

#include "EventView.h"
#include "MidiFile.h"
#include "TempoMap.h"

namespace tamblo::programs {

// "Note on, channel 0, key 60, velocity 100", "Tempo 500000 (120.00 quarter
// notes a minute)".
std::string eventText(const EventView& e);

std::string listingText(MidiFile& file, const TempoMap& map);

// One event as a JSON object.
std::string eventJson(const EventView& e, const TempoMap& map);

// One line: the JSON document and a newline.
std::string listingJson(const std::string& name, MidiFile& file, int format, const TempoMap& map);

}  // namespace tamblo::programs

#endif

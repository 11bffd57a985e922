// The listing of a whole MIDI file (tamblo-smf's default): every event with
// its tick, its time in seconds and its name and values, as text in the frame
// of the library's own listing, or as one JSON document.
#ifndef TAMBLO_PROGRAMS_EVENT_LISTING_H
#define TAMBLO_PROGRAMS_EVENT_LISTING_H

#include <string>

#include "EventView.h"
#include "MidiFile.h"
#include "TempoMap.h"
#include "TextOut.h"

namespace tamblo::programs {

// "Note on, channel 1, key 60, velocity 100", "Tempo 500000 (120.00 quarter
// notes a minute)": channels from 1 to 16, pitch bend around its centre
// (-8192 to 8191), texts in UTF-8. In JSON the channel is "channelFrom1",
// a pitch bend's "value" is signed and its "raw" the 14-bit number, time and
// key signatures are given by their parts.
std::string eventText(const EventView& e);

// The listing, written out event by event (the text is never held whole).
void writeListingText(MidiFile& file, const TempoMap& map, TextOut& out);

// One event as a JSON object.
std::string eventJson(const EventView& e, const TempoMap& map);

// One line: the JSON document and a newline, written out event by event.
void writeListingJson(const std::string& name, MidiFile& file, int format, const TempoMap& map,
                      TextOut& out);

}  // namespace tamblo::programs

#endif

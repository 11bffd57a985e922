// One event of a MIDI file decoded for showing: its tick, its bytes, and for
// meta, system exclusive and escape events the data after the length; the
// names of meta events and of key signatures.
#ifndef TAMBLO_PROGRAMS_EVENT_VIEW_H
#define TAMBLO_PROGRAMS_EVENT_VIEW_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "MidiFile.h"

namespace tamblo::programs {

struct EventView {
  std::int64_t tick = 0;
  const unsigned char* bytes = nullptr;
  int size = 0;
  // Meta, system exclusive and escape events: the data after the length.
  const unsigned char* payload = nullptr;
  int payloadSize = 0;

  int status() const { return size > 0 ? bytes[0] : 0; }
  bool isChannel() const { return status() >= 0x80 && status() < 0xF0; }
  bool isMeta() const { return status() == 0xFF && size >= 2; }
  int metaType() const { return isMeta() ? bytes[1] : -1; }
  int data(int i) const { return i < size ? bytes[i] : 0; }
};

// Inlined where events are gone through one after another: called once an
// event, it is much of the work.
inline EventView viewOf(_MFEvent& event, std::int64_t tick) {
  EventView view;
  view.tick = tick;
  view.bytes = event.data.getBase();
  view.size = static_cast<int>(event.data.getSize());
  const int status = view.status();
  if (status == 0xFF || status == 0xF0 || status == 0xF7) {
    int at = status == 0xFF ? 2 : 1;
    while (at < view.size && (view.bytes[at] & 0x80)) ++at;
    ++at;  // past the length's last byte
    if (at <= view.size) {
      view.payload = view.bytes + at;
      view.payloadSize = view.size - at;
    }
  }
  return view;
}

// A track's events in place, for going through them without a call an event.
struct TrackEvents {
  _MFEvent* events = nullptr;
  long count = 0;
  _MFEvent* begin() const { return events; }
  _MFEvent* end() const { return events + count; }
};
inline TrackEvents eventsOf(MidiFile& file, int track) {
  Collection<_MFEvent>& events = *file[track];
  return {events.getBase(), events.getSize()};
}

// A meta event's data as text ("" for others), in UTF-8: as it is when it
// is UTF-8 already, else read as Latin-1.
std::string payloadText(const EventView& e);

// The bytes as UTF-8: as they are when they are UTF-8, else read as Latin-1.
std::string decodedText(const unsigned char* bytes, std::size_t count);

// The instrument a program selects on a channel (0 to 15): its General MIDI
// name, or on channel 10 (9 here) the drum kit it selects ("Standard drum
// kit").
std::string programName(int channel, int program);

// A pitch bend's value around its centre: -8192 to 8191.
inline int signedBend(int low, int high) { return (low | high << 7) - 8192; }

// A tempo meta event's microseconds per quarter note, 0 for other events.
int tempoOf(const EventView& e);

// "Track name", "Tempo", ..., "Unknown meta event".
const char* metaName(int type);

// "Eb major", "F# minor"; "unknown" outside -7 to 7 sharps.
std::string keySignatureName(int sharps, bool minorQ);

}  // namespace tamblo::programs

#endif

#include "EventView.h"

namespace tamblo::programs {

EventView viewOf(_MFEvent& event, std::int64_t tick) {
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

TrackEvents eventsOf(MidiFile& file, int track) {
  Collection<_MFEvent>& events = *file[track];
  return {events.getBase(), events.getSize()};
}

std::string payloadText(const EventView& e) {
  return e.payload ? std::string(reinterpret_cast<const char*>(e.payload),
                                 static_cast<std::size_t>(e.payloadSize))
                   : std::string();
}

int tempoOf(const EventView& e) {
  if (e.metaType() != 0x51 || e.payloadSize < 3) return 0;
  return (e.payload[0] << 16) | (e.payload[1] << 8) | e.payload[2];
}

const char* metaName(int type) {
  switch (type) {
    case 0x00:
      return "Sequence number";
    case 0x01:
      return "Text";
    case 0x02:
      return "Copyright";
    case 0x03:
      return "Track name";
    case 0x04:
      return "Instrument name";
    case 0x05:
      return "Lyric";
    case 0x06:
      return "Marker";
    case 0x07:
      return "Cue point";
    case 0x08:
      return "Program name";
    case 0x09:
      return "Device name";
    case 0x20:
      return "Channel prefix";
    case 0x21:
      return "Port";
    case 0x2F:
      return "End of track";
    case 0x51:
      return "Tempo";
    case 0x54:
      return "SMPTE offset";
    case 0x58:
      return "Time signature";
    case 0x59:
      return "Key signature";
    case 0x7F:
      return "Sequencer specific";
    default:
      return "Unknown meta event";
  }
}

std::string keySignatureName(int sharps, bool minorQ) {
  static const char* const majors[] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                       "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
  static const char* const minors[] = {"Ab", "Eb", "Bb", "F",  "C",  "G",  "D", "A",
                                       "E",  "B",  "F#", "C#", "G#", "D#", "A#"};
  if (sharps < -7 || sharps > 7) return "unknown";
  return std::string(minorQ ? minors[sharps + 7] : majors[sharps + 7]) +
         (minorQ ? " minor" : " major");
}

}  // namespace tamblo::programs

// tamblo-smf's looks at a whole file: what it holds (--info), every event by
// name (the listing), each as text or as one JSON document. Times go through
// the file's tempo map, in ticks and in seconds.
#ifndef TAMBLO_SMF_INSPECT_H
#define TAMBLO_SMF_INSPECT_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ConsoleHelpers.h"
#include "MidiFile.h"
#include "TempoMap.h"

namespace tamblo::programs {

// ---------------------------------------------------------------------------
// Text pieces.

inline std::string jsonString(const std::string& text) {
  // The result carries its own quotes, so callers put it straight into a JSON document without
  // adding any.
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      // Meta texts carry no encoding; bytes beyond ASCII are shown as Latin-1.
      char escaped[8];
      // A byte needs four hex digits at most, so backslash, u, the digits and the final zero take
      // 7 of the 8 chars.
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Plain decimals down to the microsecond, never an exponent; timeJson puts the result into JSON as
// a number, without quotes.
inline std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// Rounds to the given number of decimals, so 119.999 with 2 gives 120.00. An overlong number would
// be cut at the buffer's end, not written past it.
inline std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Returns string literals, so the pointer stays good for the whole run. The -1 that metaType()
// gives for an event that is no meta event ends in the default case.
inline const char* metaName(int type) {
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

// Both tables run from seven flats to seven sharps, so the index is sharps + 7: -3 picks entry 4,
// which is Eb major or C minor.
inline std::string keySignatureName(int sharps, bool minor) {
  static const char* const majors[] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                       "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
  static const char* const minors[] = {"Ab", "Eb", "Bb", "F",  "C",  "G",  "D", "A",
                                       "E",  "B",  "F#", "C#", "G#", "D#", "A#"};
  // The number comes from a byte of the file and can be anything from -128 to 127; it must be
  // refused before it becomes an index.
  if (sharps < -7 || sharps > 7) return "unknown";
  return std::string(minor ? minors[sharps + 7] : majors[sharps + 7]) +
         (minor ? " minor" : " major");
}

// ---------------------------------------------------------------------------
// One event, decoded.

struct EventView {
  std::int64_t tick = 0;
  // Points into the event's own data and is not a copy: a view must not outlive its event or be
  // used after that data changes.
  const unsigned char* bytes = nullptr;
  int size = 0;
  // Meta, system exclusive and escape events: the data after the length.
  const unsigned char* payload = nullptr;
  // Zero has two meanings: with payload set the event has an empty payload, with payload null no
  // complete length was found.
  int payloadSize = 0;

  // An event without bytes gives 0, which is below 0x80 and so counts neither as a channel message
  // nor as a meta event.
  int status() const { return size > 0 ? bytes[0] : 0; }
  bool isChannel() const { return status() >= 0x80 && status() < 0xF0; }
  // The type is the second byte, so a lone FF is not taken as a meta event, and metaType() can
  // read bytes[1] without a further check.
  bool isMeta() const { return status() == 0xFF && size >= 2; }
  int metaType() const { return isMeta() ? bytes[1] : -1; }
  // Counts from the status byte, so data(1) is the first data byte. A byte missing from a short
  // event reads as 0; i must not be negative.
  int data(int i) const { return i < size ? bytes[i] : 0; }
};

// Finds the payload by stepping over the variable-length number before it. In FF 51 03 07 A1 20
// the length is the single byte 03, so the payload starts at index 3 and holds 3 bytes.
inline EventView viewOf(_MFEvent& event, std::int64_t tick) {
  EventView view;
  view.tick = tick;
  view.bytes = event.data.getBase();
  view.size = static_cast<int>(event.data.getSize());
  const int status = view.status();
  if (status == 0xFF || status == 0xF0 || status == 0xF7) {
    // The length follows the status and type bytes of a meta event, but directly follows the
    // status of the other two. Its bytes have the top bit set except the last, where the loop
    // stops.
    int at = status == 0xFF ? 2 : 1;
    while (at < view.size && (view.bytes[at] & 0x80)) ++at;
    ++at;  // past the length's last byte
    // Equality is allowed: FF 2F 00 ends right after its length and gets a payload of size 0. When
    // the length itself is cut off, at has gone one past size and payload stays null.
    if (at <= view.size) {
      view.payload = view.bytes + at;
      // The size is what remains of the event; the number stored in the length bytes is not used,
      // so the payload cannot reach past the data.
      view.payloadSize = view.size - at;
    }
  }
  return view;
}

// Built with an explicit size, so zero bytes within the text are kept. A null payload gives an
// empty string.
inline std::string payloadText(const EventView& e) {
  return e.payload ? std::string(reinterpret_cast<const char*>(e.payload),
                                 static_cast<std::size_t>(e.payloadSize))
                   : std::string();
}

// Microseconds per quarter note, highest byte first: 07 A1 20 is 500000, or 120 quarter notes a
// minute. 0 stands for another kind of event or a payload that is too short, so callers must not
// divide by it unchecked.
inline int tempoOf(const EventView& e) {
  if (e.metaType() != 0x51 || e.payloadSize < 3) return 0;
  return (e.payload[0] << 16) | (e.payload[1] << 8) | e.payload[2];
}

// ---------------------------------------------------------------------------
// What a file holds.

struct TrackSummary {
  // The first name in the track that is not empty; later ones are ignored.
  std::string name;
  std::vector<std::string> instrumentNames;   // FF 04
  // Each program change adds an entry, so a repeated program appears again.
  std::vector<std::pair<int, int>> programs;  // channel, program, in the order met
  // Counts meta and system exclusive events too, not just channel messages.
  long events = 0;
  long notes = 0;
};

// Serves time and key signatures alike; only the list it stands in tells which, and so how first
// and second are read.
struct Signature {
  std::int64_t tick;
  int first;   // numerator, or sharps (negative: flats)
  int second;  // denominator, or 1 for minor
};

struct FileSummary {
  int format = 1;
  int division = 0;
  std::vector<TrackSummary> tracks;
  // The latest tick of any event in any track, an end of track event included, so it can lie after
  // the last note.
  std::int64_t endTick = 0;
  std::vector<Signature> timeSignatures;
  std::vector<Signature> keySignatures;
  long notesPerChannel[16] = {};
  // -1 while no note was met. Both bounds are set by the first note, so they are either both -1 or
  // both keys.
  int lowestKey = -1;
  int highestKey = -1;
};

// Collects everything in one pass over the tracks. The format is not looked up here but copied
// from the argument, and tempos are left to the TempoMap that the printing functions receive.
inline FileSummary summaryOf(MidiFile& file, int format) {
  FileSummary summary;
  summary.format = format;
  summary.division = file.getTicksPerQuarterNote();
  for (int t = 0; t < file.getNumTracks(); ++t) {
    TrackSummary track;
    for (int i = 0; i < file.getNumEvents(t); ++i) {
      _MFEvent& event = file.getEvent(t, i);
      const EventView e = viewOf(event, event.time);
      ++track.events;
      // Compared across all tracks, since the longest track need not be the last one.
      summary.endTick = std::max(summary.endTick, e.tick);
      if (e.isChannel()) {
        const int channel = e.status() & 0x0F;
        // In MIDI a note on with velocity 0 ends a note, so counting it would count such notes
        // twice. An event too short to hold a velocity reads as 0 and is left out too.
        if ((e.status() & 0xF0) == 0x90 && e.data(2) > 0) {
          ++track.notes;
          ++summary.notesPerChannel[channel];
          const int key = e.data(1);
          // The lowest key needs the extra test because no key is below the initial -1; the
          // highest does not, as any key is above it. A first key of 60 sets both to 60.
          if (summary.lowestKey < 0 || key < summary.lowestKey) summary.lowestKey = key;
          if (key > summary.highestKey) summary.highestKey = key;
        } else if ((e.status() & 0xF0) == 0xC0) {
          track.programs.emplace_back(channel, e.data(1));
        }
      }
      // Channel and system events have metaType() -1 and fall through to the default.
      switch (e.metaType()) {
        case 0x03:
          if (track.name.empty()) track.name = payloadText(e);
          break;
        case 0x04:
          track.instrumentNames.push_back(payloadText(e));
          break;
        case 0x58:
          if (e.payloadSize >= 2) {
            // The file stores the denominator as a power of two: the bytes 06 03 mean 6/8. The
            // exponent is capped at 16 because a byte can hold up to 255, and shifting an int that
            // far is undefined.
            summary.timeSignatures.push_back(
                {e.tick, e.payload[0], 1 << std::min<int>(e.payload[1], 16)});
          }
          break;
        case 0x59:
          if (e.payloadSize >= 2) {
            // Flats are stored as a negative byte: FD has to become -3, three flats, and without
            // the cast it would be 253.
            summary.keySignatures.push_back(
                {e.tick, static_cast<signed char>(e.payload[0]), e.payload[1] ? 1 : 0});
          }
          break;
        default:
          break;
      }
    }
    summary.tracks.push_back(track);
  }
  // The signatures were gathered track by track, so one at tick 960 in track 1 comes after one at
  // 1920 in track 0. Sorting puts them in time order, and the stable sort keeps track order where
  // ticks are equal.
  auto byTick = [](const Signature& a, const Signature& b) { return a.tick < b.tick; };
  std::stable_sort(summary.timeSignatures.begin(), summary.timeSignatures.end(), byTick);
  std::stable_sort(summary.keySignatures.begin(), summary.keySignatures.end(), byTick);
  return summary;
}

// Two members without braces, so that the caller can wrap them in an object and add more after a
// comma.
inline std::string timeJson(const TempoMap& map, std::int64_t tick) {
  return "\"tick\":" + std::to_string(tick) + ",\"seconds\":" + seconds(map.secondsAt(tick));
}

// Names go out here as their raw bytes, without the escaping that infoJson applies.
inline std::string infoText(const std::string& name, const FileSummary& s, const TempoMap& map) {
  std::string out;
  out += "file: " + name + "\n";
  out += "format: " + std::to_string(s.format) + "\n";
  out += "division: " + std::to_string(s.division) + " ticks per quarter note\n";
  out += "duration: " + fixed(map.secondsAt(s.endTick), 3) + " s (" + std::to_string(s.endTick) +
         " ticks)\n";
  out += "tracks: " + std::to_string(s.tracks.size()) + "\n";
  for (std::size_t t = 0; t < s.tracks.size(); ++t) {
    const TrackSummary& track = s.tracks[t];
    out += "  track " + std::to_string(t) + ": ";
    out += track.name.empty() ? "(no name)" : "\"" + track.name + "\"";
    out += ", " + std::to_string(track.events) + " events, " + std::to_string(track.notes) +
           " notes\n";
    for (const std::string& instrument : track.instrumentNames) {
      out += "    instrument name: \"" + instrument + "\"\n";
    }
    for (const auto& program : track.programs) {
      // Program and channel are printed as the file stores them, counted from 0.
      out += "    program " + std::to_string(program.second) + " on channel " +
             std::to_string(program.first) + ": " + GeneralMidiName(program.second) + "\n";
    }
  }
  // Tempo changes come from the map; the summary holds none.
  for (int i = 0; i < map.getChangeCount(); ++i) {
    out += "tempo: " + fixed(map.getChangeTempo(i), 2) + " quarter notes a minute from tick " +
           std::to_string(map.getChangeTick(i)) + " (" +
           fixed(map.secondsAt(map.getChangeTick(i)), 3) + " s)\n";
  }
  for (const Signature& sig : s.timeSignatures) {
    out += "time signature: " + std::to_string(sig.first) + "/" + std::to_string(sig.second) +
           " from tick " + std::to_string(sig.tick) + " (" + fixed(map.secondsAt(sig.tick), 3) +
           " s)\n";
  }
  for (const Signature& sig : s.keySignatures) {
    out += "key signature: " + keySignatureName(sig.first, sig.second != 0) + " from tick " +
           std::to_string(sig.tick) + " (" + fixed(map.secondsAt(sig.tick), 3) + " s)\n";
  }
  for (int channel = 0; channel < 16; ++channel) {
    if (s.notesPerChannel[channel] == 0) continue;
    out += "notes on channel " + std::to_string(channel) + ": " +
           std::to_string(s.notesPerChannel[channel]) + "\n";
  }
  // A file without notes gets no line about keys, where infoJson writes null for both.
  if (s.lowestKey >= 0) {
    out += "keys: " + std::to_string(s.lowestKey) + " to " + std::to_string(s.highestKey) + "\n";
  }
  return out;
}

// The document is put together by hand: elements after the first are preceded by a comma, and
// texts taken from the file must pass through jsonString, or a quote in a track name would break
// the JSON.
inline std::string infoJson(const std::string& name, const FileSummary& s, const TempoMap& map) {
  std::string out = "{\"file\":" + jsonString(name) + ",\"format\":" + std::to_string(s.format) +
                    ",\"division\":" + std::to_string(s.division) + ",\"duration\":{" +
                    timeJson(map, s.endTick) + "},\"tracks\":[";
  for (std::size_t t = 0; t < s.tracks.size(); ++t) {
    const TrackSummary& track = s.tracks[t];
    if (t) out += ",";
    out += "{\"number\":" + std::to_string(t) + ",\"name\":" + jsonString(track.name) +
           ",\"events\":" + std::to_string(track.events) +
           ",\"notes\":" + std::to_string(track.notes) + ",\"instrumentNames\":[";
    for (std::size_t i = 0; i < track.instrumentNames.size(); ++i) {
      out += (i ? "," : "") + jsonString(track.instrumentNames[i]);
    }
    out += "],\"programs\":[";
    for (std::size_t i = 0; i < track.programs.size(); ++i) {
      // The std::string is needed because two C strings cannot be joined with +.
      out += std::string(i ? "," : "") + "{\"channel\":" + std::to_string(track.programs[i].first) +
             ",\"program\":" + std::to_string(track.programs[i].second) +
             ",\"name\":" + jsonString(GeneralMidiName(track.programs[i].second)) + "}";
    }
    out += "]}";
  }
  out += "],\"tempos\":[";
  for (int i = 0; i < map.getChangeCount(); ++i) {
    out += std::string(i ? "," : "") + "{" + timeJson(map, map.getChangeTick(i)) +
           ",\"microsecondsPerQuarterNote\":" + std::to_string(map.getChangeMicroseconds(i)) +
           ",\"bpm\":" + fixed(map.getChangeTempo(i), 6) + "}";
  }
  out += "],\"timeSignatures\":[";
  for (std::size_t i = 0; i < s.timeSignatures.size(); ++i) {
    const Signature& sig = s.timeSignatures[i];
    out += std::string(i ? "," : "") + "{" + timeJson(map, sig.tick) +
           ",\"numerator\":" + std::to_string(sig.first) +
           ",\"denominator\":" + std::to_string(sig.second) + "}";
  }
  out += "],\"keySignatures\":[";
  for (std::size_t i = 0; i < s.keySignatures.size(); ++i) {
    const Signature& sig = s.keySignatures[i];
    out += std::string(i ? "," : "") + "{" + timeJson(map, sig.tick) +
           ",\"sharps\":" + std::to_string(sig.first) +
           ",\"minor\":" + (sig.second ? "true" : "false") +
           ",\"name\":" + jsonString(keySignatureName(sig.first, sig.second != 0)) + "}";
  }
  out += "],\"notesPerChannel\":{";
  // Silent channels are skipped, so the channel number cannot tell whether a comma is due. With
  // notes on channel 9 alone the object is {"9":n}, without a leading comma.
  bool first = true;
  for (int channel = 0; channel < 16; ++channel) {
    if (s.notesPerChannel[channel] == 0) continue;
    out += std::string(first ? "" : ",") + "\"" + std::to_string(channel) +
           "\":" + std::to_string(s.notesPerChannel[channel]);
    first = false;
  }
  out += "},\"lowestKey\":" + (s.lowestKey < 0 ? std::string("null") : std::to_string(s.lowestKey));
  out +=
      ",\"highestKey\":" + (s.highestKey < 0 ? std::string("null") : std::to_string(s.highestKey)) +
      "}\n";
  return out;
}

// ---------------------------------------------------------------------------
// The listing: every event with its name and values.

inline std::string hexBytes(const unsigned char* bytes, int count) {
  // A count of 0 reads nothing, so a null pointer with it is fine and gives an empty string;
  // eventText relies on this for events without a payload.
  std::string out;
  char text[4];
  for (int i = 0; i < count; ++i) {
    std::snprintf(text, sizeof text, "%02x", bytes[i]);
    out += (i ? " " : "") + std::string(text);
  }
  return out;
}

inline std::string eventText(const EventView& e) {
  const int channel = e.status() & 0x0F;
  // Channel messages are told apart by their upper four bits, so 93 is handled as 90. Other
  // statuses are compared whole, since masking would turn FF and F7 into F0, a system exclusive.
  switch (e.isChannel() ? e.status() & 0xF0 : e.status()) {
    case 0x80:
      return "Note off, channel " + std::to_string(channel) + ", key " + std::to_string(e.data(1)) +
             ", velocity " + std::to_string(e.data(2));
    case 0x90:
      return "Note on, channel " + std::to_string(channel) + ", key " + std::to_string(e.data(1)) +
             ", velocity " + std::to_string(e.data(2));
    case 0xA0:
      return "Key pressure, channel " + std::to_string(channel) + ", key " +
             std::to_string(e.data(1)) + ", value " + std::to_string(e.data(2));
    case 0xB0:
      return "Controller, channel " + std::to_string(channel) + ", number " +
             std::to_string(e.data(1)) + ", value " + std::to_string(e.data(2));
    case 0xC0:
      return "Program, channel " + std::to_string(channel) + ", " + std::to_string(e.data(1)) +
             " " + GeneralMidiName(e.data(1));
    case 0xD0:
      return "Channel pressure, channel " + std::to_string(channel) + ", value " +
             std::to_string(e.data(1));
    case 0xE0:
      // Two seven-bit halves, the low one first: 00 40 gives 64 << 7 = 8192, the centre of the
      // range 0 to 16383.
      return "Pitch bend, channel " + std::to_string(channel) + ", value " +
             std::to_string(e.data(1) | (e.data(2) << 7));
    case 0xF0:
      return "System exclusive, " + std::to_string(e.payloadSize) +
             " bytes after f0: " + hexBytes(e.payload, e.payloadSize);
    case 0xF7:
      return "Escape, " + std::to_string(e.payloadSize) +
             " bytes: " + hexBytes(e.payload, e.payloadSize);
    case 0xFF:
      // Meta events leave the switch and are described by their type below.
      break;
    default:
      // An event without bytes ends here as well, with nothing after the words.
      return "System byte " + hexBytes(e.bytes, e.size);
  }
  const int type = e.metaType();
  std::string text = metaName(type);
  if (type >= 0x01 && type <= 0x09) return text + " \"" + payloadText(e) + "\"";
  // A tempo of 0, stored or from a short payload, is raised to 1 for the division only; the number
  // printed first stays 0.
  if (type == 0x51)
    return text + " " + std::to_string(tempoOf(e)) + " (" +
           fixed(60.0e6 / std::max(tempoOf(e), 1), 2) + " quarter notes a minute)";
  // With fewer than two bytes this is skipped, as is the key signature below, and the last line
  // shows the payload in hex instead.
  if (type == 0x58 && e.payloadSize >= 2)
    return text + " " + std::to_string(e.payload[0]) + "/" +
           std::to_string(1 << std::min<int>(e.payload[1], 16));
  if (type == 0x59 && e.payloadSize >= 2)
    return text + " " + keySignatureName(static_cast<signed char>(e.payload[0]), e.payload[1] != 0);
  if (type == 0x2F) return text;
  return text + " (type " + std::to_string(type) + "): " + hexBytes(e.payload, e.payloadSize);
}

// In the frame of the library's own listing, each event with its tick, its
// time in seconds and its name.
inline std::string listingText(MidiFile& file, const TempoMap& map) {
  std::string out = std::string(64, '+') + "\n";
  out += "Number of Tracks: " + std::to_string(file.getNumTracks()) + "\n";
  // Fixed text, not asked of the file: the times must already be absolute, since they go to
  // secondsAt as they are.
  out += "Time method: 1 (Absolute timing)\n";
  out += "Divisions per Quarter Note: " + std::to_string(file.getTicksPerQuarterNote()) + "\n";
  for (int t = 0; t < file.getNumTracks(); ++t) {
    out += "Track " + std::to_string(t) + "   " + std::string(51, '+') + "\n\n";
    for (int i = 0; i < file.getNumEvents(t); ++i) {
      _MFEvent& event = file.getEvent(t, i);
      const EventView e = viewOf(event, event.time);
      out += std::to_string(e.tick) + "\t" + fixed(map.secondsAt(e.tick), 3) + " s\t" +
             eventText(e) + "\n";
    }
  }
  return out + std::string(63, '+') + "\n\n";
}

// Uses the same case split as eventText but keeps the values as separate members. A note on with
// velocity 0 stays a note_on here, though summaryOf does not count it as a note.
inline std::string eventJson(const EventView& e, const TempoMap& map) {
  std::string out = "{" + timeJson(map, e.tick);
  const int channel = e.status() & 0x0F;
  // Both helpers start with a comma, which works because timeJson has already written the first
  // members. Keys and type names are not escaped, so they must be plain literals.
  auto field = [&out](const char* key, int value) {
    out += std::string(",\"") + key + "\":" + std::to_string(value);
  };
  auto type = [&out](const char* name) { out += std::string(",\"type\":\"") + name + "\""; };
  switch (e.isChannel() ? e.status() & 0xF0 : e.status()) {
    case 0x80:
      type("note_off");
      field("channel", channel);
      field("key", e.data(1));
      field("velocity", e.data(2));
      break;
    case 0x90:
      type("note_on");
      field("channel", channel);
      field("key", e.data(1));
      field("velocity", e.data(2));
      break;
    case 0xA0:
      type("key_pressure");
      field("channel", channel);
      field("key", e.data(1));
      field("value", e.data(2));
      break;
    case 0xB0:
      type("controller");
      field("channel", channel);
      field("number", e.data(1));
      field("value", e.data(2));
      break;
    case 0xC0:
      type("program");
      field("channel", channel);
      field("program", e.data(1));
      break;
    case 0xD0:
      type("channel_pressure");
      field("channel", channel);
      field("value", e.data(1));
      break;
    case 0xE0:
      type("pitch_bend");
      field("channel", channel);
      field("value", e.data(1) | (e.data(2) << 7));
      break;
    case 0xFF: {
      type("meta");
      field("meta", e.metaType());
      out += ",\"name\":" + jsonString(metaName(e.metaType()));
      const int t = e.metaType();
      if (t >= 0x01 && t <= 0x09) out += ",\"text\":" + jsonString(payloadText(e));
      // Written for a short tempo event too, then with the value 0.
      if (t == 0x51) field("microsecondsPerQuarterNote", tempoOf(e));
      break;
    }
    case 0xF0:
      type("system_exclusive");
      break;
    case 0xF7:
      type("escape");
      break;
    default:
      type("system");
      break;
  }
  if (!e.isChannel()) {
    // Without a payload the whole event is given, status byte included, so a lone F8 appears as
    // [248] and no bytes are lost.
    const unsigned char* bytes = e.payload ? e.payload : e.bytes;
    const int count = e.payload ? e.payloadSize : e.size;
    out += ",\"data\":[";
    for (int i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(bytes[i]);
    out += "]";
  }
  return out + "}";
}

inline std::string listingJson(const std::string& name, MidiFile& file, int format,
                               const TempoMap& map) {
  std::string out = "{\"file\":" + jsonString(name) + ",\"format\":" + std::to_string(format) +
                    ",\"division\":" + std::to_string(file.getTicksPerQuarterNote()) +
                    ",\"tracks\":[";
  for (int t = 0; t < file.getNumTracks(); ++t) {
    out += std::string(t ? "," : "") + "{\"number\":" + std::to_string(t) + ",\"events\":[";
    for (int i = 0; i < file.getNumEvents(t); ++i) {
      _MFEvent& event = file.getEvent(t, i);
      // The view is a temporary that lives until the end of this statement, long enough for
      // eventJson, which returns its own string.
      out += (i ? "," : "") + eventJson(viewOf(event, event.time), map);
    }
    out += "]}";
  }
  return out + "]}\n";
}

}  // namespace tamblo::programs

#endif

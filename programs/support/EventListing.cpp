/*
 * Turns MIDI events into readable lines or JSON objects and writes whole files out in either form.
 * The two writers walk the tracks in order, make an EventView of each event where it lies, and
 * pass it to eventText or eventJson, whose result goes straight to the TextOut. Both formatters
 * switch on the status byte with the channel masked off, and both take names, tempo and decoded
 * text from the EventView helpers, so the two listings agree on them. Ticks become seconds through
 * the caller's TempoMap.
 */
#include "EventListing.h"

#include <algorithm>
#include <cstdio>

#include "ConsoleHelpers.h"
#include "JsonText.h"
#include "NumberText.h"
#include "SafeText.h"

namespace tamblo::programs {

namespace {

// "90 3c 64".
std::string lowerHexBytes(const unsigned char* bytes, int count) {
  std::string out;
  // Room for two hex digits and the closing zero, with one to spare.
  char text[4];
  for (int i = 0; i < count; ++i) {
    std::snprintf(text, sizeof text, "%02x", bytes[i]);
    out += (i ? " " : "") + std::string(text);
  }
  return out;
}

}  // namespace

std::string eventText(const EventView& e) {
  // Counted from 1 for people: status 0x93 gives channel 4. It means something only for channel
  // events; the other cases do not use it.
  const int channel = (e.status() & 0x0F) + 1;
  // Channel events are matched by their upper four bits, so 0x90 to 0x9F share one case; from 0xF0
  // up the low bits tell the kinds apart and the whole byte is kept. A data byte that the event
  // lacks is shown as 0, since data() checks the size.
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
      // programName counts channels from 0 and compares with 9 for drums, so the shown number is
      // taken back by one.
      return "Program, channel " + std::to_string(channel) + ", " + std::to_string(e.data(1)) +
             " " + programName(channel - 1, e.data(1));
    case 0xD0:
      return "Channel pressure, channel " + std::to_string(channel) + ", value " +
             std::to_string(e.data(1));
    case 0xE0:
      return "Pitch bend, channel " + std::to_string(channel) + ", value " +
             std::to_string(signedBend(e.data(1), e.data(2)));
    case 0xF0:
      return "System exclusive, " + std::to_string(e.payloadSize) +
             " bytes after f0: " + lowerHexBytes(e.payload, e.payloadSize);
    case 0xF7:
      return "Escape, " + std::to_string(e.payloadSize) +
             " bytes: " + lowerHexBytes(e.payload, e.payloadSize);
    // Meta events leave the switch here and are told apart by their type below.
    case 0xFF:
      break;
    default:
      // Also reached by an event without bytes, whose status() is 0; nothing then follows the
      // words.
      return "System byte " + lowerHexBytes(e.bytes, e.size);
  }
  const int type = e.metaType();
  std::string text = metaName(type);
  // The text comes from the file and may hold anything, so it goes through safeText before it is
  // shown.
  if (type >= 0x01 && type <= 0x09) return text + " \"" + safeText(payloadText(e)) + "\"";
  // A minute is 60,000,000 microseconds: a tempo of 500000 gives 120.00. tempoOf returns 0 for a
  // payload that is too short, and the max keeps that from being a division by zero.
  if (type == 0x51)
    return text + " " + std::to_string(tempoOf(e)) + " (" +
           fixed(60.0e6 / std::max(tempoOf(e), 1), 2) + " quarter notes a minute)";
  // The second byte is a power of two: the bytes 6 and 3 give 6/8, as 1 << 3 is 8. The cap of 16
  // keeps a wild byte from shifting past the width of an int.
  if (type == 0x58 && e.payloadSize >= 2)
    return text + " " + std::to_string(e.payload[0]) + "/" +
           std::to_string(1 << std::min<int>(e.payload[1], 16));
  // The first byte is signed, flats being negative: 0xFD is -3, three flats.
  if (type == 0x59 && e.payloadSize >= 2)
    return text + " " + keySignatureName(static_cast<signed char>(e.payload[0]), e.payload[1] != 0);
  if (type == 0x2F) return text;
  // Everything not handled above ends here as plain bytes, including signatures with fewer than
  // two data bytes.
  return text + " (type " + std::to_string(type) + "): " + lowerHexBytes(e.payload, e.payloadSize);
}

void writeListingText(MidiFile& file, const TempoMap& map, TextOut& out) {
  out.put(std::string(64, '+') + "\n");
  out.put("Number of Tracks: " + std::to_string(file.getNumTracks()) + "\n");
  out.put("Time method: 1 (Absolute timing)\n");
  out.put("Divisions per Quarter Note: " + std::to_string(file.getTicksPerQuarterNote()) + "\n");
  for (int t = 0; t < file.getNumTracks(); ++t) {
    out.put("Track " + std::to_string(t) + "   " + std::string(51, '+') + "\n\n");
    for (_MFEvent& event : eventsOf(file, t)) {
      // The view points into the event's own bytes and copies nothing, so it is good only while
      // the file stays unchanged.
      const EventView e = viewOf(event, event.time);
      out.number(e.tick);
      out.put('\t');
      out.put(fixed(map.secondsAt(e.tick), 3));
      out.put(" s\t", 3);
      out.put(eventText(e));
      out.put('\n');
    }
  }
  out.put(std::string(63, '+') + "\n\n");
}

std::string eventJson(const EventView& e, const TempoMap& map) {
  // The object is opened with the time members, so everything added later can start with a comma.
  std::string out = "{" + timeJson(map, e.tick);
  const int channel = (e.status() & 0x0F) + 1;
  auto field = [&out](const char* key, int value) {
    out += std::string(",\"") + key + "\":" + std::to_string(value);
  };
  auto type = [&out](const char* name) { out += std::string(",\"type\":\"") + name + "\""; };
  switch (e.isChannel() ? e.status() & 0xF0 : e.status()) {
    case 0x80:
      type("note_off");
      field("channelFrom1", channel);
      field("key", e.data(1));
      field("velocity", e.data(2));
      break;
    case 0x90:
      type("note_on");
      field("channelFrom1", channel);
      field("key", e.data(1));
      field("velocity", e.data(2));
      break;
    case 0xA0:
      type("key_pressure");
      field("channelFrom1", channel);
      field("key", e.data(1));
      field("value", e.data(2));
      break;
    case 0xB0:
      type("controller");
      field("channelFrom1", channel);
      field("number", e.data(1));
      field("value", e.data(2));
      break;
    case 0xC0:
      type("program");
      field("channelFrom1", channel);
      field("program", e.data(1));
      // Added by hand because field() writes numbers only; jsonString supplies the quotes.
      out += ",\"name\":" + jsonString(programName(channel - 1, e.data(1)));
      break;
    case 0xD0:
      type("channel_pressure");
      field("channelFrom1", channel);
      field("value", e.data(1));
      break;
    case 0xE0:
      type("pitch_bend");
      field("channelFrom1", channel);
      field("value", signedBend(e.data(1), e.data(2)));
      // The 14-bit number, low seven bits first: the data bytes 0 and 64 give raw 8192 and value
      // 0, the centre.
      field("raw", e.data(1) | (e.data(2) << 7));
      break;
    case 0xFF: {
      type("meta");
      field("meta", e.metaType());
      out += ",\"name\":" + jsonString(metaName(e.metaType()));
      const int t = e.metaType();
      if (t >= 0x01 && t <= 0x09) out += ",\"text\":" + jsonString(payloadText(e));
      if (t == 0x51) field("microsecondsPerQuarterNote", tempoOf(e));
      // Four bytes are asked for here, where the text listing needs two, because all four are
      // given as members. A shorter event still shows its bytes under "data".
      if (t == 0x58 && e.payloadSize >= 4) {
        field("numerator", e.payload[0]);
        field("denominator", 1 << std::min<int>(e.payload[1], 16));
        field("clocksPerClick", e.payload[2]);
        field("thirtySecondsPerQuarterNote", e.payload[3]);
      }
      if (t == 0x59 && e.payloadSize >= 2) {
        // Bytes from 0x80 up stand for negative numbers: 0xFD is 253, and 253 - 256 is -3.
        const int sharps = e.payload[0] < 0x80 ? e.payload[0] : e.payload[0] - 256;
        field("sharps", sharps);
        out += std::string(",\"minor\":") + (e.payload[1] != 0 ? "true" : "false");
        out += ",\"key\":" + jsonString(keySignatureName(sharps, e.payload[1] != 0));
      }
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
    // Without a payload, as when the length is cut short, the whole event is given instead, status
    // byte included. A payload that is present but empty, as in ff 2f 00, gives an empty array.
    const unsigned char* bytes = e.payload ? e.payload : e.bytes;
    const int count = e.payload ? e.payloadSize : e.size;
    out += ",\"data\":[";
    for (int i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(bytes[i]);
    out += "]";
  }
  return out + "}";
}

void writeListingJson(const std::string& name, MidiFile& file, int format, const TempoMap& map,
                      TextOut& out) {
  out.put("{\"file\":" + jsonString(name) + ",\"format\":" + std::to_string(format) +
          ",\"division\":" + std::to_string(file.getTicksPerQuarterNote()) + ",\"tracks\":[");
  for (int t = 0; t < file.getNumTracks(); ++t) {
    out.put(std::string(t ? "," : "") + "{\"number\":" + std::to_string(t) + ",\"events\":[");
    // Starts afresh in each track, so that commas stand between events and none before a track's
    // first.
    bool firstQ = true;
    for (_MFEvent& event : eventsOf(file, t)) {
      if (!firstQ) out.put(',');
      firstQ = false;
      out.put(eventJson(viewOf(event, event.time), map));
    }
    out.put("]}");
  }
  out.put("]}\n");
}

}  // namespace tamblo::programs

/*
 * Writes a MIDI file as comma-separated records, one line for each. writeMidiCsv writes the header
 * and walks the tracks; eventRecord picks an event's record by its status byte and hands meta
 * events to metaRecord, which passes texts on to writeMidiCsvText. Two tables tie the record names
 * to status and meta type numbers. The functions append straight to the caller's TextOut, so the
 * order of the calls is the order of the fields, and writeMidiCsv alone ends the lines.
 */
#include "MidiCsv.h"

#include <cstdint>

#include "EventView.h"

namespace tamblo::programs {

// A row holds the record's name, the status byte without its channel, and how many values follow
// the channel. Pitch bend has one, since its two data bytes are joined into a single number.
const MidiCsvChannelType kMidiCsvChannelTypes[7] = {
    {"Note_on_c", 0x90, 2},   {"Note_off_c", 0x80, 2}, {"Poly_aftertouch_c", 0xA0, 2},
    {"Control_c", 0xB0, 2},   {"Program_c", 0xC0, 1},  {"Channel_aftertouch_c", 0xD0, 1},
    {"Pitch_bend_c", 0xE0, 1}};

const MidiCsvTextType kMidiCsvTextTypes[7] = {
    {"Text_t", 0x01},  {"Copyright_t", 0x02}, {"Title_t", 0x03},    {"Instrument_name_t", 0x04},
    {"Lyric_t", 0x05}, {"Marker_t", 0x06},    {"Cue_point_t", 0x07}};

namespace {

const char* textType(int type) {
  for (const MidiCsvTextType& text : kMidiCsvTextTypes) {
    if (text.type == type) return text.name;
  }
  return nullptr;
}

const char* channelType(int command) {
  for (const MidiCsvChannelType& channel : kMidiCsvChannelTypes) {
    if (channel.command == command) return channel.name;
  }
  return "Pitch_bend_c";
}

// The separator goes before each byte, so the list continues a record that already ends in a
// number, and a count of 0 adds nothing.
void values(const unsigned char* bytes, int count, TextOut& out) {
  for (int i = 0; i < count; ++i) {
    out.put(", ", 2);
    out.number(bytes[i]);
  }
}

// Big-endian value of the payload's first count bytes (0 for missing ones).
std::int64_t payloadNumber(const EventView& e, int count) {
  std::int64_t value = 0;
  // The bytes 07 A1 20 give 0x07A120, a tempo of 500000; with the last one missing the result is
  // 0x07A100, as its place is still shifted in.
  for (int i = 0; i < count; ++i) value = value << 8 | (i < e.payloadSize ? e.payload[i] : 0);
  return value;
}

// Lets records with a fixed number of fields come out complete when the payload is shorter than
// that.
int payloadByte(const EventView& e, int i) { return i < e.payloadSize ? e.payload[i] : 0; }

void metaRecord(const EventView& e, TextOut& out) {
  const int type = e.metaType();
  if (const char* name = textType(type)) {
    out.put(name);
    out.put(", ", 2);
    writeMidiCsvText(e.payload, e.payloadSize, out);
    return;
  }
  switch (type) {
    case 0x00:
      out.put("Sequence_number, ");
      out.number(payloadNumber(e, 2));
      return;
    case 0x20:
      out.put("Channel_prefix, ");
      out.number(payloadByte(e, 0));
      return;
    case 0x21:
      out.put("MIDI_port, ");
      out.number(payloadByte(e, 0));
      return;
    case 0x51:
      out.put("Tempo, ");
      out.number(payloadNumber(e, 3));
      return;
    case 0x54:
      out.put("SMPTE_offset");
      for (int i = 0; i < 5; ++i) {
        out.put(", ", 2);
        out.number(payloadByte(e, i));
      }
      return;
    case 0x58:
      out.put("Time_signature");
      for (int i = 0; i < 4; ++i) {
        out.put(", ", 2);
        out.number(payloadByte(e, i));
      }
      return;
    case 0x59:
      out.put("Key_signature, ");
      // Flats are negative, so the byte must pass through signed char: 0xFD becomes -3, not 253.
      out.number(static_cast<signed char>(payloadByte(e, 0)));
      out.put(payloadByte(e, 1) != 0 ? ", \"minor\"" : ", \"major\"");
      return;
    case 0x7F:
      out.put("Sequencer_specific, ");
      out.number(e.payloadSize);
      values(e.payload, e.payloadSize, out);
      return;
    default:
      // An unlisted type keeps its number, length and bytes, so its content still reaches the
      // output.
      out.put("Unknown_meta_event, ");
      out.number(type);
      out.put(", ", 2);
      out.number(e.payloadSize);
      values(e.payload, e.payloadSize, out);
      return;
  }
}

void eventRecord(const EventView& e, TextOut& out) {
  const int status = e.status();
  if (e.isChannel()) {
    const int command = status & 0xF0;
    out.put(channelType(command));
    out.put(", ", 2);
    out.number(status & 0x0F);
    out.put(", ", 2);
    if (command == 0xE0) {
      // Bytes 0 and 64 give 8192, the centre. The value stays between 0 and 16383, unlike the
      // signed one messageText shows.
      out.number(e.data(1) | e.data(2) << 7);
    } else if (command == 0xC0 || command == 0xD0) {
      out.number(e.data(1));
    } else {
      out.number(e.data(1));
      out.put(", ", 2);
      out.number(e.data(2));
    }
  } else if (status == 0xFF) {
    metaRecord(e, out);
  } else if (status == 0xF0 || status == 0xF7) {
    out.put(status == 0xF0 ? "System_exclusive, " : "System_exclusive_packet, ");
    out.number(e.payloadSize);
    values(e.payload, e.payloadSize, out);
  } else {
    static const char hex[] = "0123456789ABCDEF";
    out.put("Unknown_event, ");
    // The status as two hexadecimal digits and an x: 0xF4 becomes F4x.
    out.put(hex[status >> 4]);
    out.put(hex[status & 0x0F]);
    out.put('x');
  }
}

void recordStart(int track, std::int64_t tick, TextOut& out) {
  out.number(track);
  out.put(", ", 2);
  out.number(tick);
  out.put(", ", 2);
}

}  // namespace

void writeMidiCsvText(const unsigned char* bytes, int count, TextOut& out) {
  out.put('"');
  for (int i = 0; i < count; ++i) {
    const unsigned char c = bytes[i];
    if (c == '"') {
      out.put("\"\"", 2);
    } else if (c == '\\') {
      // The backslash starts an octal escape below, so one in the text is doubled to stay
      // distinct.
      out.put("\\\\", 2);
    } else if (c < 0x20 || (c >= 0x7F && c <= 0xA0)) {
      // Three octal digits, from the top two bits and then three bits each: a newline (10) becomes
      // \012 and 0xA0 becomes \240. A raw newline would break the record in two.
      out.put('\\');
      out.put(static_cast<char>('0' + (c >> 6)));
      out.put(static_cast<char>('0' + ((c >> 3) & 7)));
      out.put(static_cast<char>('0' + (c & 7)));
    } else {
      out.put(static_cast<char>(c));
    }
  }
  out.put('"');
}

void writeMidiCsv(MidiFile& file, int format, TextOut& out) {
  const int tracks = file.getNumTracks();
  out.put("0, 0, Header, ");
  out.number(format);
  out.put(", ", 2);
  out.number(tracks);
  out.put(", ", 2);
  // The division's 16 bits as a signed number: negative for SMPTE timing.
  out.number(static_cast<std::int16_t>(file.getDivision() & 0xFFFF));
  out.put('\n');
  for (int t = 0; t < tracks; ++t) {
    // Tracks count from 1 in the records; 0 stands in the header and end-of-file lines.
    const int track = t + 1;
    recordStart(track, 0, out);
    out.put("Start_track\n");
    std::int64_t last = 0;
    for (_MFEvent& event : eventsOf(file, t)) {
      const EventView e = viewOf(event, event.time);
      // Noted before the check for the end event, so that End_track carries that event's tick.
      // Without one it takes the last event's tick, and an empty track ends at 0.
      last = e.tick;
      // The end event (0x2F) gets no record here, since the End_track line after the loop stands
      // for it; events behind it are left out.
      if (e.metaType() == 0x2F) break;
      recordStart(track, e.tick, out);
      eventRecord(e, out);
      out.put('\n');
    }
    recordStart(track, last, out);
    out.put("End_track\n");
  }
  out.put("0, 0, End_of_file\n");
}

}  // namespace tamblo::programs

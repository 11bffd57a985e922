/*
 * Turns CSV text into the bytes of a Standard MIDI File. midiFromCsv cuts the text into lines,
 * fieldsOf splits a line, a Record checks its fields, and readRecord acts on the type, with
 * eventOf encoding what happens inside a track. A Making carries the state from line to line: the
 * open track, its last time, its running status and its bytes, which join the output when
 * End_track makes their length known. Faults go to the problem list and reading goes on with the
 * next line.
 */
#include "MidiCsvReader.h"

#include <strings.h>
#include <climits>
#include <cstdint>
#include <cstring>

#include "MidiCsv.h"
#include "SmfBytes.h"

namespace tamblo::programs {

namespace {

// The newline is not among them, as midiFromCsv has already cut the text there. The carriage
// return is, so a CR LF line loses its CR with the trailing blanks.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A line's fields: blanks before a field skipped; a field that begins with a
// quote is a text up to its closing quote ("" a quote, \\ a backslash, \ and
// up to three octal digits a byte), then whatever follows up to the comma; an
// empty field at the end of the line counts as missing, unless quoted.
std::vector<std::string> fieldsOf(const char* at, const char* end) {
  // The result holds at least one field: a line with nothing in it gives one empty field.
  std::vector<std::string> fields;
  while (true) {
    while (at < end && blank(*at)) ++at;
    std::string field;
    // Remembered until the end of the field, as a quoted empty text and a missing field both leave
    // the string empty.
    const bool quotedQ = at < end && *at == '"';
    if (quotedQ) {
      ++at;
      // Inside the quotes a comma is part of the text. A text whose closing quote is missing runs
      // to the end of the line.
      while (at < end) {
        if (*at == '"') {
          ++at;
          if (at < end && *at == '"') {
            field += '"';
            ++at;
            continue;
          }
          break;
        }
        if (*at == '\\') {
          ++at;
          if (at < end && *at == '\\') {
            field += '\\';
            ++at;
            continue;
          }
          // \303 gives 3*64 + 0*8 + 3 = 195, the byte 0xC3. Three digits can reach \777 = 511,
          // which the mask cuts to 255. With no octal digit after the backslash the byte is 0.
          int value = 0;
          for (int digits = 0; digits < 3 && at < end && *at >= '0' && *at <= '7'; ++digits) {
            value = value * 8 + (*at++ - '0');
          }
          field += static_cast<char>(value & 0xFF);
          continue;
        }
        field += *at++;
      }
    }
    while (at < end && *at != ',') field += *at++;
    // "a,b," gives two fields, as the last pass finds nothing. In "a,,b" the empty middle field is
    // kept, so the fields after it keep their numbers.
    if (at == end) {
      if (!field.empty() || quotedQ || fields.empty()) fields.push_back(field);
      return fields;
    }
    fields.push_back(field);
    ++at;  // the comma
  }
}

// The number at the start of the text, as C's strtol reads it in decimal:
// blanks, a sign and digits, held at the limits of a long beyond them.
long numberOf(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && blank(text[at])) ++at;
  bool negativeQ = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negativeQ = text[at++] == '-';
  // The negative side reaches one further, as LONG_MIN is -LONG_MAX - 1.
  const unsigned long most =
      negativeQ ? static_cast<unsigned long>(LONG_MAX) + 1 : static_cast<unsigned long>(LONG_MAX);
  unsigned long value = 0;
  // Stops at the first character that is not a digit: "12abc" is 12 and "abc" is 0.
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    const unsigned long digit = static_cast<unsigned long>(text[at++] - '0');
    // Tested before the multiplication, so that value cannot wrap. With a 64-bit long,
    // 922337203685477580 followed by an 8 is above (most - 8) / 10 = 922337203685477579 and
    // becomes most, where further digits leave it.
    value = value > (most - digit) / 10 ? most : value * 10 + digit;
  }
  if (!negativeQ) return static_cast<long>(value);
  // The magnitude of LONG_MIN does not fit a long, so it is returned by name and not negated.
  return value == most ? LONG_MIN : -static_cast<long>(value);
}

// One line's record, read field by field; every fault is noted against the
// line.
class Record {
 public:
  Record(std::vector<std::string> fields, long line, std::string text,
         std::vector<CsvProblem>& problems)
      : fieldList(std::move(fields)),
        lineNumber(line),
        lineText(std::move(text)),
        problemList(problems) {}

  std::size_t count() const { return fieldList.size(); }
  // Fields count from 1, as in the messages. The index is not checked here, so has(n) must hold
  // first.
  const std::string& field(int n) const { return fieldList[static_cast<std::size_t>(n - 1)]; }
  bool has(int n) const { return static_cast<std::size_t>(n) <= fieldList.size(); }

  // Only notes the fault; the caller decides whether the record is still written.
  void problem(const std::string& what) { problemList.push_back({lineNumber, lineText, what}); }

  // Field n as a number within lo to hi (the nearest limit outside them);
  // false when it is missing or empty, and the record is to be left out.
  // The track (field 1) is kept to 32 bits first, as csvmidi keeps it.
  bool number(int n, const char* name, long lo, long hi, long& value) {
    if (!has(n)) {
      problem("Missing field " + std::to_string(n) + ".");
      return false;
    }
    if (field(n).empty()) {
      problem("Invalid field " + std::to_string(n) + ".");
      return false;
    }
    value = numberOf(field(n));
    // With a 64-bit long, 4294967297 becomes 1 here and passes the range check as track 1.
    if (n == 1) value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    if (value < lo || value > hi) {
      problem("Field " + std::to_string(n) + " (" + name + ") out of range.  Value (" +
              std::to_string(value) + ") outside limits of " + std::to_string(lo) + " to " +
              std::to_string(hi) + ".");
      // Still a success, so the record is kept: a note number of 300 is noted and written as 127.
      // The value is moved only after the message has quoted it.
      value = value < lo ? lo : hi;
    }
    return true;
  }

  // A length in field n and that many bytes after it.
  bool bytes(int n, std::vector<unsigned char>& out) {
    long length = 0;
    // The upper limit is 28 bits, the most that a variable-length quantity of four bytes holds.
    if (!number(n, "Length", 0, 0x0FFFFFFF, length)) return false;
    return dataBytes(n + 1, length, out);
  }

  // Appends the length and then the data. When it returns false, out may already hold a part of
  // them, so the caller has to drop the event, as readRecord does.
  bool dataBytes(int first, long length, std::vector<unsigned char>& out) {
    // Looking for the last field needed is enough. With first 5 and length 3, fields 5 to 7 are
    // needed, and a record of 6 fields is reported as missing field 7. A length of 0 needs no
    // field.
    if (!has(first + static_cast<int>(length) - 1) && length > 0) {
      problem("Missing field " + std::to_string(static_cast<long>(count()) + 1) + ".");
      return false;
    }
    appendVlq(out, static_cast<std::uint32_t>(length));
    for (long i = 0; i < length; ++i) {
      const int n = first + static_cast<int>(i);
      if (field(n).empty()) {
        problem("Invalid field " + std::to_string(n) + ".");
        return false;
      }
      long value = numberOf(field(n));
      if (value < 0 || value > 255) {
        problem("Sysex data byte out of range.  Value (" + std::to_string(value) +
                ") outside limits of 0 to 255.");
        value = value < 0 ? 0 : 255;
      }
      out.push_back(static_cast<unsigned char>(value));
    }
    return true;
  }

 private:
  std::vector<std::string> fieldList;
  long lineNumber;
  std::string lineText;
  std::vector<CsvProblem>& problemList;
};

// Letter case does not count, so "note_on_c" matches "Note_on_c".
bool named(const std::string& type, const char* name) {
  return strcasecmp(type.c_str(), name) == 0;
}

// A meta event of fixed values: field 4 on, each 0 to 255 unless the names
// say otherwise.
bool fixedMeta(Record& r, int type, const char* const* names, int count,
               std::vector<unsigned char>& event) {
  // Gathered apart, so that event is set only when every field could be read. A Time_signature of
  // 6, 3, 24, 8 gives FF 58 04 06 03 18 08.
  std::vector<unsigned char> values;
  for (int i = 0; i < count; ++i) {
    long value = 0;
    if (!r.number(4 + i, names[i], 0, 255, value)) return false;
    values.push_back(static_cast<unsigned char>(value));
  }
  // The length is a single byte, which holds for the counts passed here: 1, 4 and 5.
  event = {0xFF, static_cast<unsigned char>(type), static_cast<unsigned char>(count)};
  event.insert(event.end(), values.begin(), values.end());
  return true;
}

// The bytes of one event record (after its delta), false when it is left out.
// Running status is the caller's.
bool eventOf(Record& r, const std::string& type, std::vector<unsigned char>& event) {
  // The two tables are tried before the single names further down. Wherever this function returns
  // false the problem has been noted already, so the caller adds none.
  for (const MidiCsvChannelType& channel : kMidiCsvChannelTypes) {
    if (!named(type, channel.name)) continue;
    long number = 0;
    if (!r.number(4, "Channel", 0, 15, number)) return false;
    // The channel fills the low four bits: command 0xE0 on channel 3 gives 0xE3.
    event = {static_cast<unsigned char>(channel.command | number)};
    if (channel.command == 0xE0) {
      if (!r.number(5, "Value", 0, 16383, number)) return false;
      // A 14-bit value as two 7-bit halves, the low one first: 8192 becomes 0x00 0x40.
      event.push_back(static_cast<unsigned char>(number & 0x7F));
      event.push_back(static_cast<unsigned char>(number >> 7));
      return true;
    }
    if (channel.values == 2) {
      if (!r.number(5, "Note number", 0, 127, number)) return false;
      event.push_back(static_cast<unsigned char>(number));
    }
    // Field 4 is the channel, so the last data byte is in field 5 for one value and in field 6 for
    // two.
    if (!r.number(4 + channel.values, "Value", 0, 127, number)) return false;
    event.push_back(static_cast<unsigned char>(number));
    return true;
  }
  for (const MidiCsvTextType& text : kMidiCsvTextTypes) {
    if (!named(type, text.name)) continue;
    std::string words;
    if (!r.has(4)) {
      // A missing text does not leave the record out: it is noted, and the event is written with
      // length 0.
      r.problem("Missing field 4..");
    } else {
      words = r.field(4);
    }
    event = {0xFF, static_cast<unsigned char>(text.type)};
    appendVlq(event, static_cast<std::uint32_t>(words.size()));
    event.insert(event.end(), words.begin(), words.end());
    return true;
  }
  long number = 0;
  if (named(type, "Sequence_number")) {
    if (!r.number(4, "Sequence number", 0, 65535, number)) return false;
    // High byte first: 300 is written as 01 2C.
    event = {0xFF, 0x00, 0x02, static_cast<unsigned char>(number >> 8),
             static_cast<unsigned char>(number)};
    return true;
  }
  if (named(type, "Tempo")) {
    if (!r.number(4, "Value", 0, 0xFFFFFF, number)) return false;
    // Three bytes, the high one first: 500000 is 0x07A120 and is written as 07 A1 20.
    event = {0xFF,
             0x51,
             0x03,
             static_cast<unsigned char>(number >> 16),
             static_cast<unsigned char>(number >> 8),
             static_cast<unsigned char>(number)};
    return true;
  }
  static const char* const kNumber[] = {"Number"};
  if (named(type, "MIDI_port")) return fixedMeta(r, 0x21, kNumber, 1, event);
  if (named(type, "Channel_prefix")) return fixedMeta(r, 0x20, kNumber, 1, event);
  if (named(type, "Time_signature")) {
    static const char* const kNames[] = {"Numerator", "Denominator", "Click", "NotesPerQuarter"};
    return fixedMeta(r, 0x58, kNames, 4, event);
  }
  if (named(type, "SMPTE_offset")) {
    static const char* const kNames[] = {"Hour", "Minute", "Second", "Frame", "FrameFraction"};
    return fixedMeta(r, 0x54, kNames, 5, event);
  }
  if (named(type, "Key_signature")) {
    if (!r.number(4, "Key", -7, 7, number)) return false;
    std::string mode;
    if (!r.has(5)) {
      r.problem("Missing field 5.");
    } else {
      mode = r.field(5);
    }
    // Whatever is not "minor" is written as major, with a problem noted unless it is "major". A
    // missing field 5 therefore gets two notes, and the record is kept.
    const bool minorQ = strcasecmp(mode.c_str(), "minor") == 0;
    if (!minorQ && strcasecmp(mode.c_str(), "major") != 0) {
      r.problem("Field 5 has invalid major/minor indicator \"" + mode + "\".");
    }
    // The key is a signed byte: -3 is written as 0xFD.
    event = {0xFF, 0x59, 0x02, static_cast<unsigned char>(number),
             static_cast<unsigned char>(minorQ ? 1 : 0)};
    return true;
  }
  if (named(type, "Sequencer_specific")) {
    event = {0xFF, 0x7F};
    return r.bytes(4, event);
  }
  if (named(type, "Unknown_meta_event")) {
    if (!r.number(4, "UnknownMetaType", 0, 255, number)) return false;
    long length = 0;
    if (!r.number(5, "UnknownMetaLength", 0, 0x0FFFFFFF, length)) return false;
    event = {0xFF, static_cast<unsigned char>(number)};
    // The type takes field 4 here, which moves the length to field 5 and the data to field 6, so
    // bytes() is not used.
    return r.dataBytes(6, length, event);
  }
  if (named(type, "System_exclusive") || named(type, "System_exclusive_packet")) {
    // The status byte stands before the length and is not counted in it.
    event = {static_cast<unsigned char>(named(type, "System_exclusive") ? 0xF0 : 0xF7)};
    return r.bytes(4, event);
  }
  r.problem("Unknown record type: \"" + type + "\".");
  return false;
}

// What is built while the lines are read.
struct Making {
  explicit Making(std::vector<unsigned char>& into) : bytes(into) {}
  // The caller's vector, added to in place, so it must outlive this object.
  std::vector<unsigned char>& bytes;
  bool headerQ = false;
  bool inTrackQ = false;
  long track = 0;
  long lastTime = 0;
  int runningStatus = 0;
  // The open track's events, held back because a chunk's length stands before its data. A track
  // that is never ended does not reach bytes.
  std::vector<unsigned char> trackBytes;
};

// Returns true at the End_of_file record (the records after it are read as
// well, as csvmidi reads them).
bool readRecord(Record& r, Making& m) {
  if (r.count() < 2) {
    r.problem("Missing absolute time (field 2).");
    return false;
  }
  if (r.count() < 3) {
    r.problem("Missing record type (field 3).");
    return false;
  }
  long track = 0, time = 0;
  // The results are not looked at: a missing or empty track or time is noted and counts as 0, and
  // the checks below judge the record by that.
  r.number(1, "Track", 0, 65535, track);
  r.number(2, "Time", 0, 0x7FFFFFFF, time);
  // fieldsOf keeps the blanks between an unquoted field and its comma, so they are taken off here
  // for the name to match.
  std::string type = r.field(3);
  while (!type.empty() && blank(type.back())) type.pop_back();
  if (named(type, "Header")) {
    if (m.headerQ) {
      r.problem("Duplicate header record.");
      return false;
    }
    long format = 0, tracks = 0, division = 0;
    if (!r.number(4, "Format", 0, 2, format) ||
        !r.number(5, "Number of tracks", 0, 65535, tracks) ||
        !r.number(6, "Pulses per quarter note", 0, 65535, division)) {
      return false;
    }
    m.headerQ = true;
    // The chunk name, a length of 6 and three 16-bit values, high byte first: a division of 480 is
    // written as 01 E0. The number of tracks is the record's own, not a count of Start_track
    // records.
    const unsigned char header[] = {'M',
                                    'T',
                                    'h',
                                    'd',
                                    0,
                                    0,
                                    0,
                                    6,
                                    static_cast<unsigned char>(format >> 8),
                                    static_cast<unsigned char>(format),
                                    static_cast<unsigned char>(tracks >> 8),
                                    static_cast<unsigned char>(tracks),
                                    static_cast<unsigned char>(division >> 8),
                                    static_cast<unsigned char>(division)};
    m.bytes.insert(m.bytes.end(), header, header + sizeof header);
    return false;
  }
  if (named(type, "Start_track")) {
    if (m.inTrackQ) {
      r.problem("Previous track end missing.");
      return false;
    }
    m.inTrackQ = true;
    m.track = track;
    // Each track has its own delta times and running status, so nothing may carry over from the
    // one before.
    m.lastTime = 0;
    m.runningStatus = 0;
    m.trackBytes.clear();
    return false;
  }
  if (named(type, "End_of_file")) {
    if (m.inTrackQ) {
      r.problem("Last track end missing.");
      return false;
    }
    return true;
  }
  // Header, Start_track and End_of_file have returned by now. What is left needs an open track,
  // the same track number and a time that does not go back.
  if (!m.inTrackQ) {
    r.problem("Event not within track.");
    return false;
  }
  if (track != m.track) {
    r.problem("Incorrect track number in event.");
    return false;
  }
  // Equal times pass and give a delta of 0. This check also keeps the subtractions below from
  // going negative.
  if (time < m.lastTime) {
    r.problem("Events out of order; this event is before the previous..");
    return false;
  }
  if (named(type, "End_track")) {
    // An end at 480 after a last event at 384 gets a delta of 96.
    appendVlq(m.trackBytes, static_cast<std::uint32_t>(time - m.lastTime));
    m.trackBytes.insert(m.trackBytes.end(), {0xFF, 0x2F, 0x00});
    const unsigned char chunk[] = {'M', 'T', 'r', 'k'};
    m.bytes.insert(m.bytes.end(), chunk, chunk + 4);
    appendBigEndian32(m.bytes, static_cast<std::uint32_t>(m.trackBytes.size()));
    m.bytes.insert(m.bytes.end(), m.trackBytes.begin(), m.trackBytes.end());
    m.inTrackQ = false;
    return false;
  }
  std::vector<unsigned char> event;
  if (!eventOf(r, type, event)) return false;
  // Added only once the event is known to be kept, and lastTime moves with it. If a record at 96
  // is left out between events at 0 and 192, the later one gets a delta of 192.
  appendVlq(m.trackBytes, static_cast<std::uint32_t>(time - m.lastTime));
  m.lastTime = time;
  const int status = event[0];
  const bool channelQ = status >= 0x80 && status < 0xF0;
  // After 90 3C 40, a second message with status 90 is written without its first byte.
  const std::size_t from = channelQ && status == m.runningStatus ? 1 : 0;
  m.trackBytes.insert(m.trackBytes.end(), event.begin() + static_cast<long>(from), event.end());
  // Meta and system exclusive events cancel running status, so the next channel message is written
  // in full.
  m.runningStatus = channelQ ? status : 0;
  return false;
}

}  // namespace

bool midiFromCsv(const char* text, std::size_t size, std::vector<unsigned char>& bytes,
                 std::vector<CsvProblem>& problems) {
  // The bytes start afresh, but problems is only added to, so entries already in it stay.
  bytes.clear();
  Making making(bytes);
  const char* const end = text + size;
  long line = 0;
  bool endQ = false;
  for (const char* at = text; at < end;) {
    const char* lineEnd =
        static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    if (lineEnd == nullptr) lineEnd = end;
    // Comment lines and lines of blanks are counted too, so the number is the line's place in the
    // text.
    ++line;
    const char* first = at;
    const char* last = lineEnd;
    at = lineEnd < end ? lineEnd + 1 : end;
    // An empty line ends the text, as in csvmidi; a line of blanks does not.
    if (last == first || (last == first + 1 && *first == '\r')) break;
    while (last > first && blank(last[-1])) --last;
    const char* lead = first;
    while (lead < last && blank(*lead)) ++lead;
    if (lead == last || *lead == '#' || *lead == ';') continue;
    // Taken from first, not lead, so a problem shows the line with its leading blanks.
    Record record(fieldsOf(first, last), line, std::string(first, last), problems);
    if (readRecord(record, making)) endQ = true;
  }
  // The bytes built so far are left in place even when the result is false.
  if (!endQ) problems.push_back({0, std::string(), "Missing End_of_file record."});
  return endQ;
}

}  // namespace tamblo::programs

/*
 * Decodes the parts of an event that need more than a look at one byte: text, tempo, and the names
 * of programs, meta events and keys. Text passes from payloadText to decodedText, which keeps
 * valid UTF-8 and converts anything else byte by byte. The functions keep no state, and odd input
 * gets a fallback such as 0 or "unknown" instead of an error.
 */
#include "EventView.h"

#include "ConsoleHelpers.h"

namespace tamblo::programs {

std::string payloadText(const EventView& e) {
  return e.payload ? decodedText(e.payload, static_cast<std::size_t>(e.payloadSize))
                   : std::string();
}

namespace {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF).
bool wellFormedUtf8(const unsigned char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count;) {
    const unsigned char c = bytes[i];
    std::size_t more = 0;
    unsigned long code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // i is below count here, so the unsigned subtraction cannot wrap; the check keeps the loop
    // below inside the bytes.
    if (more > count - i - 1) return false;  // cut short
    for (std::size_t k = 1; k <= more; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: c3 a9 gives 3 << 6 | 0x29, which is 0xE9.
      code = code << 6 | (bytes[i + k] & 0x3F);
    }
    // Two-byte forms need no check, as a lead of 0xC2 already gives at least 0x80. Of the longer
    // ones, e0 80 80 comes to 0 and is overlong, and ed a0 80 comes to 0xD800, a surrogate.
    if ((more == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (more == 3 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    i += more + 1;
  }
  return true;
}

}  // namespace

std::string decodedText(const unsigned char* bytes, std::size_t count) {
  // All or nothing: a single malformed byte makes the whole text be read as Latin-1.
  if (wellFormedUtf8(bytes, count)) return std::string(reinterpret_cast<const char*>(bytes), count);
  std::string out;
  // The most it can take, since a Latin-1 byte becomes at most two bytes.
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char c = bytes[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // A Latin-1 byte is its own code point, split into its upper two and lower six bits: e9
      // becomes c3 a9.
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string programName(int channel, int program) {
  if (channel != 9) return GeneralMidiName(program);
  switch (program) {
    case 0:
      return "Standard drum kit";
    case 8:
      return "Room drum kit";
    case 16:
      return "Power drum kit";
    case 24:
      return "Electronic drum kit";
    case 25:
      return "TR-808 drum kit";
    case 32:
      return "Jazz drum kit";
    case 40:
      return "Brush drum kit";
    case 48:
      return "Orchestra drum kit";
    case 56:
      return "Sound effects kit";
    default:
      return "Drum kit " + std::to_string(program);
  }
}

int tempoOf(const EventView& e) {
  // Callers take 0 as "no tempo", so one that divides by the result has to guard against it.
  if (e.metaType() != 0x51 || e.payloadSize < 3) return 0;
  // Three bytes, the highest first: 07 a1 20 is 458752 + 41216 + 32 = 500000.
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
  // Both tables run in fifths from seven flats to seven sharps, so sharps + 7 is the index: -3
  // picks entry 4, "Eb" for major and "C" for minor.
  static const char* const majors[] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                       "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
  static const char* const minors[] = {"Ab", "Eb", "Bb", "F",  "C",  "G",  "D", "A",
                                       "E",  "B",  "F#", "C#", "G#", "D#", "A#"};
  if (sharps < -7 || sharps > 7) return "unknown";
  return std::string(minorQ ? minors[sharps + 7] : majors[sharps + 7]) +
         (minorQ ? " minor" : " major");
}

}  // namespace tamblo::programs

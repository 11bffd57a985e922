/*
 * Puts one MIDI message into a line of words. messageText goes by the status byte: below 0xF0 its
 * high half picks the kind and its low half the channel, from 0xF0 on the whole byte picks the
 * kind. keyName and controllerName supply the names, and hexBytes shows the bytes of exclusive and
 * unlisted system messages. Nothing is kept between calls.
 */
#include "MessageText.h"

#include <cstdio>

namespace tamblo::programs {

std::string keyName(int key) {
  static const char* const kNames[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                       "F#", "G",  "G#", "A",  "A#", "B"};
  // Key 60 gives 60 % 12 = 0, "C", and 60 / 12 - 1 = 4, so "C4"; key 0 gives "C-1". The key must
  // not be negative, or the remainder would index before the table.
  return std::string(kNames[key % 12]) + std::to_string(key / 12 - 1);
}

const char* controllerName(int controller) {
  switch (controller) {
    case 0:
      return "bank select";
    case 1:
      return "modulation";
    case 2:
      return "breath";
    case 4:
      return "foot";
    case 5:
      return "portamento time";
    case 6:
      return "data entry";
    case 7:
      return "volume";
    case 8:
      return "balance";
    case 10:
      return "pan";
    case 11:
      return "expression";
    case 32:
      return "bank select LSB";
    case 38:
      return "data entry LSB";
    case 64:
      return "sustain";
    case 65:
      return "portamento";
    case 66:
      return "sostenuto";
    case 67:
      return "soft pedal";
    case 68:
      return "legato";
    case 71:
      return "resonance";
    case 72:
      return "release time";
    case 73:
      return "attack time";
    case 74:
      return "brightness";
    case 84:
      return "portamento control";
    case 91:
      return "reverb";
    case 93:
      return "chorus";
    case 96:
      return "data increment";
    case 97:
      return "data decrement";
    case 98:
      return "NRPN LSB";
    case 99:
      return "NRPN MSB";
    case 100:
      return "RPN LSB";
    case 101:
      return "RPN MSB";
    case 120:
      return "all sound off";
    case 121:
      return "reset all controllers";
    case 122:
      return "local control";
    case 123:
      return "all notes off";
    case 124:
      return "omni off";
    case 125:
      return "omni on";
    case 126:
      return "mono on";
    case 127:
      return "poly on";
    default:
      // Empty rather than null, so that messageText can make a std::string of the result without a
      // check.
      return "";
  }
}

std::string hexBytes(const unsigned char* bytes, size_t count, size_t most) {
  std::string text;
  // Room for a space, two digits and the terminator.
  char one[4];
  for (size_t i = 0; i < count && i < most; ++i) {
    std::snprintf(one, sizeof one, "%s%02X", i ? " " : "", bytes[i]);
    text += one;
  }
  // With most at 16, a message of 20 bytes shows sixteen and the dots, one of exactly 16 shows no
  // dots.
  if (count > most) text += " ...";
  return text;
}

std::string messageText(const unsigned char* bytes, size_t count) {
  if (count == 0) return "(nothing)";
  const int status = bytes[0];
  // Data bytes that are missing read as 0, so a message cut short still gives a line and nothing
  // beyond count is touched.
  const int data1 = count > 1 ? bytes[1] : 0;
  const int data2 = count > 2 ? bytes[2] : 0;
  char text[160];
  if (status < 0xF0) {
    const int channel = (status & 0x0F) + 1;
    switch (status & 0xF0) {
      case 0x80:
        std::snprintf(text, sizeof text, "ch %-2d  note-off          %-4s (%d)  velocity %d",
                      channel, keyName(data1).c_str(), data1, data2);
        break;
      case 0x90:
        std::snprintf(text, sizeof text, "ch %-2d  note-on           %-4s (%d)  velocity %d",
                      channel, keyName(data1).c_str(), data1, data2);
        break;
      case 0xA0:
        std::snprintf(text, sizeof text, "ch %-2d  key-pressure      %-4s (%d)  pressure %d",
                      channel, keyName(data1).c_str(), data1, data2);
        break;
      case 0xB0: {
        const std::string name = controllerName(data1);
        // The joined string is a temporary that lives until the whole call is done, so its c_str()
        // stays valid while snprintf reads it.
        std::snprintf(text, sizeof text, "ch %-2d  control %-3d%s  value %d", channel, data1,
                      name.empty() ? "" : (" (" + name + ")").c_str(), data2);
        break;
      }
      case 0xC0:
        std::snprintf(text, sizeof text, "ch %-2d  program %d", channel, data1);
        break;
      case 0xD0:
        std::snprintf(text, sizeof text, "ch %-2d  channel-pressure  %d", channel, data1);
        break;
      default:
        // The first data byte holds the low seven bits. Bytes 0 and 64 give 64 << 7 = 8192, less
        // 8192 is 0, the wheel at rest; 0 and 0 give -8192, 127 and 127 give 8191.
        std::snprintf(text, sizeof text, "ch %-2d  pitch-bend        %d", channel,
                      ((data2 << 7) | data1) - 8192);
    }
    return text;
  }
  switch (status) {
    case 0xF0:
      return "sysex " + std::to_string(count) + " bytes  " + hexBytes(bytes, count, 16);
    case 0xF1:
      // One data byte carries both numbers: 0x35 gives type 3 and value 5.
      std::snprintf(text, sizeof text, "mtc-quarter-frame  type %d  value %d", data1 >> 4,
                    data1 & 0x0F);
      return text;
    case 0xF2:
      // Low seven bits first here too: data bytes 10 and 1 give 128 + 10 = 138.
      return "song-position " + std::to_string((data2 << 7) | data1);
    case 0xF3:
      return "song-select " + std::to_string(data1);
    case 0xF6:
      return "tune-request";
    case 0xF8:
      return "clock";
    case 0xFA:
      return "start";
    case 0xFB:
      return "continue";
    case 0xFC:
      return "stop";
    case 0xFE:
      return "active-sensing";
    case 0xFF:
      return "reset";
    default:
      return "system " + hexBytes(bytes, count, 16);
  }
}

}  // namespace tamblo::programs

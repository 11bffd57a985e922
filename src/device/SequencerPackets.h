// Internal: the packets of the OSS sequencer device, their layouts, encoding
// and decoding, for both sides of the device seam: Sequencer_linux, which
// writes and reads them, and the library's own devices, which take and hand
// out the same bytes the kernel does.
//
//   MIDI byte       {5, byte, MIDI device, 0}            both directions
//   time mark       {2, tick & 0xFF, tick >> 8, tick >> 16}   10 ms ticks, input only
//   synth voice     {0x93, synth, command, channel, key, value, 0, 0}
//   synth common    {0x92, synth, command, channel, p1, 0, w & 0xFF, w >> 8}
//                   0xB0: p1 controller, w value; 0xC0, 0xD0: p1 the data byte, w 0;
//                   0xE0: p1 0, w the bend (second data byte * 128 + first)
//   timer event     {0x81, timer command, ...}           8 bytes; 4 starts the timer
// A first byte of 0x80 or above marks an 8-byte packet.
#ifndef TAMBLO_SEQUENCER_PACKETS_H
#define TAMBLO_SEQUENCER_PACKETS_H

#include <linux/soundcard.h>

#include <cstring>

namespace tamblo::detail::packets {

constexpr unsigned char kMidiByte = 5;
constexpr unsigned char kTimeMark = 2;
constexpr unsigned char kSynthVoice = 0x93;
constexpr unsigned char kSynthCommon = 0x92;
constexpr unsigned char kTimer = 0x81;
constexpr unsigned char kTimerStart = 4;
constexpr int kShortSize = 4;
constexpr int kLongSize = 8;
// A packet names its MIDI device or synthesizer in one byte: a device with
// more of either cannot be addressed.
constexpr int kAddressableDevices = 256;

static_assert(kMidiByte == SEQ_MIDIPUTC && kTimeMark == SEQ_WAIT);
static_assert(kSynthVoice == EV_CHN_VOICE && kSynthCommon == EV_CHN_COMMON);
static_assert(kTimer == EV_TIMING && kTimerStart == TMR_START);

constexpr int packetSize(unsigned char first) { return first >= 0x80 ? kLongSize : kShortSize; }

// ---- encoding ----

inline void encodeMidiByte(unsigned char* packet, unsigned char byte, unsigned char device) {
  packet[0] = kMidiByte;
  packet[1] = byte;
  packet[2] = device;
  packet[3] = 0;
}

// The tick is kept to its low 24 bits, as the kernel's is.
inline void encodeTimeMark(unsigned char* packet, long tick) {
  packet[0] = kTimeMark;
  packet[1] = static_cast<unsigned char>(tick & 0xFF);
  packet[2] = static_cast<unsigned char>((tick >> 8) & 0xFF);
  packet[3] = static_cast<unsigned char>((tick >> 16) & 0xFF);
}

// Note off, note on and key pressure (status 0x8n, 0x9n, 0xAn).
inline void encodeSynthVoice(unsigned char* packet, int synth, unsigned char status,
                             unsigned char key, unsigned char value) {
  std::memset(packet, 0, kLongSize);
  packet[0] = kSynthVoice;
  packet[1] = static_cast<unsigned char>(synth);
  packet[2] = status & 0xF0;
  packet[3] = status & 0x0F;
  packet[4] = key;
  packet[5] = value;
}

// Control change, program change, channel pressure and pitch bend (status
// 0xBn to 0xEn); false, and nothing written but the header, for any other.
inline bool encodeSynthCommon(unsigned char* packet, int synth, unsigned char status,
                              unsigned char first, unsigned char second) {
  std::memset(packet, 0, kLongSize);
  packet[0] = kSynthCommon;
  packet[1] = static_cast<unsigned char>(synth);
  packet[2] = status & 0xF0;
  packet[3] = status & 0x0F;
  switch (status & 0xF0) {
    case 0xB0:
      packet[4] = first;
      packet[6] = second;
      return true;
    case 0xC0:
    case 0xD0:
      packet[4] = first;
      return true;
    case 0xE0: {
      int bend = second * 128 + first;
      packet[6] = static_cast<unsigned char>(bend & 0xFF);
      packet[7] = static_cast<unsigned char>(bend >> 8);
      return true;
    }
    default:
      return false;
  }
}

// ---- decoding ----

struct MidiByte {
  unsigned char byte = 0;
  int device = -1;
};

inline bool decodeMidiByte(const unsigned char* packet, int size, MidiByte& decoded) {
  if (size != kShortSize || packet[0] != kMidiByte) return false;
  decoded.byte = packet[1];
  decoded.device = packet[2];
  return true;
}

inline bool decodeTimeMark(const unsigned char* packet, int size, long& tick) {
  if (size != kShortSize || packet[0] != kTimeMark) return false;
  tick = packet[1] | (packet[2] << 8) | (packet[3] << 16);
  return true;
}

// The channel message a synthesizer packet carries.
struct SynthMessage {
  int synth = -1;
  int count = 0;
  unsigned char bytes[3] = {};
};

inline bool decodeSynthMessage(const unsigned char* packet, int size, SynthMessage& decoded) {
  if (size != kLongSize || (packet[0] != kSynthVoice && packet[0] != kSynthCommon)) return false;
  unsigned char command = packet[2] & 0xF0;
  SynthMessage message;
  message.synth = packet[1];
  message.bytes[0] = static_cast<unsigned char>(command | (packet[3] & 0x0F));
  if (packet[0] == kSynthVoice) {
    if (command != 0x80 && command != 0x90 && command != 0xA0) return false;
    message.bytes[1] = packet[4];
    message.bytes[2] = packet[5];
    message.count = 3;
  } else if (command == 0xB0) {
    message.bytes[1] = packet[4];
    message.bytes[2] = packet[6];
    message.count = 3;
  } else if (command == 0xC0 || command == 0xD0) {
    message.bytes[1] = packet[4];
    message.count = 2;
  } else if (command == 0xE0) {
    int bend = packet[6] | (packet[7] << 8);
    message.bytes[1] = static_cast<unsigned char>(bend & 0x7F);
    message.bytes[2] = static_cast<unsigned char>((bend >> 7) & 0x7F);
    message.count = 3;
  } else {
    return false;
  }
  decoded = message;
  return true;
}

inline bool startsTheTimer(const unsigned char* packet, int size) {
  return size == kLongSize && packet[0] == kTimer && packet[1] == kTimerStart;
}

}  // namespace tamblo::detail::packets

#endif

// One table of cases for every sequencer device the library can stand on:
// compiled into the kernel's test and the ALSA device's (inside the machine
// of tests/vm) and into the virtual sequencer's, so that no device can drift
// away from what the kernel does.
//   output:  MIDI bytes the library sends to MIDI device 0, and the packets
//            that carry them (the kernel test checks the bytes that arrive)
//   packets: 8-byte synthesizer packets written straight to a device that
//            has no such synthesizer: taken whole, dropped silently
//   input:   events arriving from MIDI device 0 some time apart, and the
//            packets a read returns: a time mark before each event whose
//            10 ms tick differs from the last one, then one packet per byte
// Header-only: the kernel's test links the shared library alone. Also the
// reading of the packets a case makes, the same on every device.
#ifndef TAMBLO_TEST_DEVICE_CASES_H
#define TAMBLO_TEST_DEVICE_CASES_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HexText.h"
#include "Sequencer_linux.h"

namespace tamblo::test::device_cases {

using Bytes = std::vector<std::uint8_t>;

struct OutputCase {
  const char* what;
  Bytes sent;
  std::vector<Bytes> packets;
};

inline std::vector<Bytes> midiBytePackets(const Bytes& bytes, std::uint8_t device) {
  std::vector<Bytes> packets;
  for (std::uint8_t byte : bytes) packets.push_back({5, byte, device, 0});
  return packets;
}

inline const std::vector<OutputCase>& outputCases() {
  static const std::vector<OutputCase> cases = [] {
    std::vector<OutputCase> made = {
        {"note on", {0x90, 60, 100}, {}},
        {"real-time byte", {0xF8}, {}},
        {"program change", {0xC3, 5}, {}},
        {"controller and bend", {0xB0, 7, 99, 0xE0, 0, 64}, {}},
        {"system exclusive", {0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7}, {}},
    };
    for (OutputCase& c : made) c.packets = midiBytePackets(c.sent, 0);
    return made;
  }();
  return cases;
}

struct PacketWriteCase {
  const char* what;
  Bytes written;
  long accepted;  // what the write returns
};

// Synthesizer 7: no device here has it.
inline const std::vector<PacketWriteCase>& packetWriteCases() {
  static const std::vector<PacketWriteCase> cases = {
      {"voice packet", {0x93, 7, 0x90, 3, 60, 100, 0, 0}, 8},
      {"common packet", {0x92, 7, 0xE0, 2, 0, 0, 0x00, 0x20}, 8},
      {"two packets in one write",
       {0x93, 7, 0x80, 0, 60, 0, 0, 0, 0x92, 7, 0xC0, 0, 5, 0, 0, 0},
       16},
      {"the first half of a packet", {0x93, 7, 0x90, 3}, 0},
      {"a packet and a half", {0x92, 7, 0xB0, 0, 7, 0, 100, 0, 0x93, 7, 0x90, 0}, 8},
      {"a short packet and the start of a long one", {5, 0xF8, 9, 0, 0x93, 7}, 4},
  };
  return cases;
}

struct InputCase {
  const char* what;
  std::vector<Bytes> events;  // each arrives whole, this far after the one before
  int pauseMs;
};

inline const std::vector<InputCase>& inputCases() {
  static const std::vector<InputCase> cases = {
      {"notes apart", {{0x90, 60, 100}, {0x80, 60, 0}, {0xC1, 9}}, 120},
      {"system exclusive and a clock", {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {0xF8}}, 120},
  };
  return cases;
}

// Checks packets read for the case: returns an empty text when they are
// right, else what is wrong. Ticks are only known to grow: by at least one
// per pause, by at most a generous bound.
inline const char* checkInput(const InputCase& c, const std::vector<Bytes>& packets,
                              std::uint8_t device) {
  std::size_t at = 0;
  long lastTick = -1;
  for (const Bytes& event : c.events) {
    if (at >= packets.size() || packets[at].size() != 4 || packets[at][0] != 2) {
      return "no time mark before an event";
    }
    long tick = packets[at][1] | (packets[at][2] << 8) | (packets[at][3] << 16);
    if (lastTick >= 0 && (tick <= lastTick || tick > lastTick + 100 * c.pauseMs / 10)) {
      return "the time mark does not follow the pause";
    }
    lastTick = tick;
    ++at;
    for (std::uint8_t byte : event) {
      if (at >= packets.size() || packets[at] != Bytes{5, byte, device, 0}) {
        return "a MIDI byte packet is missing or wrong";
      }
      ++at;
    }
  }
  return at == packets.size() ? "" : "more packets than the events make";
}

// Everything the device queued for the library's descriptor within a
// generous limit, as 4-byte packets, until count have come.
inline std::vector<Bytes> readPackets(std::size_t count) {
  std::vector<Bytes> packets;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  unsigned char buffer[4 * 64];
  while (packets.size() < count && std::chrono::steady_clock::now() < limit) {
    int got = Sequencer_linux::rawread(buffer, 64);
    if (got <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    for (int i = 0; i + 4 <= got; i += 4) packets.emplace_back(buffer + i, buffer + i + 4);
  }
  return packets;
}

// Packets as text for a failure message: "[02 05 00 00][05 90 00 00]".
inline std::string packetsText(const std::vector<Bytes>& packets) {
  std::string text;
  for (const Bytes& packet : packets) text += "[" + hex(packet) + "]";
  return text;
}

// Plays every input case into MIDI device 0, an event at a time after the
// case's pause, with send(event bytes), and checks what the device reads.
template <class Send>
void checkInputCases(Send send) {
  for (const InputCase& c : inputCases()) {
    SCOPED_TRACE(c.what);
    std::size_t expected = 0;
    for (const Bytes& event : c.events) {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
      send(event);
      expected += 1 + event.size();
    }
    std::vector<Bytes> packets = readPackets(expected);
    EXPECT_STREQ(checkInput(c, packets, 0), "") << packetsText(packets);
  }
}

}  // namespace tamblo::test::device_cases

#endif

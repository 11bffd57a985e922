#include "ports/MidiInputParser.h"

namespace tamblo::detail {
namespace {

constexpr unsigned char kSysexStart = 0xF0;
constexpr unsigned char kSysexEnd = 0xF7;
constexpr unsigned char kTimingClock = 0xF8;
constexpr unsigned char kActiveSensing = 0xFE;
constexpr std::size_t kCollectorStart = 32;

int dataBytesOf(unsigned char command) {
  unsigned char kind = command & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

MidiInputParser::Fault faultOf(unsigned char command) {
  switch (command & 0xF0) {
    case 0xC0:
      return MidiInputParser::Fault::ProgramChangeInSysex;
    case 0xD0:
      return MidiInputParser::Fault::AftertouchInSysex;
    default:
      return MidiInputParser::Fault::OtherCommandInSysex;
  }
}

}  // namespace

MidiInputParser::MidiInputParser(int devices, Sink& sink)
    : sink(sink), state(devices > 0 ? static_cast<std::size_t>(devices) : 0) {
  // Most system exclusives are short; longer ones grow the collector once
  // and it keeps its storage from then on.
  for (Device& d : state) d.collector.reserve(kCollectorStart);
}

void MidiInputParser::feedPackets(const unsigned char* packets, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, packets += kPacketSize) {
    switch (packets[0]) {
      case packets::kTimeMark:
        timeMark();
        break;
      case packets::kMidiByte:
        feedByte(packets[2], packets[1]);
        break;
      default:
        break;  // other events, and whatever the sender puts inside a message
    }
  }
}

void MidiInputParser::timeMark() {
  if (originSet) return;
  origin = static_cast<std::uint32_t>(sink.now());
  originSet = true;
}

std::uint32_t MidiInputParser::stamp() { return static_cast<std::uint32_t>(sink.now()) - origin; }

void MidiInputParser::feedByte(int device, unsigned char byte) {
  if (device < 0 || device >= devices()) return;
  if (byte == kTimingClock || byte == kActiveSensing) return;
  Device& d = state[static_cast<std::size_t>(device)];
  if (byte >= 0x80) {
    statusByte(device, d, byte);
  } else {
    dataByte(device, d, byte);
  }
}

void MidiInputParser::statusByte(int device, Device& d, unsigned char byte) {
  if (byte == kSysexStart) {
    d.expected = d.left = -1;
    // A second start inside one system exclusive is dropped; the bytes
    // after it belong to the same message.
    if (!d.collector.empty()) return;
    d.collector.push_back(kSysexStart);
  } else if (byte == kSysexEnd) {
    if (d.expected >= 0) {
      // An end without a start completes nothing; a message that was half
      // received starts over under the same running status.
      d.left = d.expected;
      return;
    }
    d.left = 0;
    d.collector.push_back(kSysexEnd);
  } else if (byte > kSysexStart) {
    if (d.expected != -1) d.expected = d.left = 0;  // running status ends
  } else {
    if (d.expected < 0) {
      sink.fault(device, faultOf(byte));
      return;
    }
    d.expected = d.left = dataBytesOf(byte);
  }
  d.pending.time = stamp();
  d.stamped = true;
  if (byte != kSysexEnd) d.pending.data[0] = byte;
  d.pending.data[1] = d.pending.data[2] = d.pending.data[3] = 0;
  if (byte == kSysexEnd) complete(device, d);
}

void MidiInputParser::dataByte(int device, Device& d, unsigned char byte) {
  if (d.left == 0) return;
  // Under running status the message is stamped by its first data byte.
  if (!d.stamped) {
    d.pending.time = stamp();
    d.stamped = true;
  }
  if (d.expected < 0) {
    d.collector.push_back(byte);
    return;
  }
  d.pending.data[d.left == d.expected ? 1 : 2] = byte;
  if (--d.left == 0) {
    d.left = d.expected;
    complete(device, d);
  }
}

void MidiInputParser::complete(int device, Device& d) {
  if (d.expected < 0) {
    sink.sysex(device, d.pending, d.collector.data(), static_cast<int>(d.collector.size()));
    d.collector.clear();
    d.expected = d.left = 0;
  } else {
    sink.message(device, d.pending);
  }
  d.pending.time = 0;
  d.stamped = false;
}

}  // namespace tamblo::detail

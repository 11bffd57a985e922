#include "input/MidiInputParser.h"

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

void setBytes(MidiMessage& message, std::uint32_t bytes) {
  for (int i = 0; i < 4; ++i) message.data[i] = static_cast<unsigned char>(bytes >> (8 * i));
}

MidiMessage messageOf(std::uint32_t time, std::uint32_t bytes) {
  MidiMessage message;
  message.time = time;
  setBytes(message, bytes);
  return message;
}

}  // namespace

MidiInputParser::MidiInputParser(int devices, Sink& sink)
    : sink(sink), state(devices > 0 ? static_cast<std::size_t>(devices) : 0) {
  // Most system exclusives are short; longer ones grow the collector once
  // and it keeps its storage from then on.
  for (Device& d : state) d.collector.reserve(kCollectorStart);
}

void MidiInputParser::timeMark() {
  if (originSetQ) return;
  origin = clock();
  originSetQ = true;
}

std::uint32_t MidiInputParser::clock() {
  return feedTimeQ ? feedTime : static_cast<std::uint32_t>(sink.now());
}

std::uint32_t MidiInputParser::stamp() { return clock() - origin; }

// A data byte of a channel message (the device expects data bytes).
void MidiInputParser::channelData(int device, Device& d, unsigned char byte) {
  // Under running status the message is stamped by its first data byte.
  if (!d.stampedQ) {
    d.time = stamp();
    d.stampedQ = true;
  }
  // The first data byte of a message also clears the second of the one
  // before, under running status.
  if (d.left == d.expected) {
    d.bytes = (d.bytes & 0xFF) | std::uint32_t{byte} << 8;
  } else {
    d.bytes |= std::uint32_t{byte} << 16;
  }
  if (--d.left == 0) {
    d.left = d.expected;
    complete(device, d);
  }
}

// A channel command outside a system exclusive.
void MidiInputParser::channelCommand(Device& d, unsigned char byte) {
  d.expected = d.left = dataBytesOf(byte);
  d.time = stamp();
  d.stampedQ = true;
  d.bytes = byte;
}

// Every other byte: system bytes, data bytes that have no message to go in
// or belong to a system exclusive, and channel commands inside one.
void MidiInputParser::otherByte(int device, Device& d, unsigned char byte) {
  if (byte < 0x80) {
    if (d.expected == 0) return;  // no command to take data bytes
    if (!d.stampedQ) {
      d.time = stamp();
      d.stampedQ = true;
    }
    d.collector.push_back(byte);
    return;
  }
  if (byte == kTimingClock || byte == kActiveSensing) return;
  if (byte < kSysexStart) {
    flush();
    sink.fault(device, faultOf(byte));
    return;
  }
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
  } else if (d.expected != -1) {
    d.expected = d.left = 0;  // running status ends
  }
  d.time = stamp();
  d.stampedQ = true;
  // The end of a system exclusive keeps the command byte it found.
  d.bytes = byte == kSysexEnd ? d.bytes & 0xFF : byte;
  if (byte == kSysexEnd) complete(device, d);
}

void MidiInputParser::complete(int device, Device& d) {
  if (d.expected < 0) {
    flush();
    sink.sysex(device, messageOf(d.time, d.bytes), d.collector.data(),
               static_cast<int>(d.collector.size()));
    d.collector.clear();
    d.expected = d.left = 0;
  } else {
    emit(device, d.time, d.bytes);
  }
  d.time = 0;
  d.stampedQ = false;
}

void MidiInputParser::emit(int device, std::uint32_t time, std::uint32_t bytes) {
  // Written in place, field by field: a whole message copied from a
  // temporary just made costs more than all the rest of the parsing.
  Received& received = batch[batched];
  received.message.time = time;
  setBytes(received.message, bytes);
  received.device = device;
  if (++batched == kBatch) flush();
}

bool MidiInputParser::wholeMessage(const unsigned char*& packets, const unsigned char* end,
                                   unsigned device, Device& d, unsigned char byte) {
  const bool command = byte >= 0x80;
  const int data = command ? dataBytesOf(byte) : d.expected;
  // Under running status only a message that is just beginning.
  if (!command && d.left != d.expected) return false;
  const int following = command ? data : data - 1;
  if (static_cast<std::size_t>(end - packets) <
      (static_cast<std::size_t>(following) + 1) * kPacketSize) {
    return false;
  }
  std::uint32_t bytes = command ? byte : (d.bytes & 0xFF) | std::uint32_t{byte} << 8;
  for (int k = 1; k <= following; ++k) {
    const unsigned char* next = packets + kPacketSize * static_cast<std::size_t>(k);
    if (next[0] != packets::kMidiByte || next[2] != device || next[1] >= 0x80) return false;
    bytes |= std::uint32_t{next[1]} << (8 * (k + (command ? 0 : 1)));
  }
  const std::uint32_t time = !command && d.stampedQ ? d.time : stamp();
  emit(static_cast<int>(device), time, bytes);
  d.expected = d.left = data;
  d.bytes = bytes;
  d.time = 0;
  d.stampedQ = false;
  packets += static_cast<std::size_t>(following) * kPacketSize;
  return true;
}

void MidiInputParser::flush() {
  if (batched > 0) sink.messages(batch, batched);
  batched = 0;
}

void MidiInputParser::feedPackets(const unsigned char* packets, std::size_t count, int time) {
  feedTime = static_cast<std::uint32_t>(time);
  feedTimeQ = true;
  feedPackets(packets, count);
  feedTimeQ = false;
}

void MidiInputParser::feedPackets(const unsigned char* packets, std::size_t count) {
  const unsigned known = static_cast<unsigned>(state.size());
  const unsigned char* const end = packets + count * kPacketSize;
  for (; packets != end; packets += kPacketSize) {
    if (packets[0] != packets::kMidiByte) {
      // Other events, and whatever the sender puts inside a message, are
      // skipped.
      if (packets[0] == packets::kTimeMark) timeMark();
      continue;
    }
    const unsigned device = packets[2];
    const unsigned char byte = packets[1];
    if (device >= known) continue;
    Device& d = state[device];
    // Channel messages, nearly all of what a flood brings, go the short way,
    // and a message whose bytes all came in a row the shortest.
    if (byte < 0x80 && d.expected > 0) {
      if (wholeMessage(packets, end, device, d, byte)) continue;
      channelData(static_cast<int>(device), d, byte);
    } else if (byte >= 0x80 && byte < kSysexStart && d.expected >= 0) {
      if (wholeMessage(packets, end, device, d, byte)) continue;
      channelCommand(d, byte);
    } else {
      otherByte(static_cast<int>(device), d, byte);
    }
  }
  flush();
}

}  // namespace tamblo::detail

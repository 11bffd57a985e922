#include "input/MidiInputParser.h"

#include <algorithm>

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

// A status byte that ends a system exclusive unfinished: a channel command
// or a system common byte. Real-time bytes may come anywhere, and a second
// start is dropped.
bool endsUnfinished(unsigned char status) { return status < kSysexEnd && status != kSysexStart; }

// Grows by doubling, as a vector does, but never past limit.
void appendWithin(std::vector<unsigned char>& bytes, unsigned char byte, std::size_t limit) {
  if (bytes.size() == bytes.capacity()) bytes.reserve(std::min(2 * bytes.capacity() + 1, limit));
  bytes.push_back(byte);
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
    collect(device, d, byte);
    return;
  }
  if (byte == kTimingClock || byte == kActiveSensing) return;
  if (d.expected < 0 && endsUnfinished(byte)) dropSysex(device, d, Drop::Unfinished);
  if (byte < kSysexStart) {
    channelCommand(d, byte);
    return;
  }
  if (byte == kSysexStart) {
    // A second start inside one system exclusive is dropped; the bytes
    // after it belong to the same message.
    if (d.expected < 0) return;
    d.expected = d.left = -1;
    d.collector.push_back(kSysexStart);
  } else if (byte == kSysexEnd) {
    if (d.expected >= 0) {
      // An end without a start completes nothing; a message that was half
      // received starts over under the same running status.
      d.left = d.expected;
      return;
    }
    if (d.tooLongQ) {
      // Dropped already: its end only returns the device to idle.
      leaveSysex(d);
      return;
    }
    if (d.collector.size() + 1 > static_cast<std::size_t>(sysexLimit)) {
      // The limit was lowered under it.
      dropSysex(device, d, Drop::TooLong);
      leaveSysex(d);
      return;
    }
    d.left = 0;
    appendWithin(d.collector, kSysexEnd, static_cast<std::size_t>(sysexLimit));
  } else if (d.expected != -1) {
    d.expected = d.left = 0;  // running status ends
  }
  d.time = stamp();
  d.stampedQ = true;
  // The end of a system exclusive keeps the command byte it found.
  d.bytes = byte == kSysexEnd ? d.bytes & 0xFF : byte;
  if (byte == kSysexEnd) complete(device, d);
}

// A data byte of a system exclusive, kept while the whole message, with its
// 0xF7 still to come, stays within the limit.
void MidiInputParser::collect(int device, Device& d, unsigned char byte) {
  if (d.tooLongQ) return;
  const auto limit = static_cast<std::size_t>(sysexLimit);
  std::vector<unsigned char>& bytes = d.collector;
  if (bytes.size() + 2 > limit) {
    dropSysex(device, d, Drop::TooLong);
    return;
  }
  appendWithin(bytes, byte, limit);
}

void MidiInputParser::leaveSysex(Device& d) {
  d.collector.clear();
  d.tooLongQ = false;
  d.expected = d.left = 0;
  d.time = 0;
  d.stampedQ = false;
}

// A system exclusive that is not to be delivered. One too long stays under
// way, skipping its bytes up to its end; an unfinished one leaves the device
// idle. A message dropped for its length is reported once.
void MidiInputParser::dropSysex(int device, Device& d, Drop why) {
  const bool reportedQ = d.tooLongQ;
  if (why == Drop::TooLong) {
    d.collector.clear();
    d.tooLongQ = true;
  } else {
    leaveSysex(d);
  }
  if (reportedQ) return;
  flush();
  sink.dropped(device, why);
}

void MidiInputParser::setSysexLimit(int bytes) { sysexLimit = bytes < 2 ? 2 : bytes; }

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

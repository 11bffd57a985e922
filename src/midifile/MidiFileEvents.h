// Internal: how the bytes of one MIDI file event are read, shared by the
// whole-file reader (over a bounded cursor in memory) and the public
// event-by-event operations (over a FileIO stream). A Source gives bytes
// (next, readInto, skipPast, ended); a Sink collects the event (clear, push,
// payload).
#ifndef TAMBLO_MIDI_FILE_EVENTS_H
#define TAMBLO_MIDI_FILE_EVENTS_H

#include <cstddef>
#include <cstdint>

#include "Diagnostic.h"

namespace tamblo::detail {

constexpr unsigned char kSystemExclusive = 0xF0;
constexpr unsigned char kEscape = 0xF7;
constexpr unsigned char kMeta = 0xFF;
constexpr unsigned char kEndOfTrack = 0x2F;

// Decodes a variable-length quantity held in up to five bytes; bits beyond 32
// are lost. A fifth byte that announces a sixth is fatal.
inline std::uint32_t unpackVlv(const unsigned char (&bytes)[5]) {
  if (bytes[4] & 0x80) {
    Diagnostic::fatal(Diagnostic::Out, "Error: VLV value was too long");
  }
  int length = 1;
  while (length < 5 && (bytes[length - 1] & 0x80)) ++length;
  std::uint32_t value = 0;
  for (int i = 0; i < length; ++i) value = (value << 7) | (bytes[i] & 0x7F);
  return value;
}

// Reads a variable-length quantity of at most five bytes, handing each byte
// actually read to onByte. A missing byte counts as zero and so ends it.
template <class Source, class OnByte>
std::uint32_t readVlv(Source& source, OnByte&& onByte) {
  unsigned char bytes[5] = {0, 0, 0, 0, 0};
  int count = 0;
  do {
    if (source.next(bytes[count])) onByte(bytes[count]);
    ++count;
  } while (count < 5 && (bytes[count - 1] & 0x80));
  return unpackVlv(bytes);
}

template <class Source>
std::uint32_t readVlv(Source& source) {
  return readVlv(source, [](unsigned char) {});
}

// Data bytes that follow each channel status when it is given in full.
inline int channelDataBytes(unsigned char status) {
  switch (status >> 4) {
    case 0xC:
    case 0xD:
      return 1;
    default:
      return 2;
  }
}

template <class Source, class Sink>
void pushNext(Source& source, Sink& sink) {
  unsigned char byte;
  if (source.next(byte)) sink.push(byte);
}

template <class Source>
void skipBytes(Source& source, std::uint32_t count) {
  unsigned char scratch[4096];
  while (count > 0) {
    std::size_t wanted = count < sizeof scratch ? count : sizeof scratch;
    std::size_t got = source.readInto(scratch, wanted);
    if (got < wanted) return;
    count -= static_cast<std::uint32_t>(got);
  }
}

// The bytes of system messages: exclusive and escape events are dropped,
// a meta event keeps its type, length and data.
template <class Source, class Sink>
void readSystemEvent(Source& source, Sink& sink, unsigned char command, bool running,
                     unsigned char firstByte) {
  if (command == kSystemExclusive) {
    source.skipPast(kEscape);
  } else if (command == kEscape) {
    // F7, a length, then that many bytes (a packet of system exclusive or
    // any other bytes). A data byte under running escape status is itself
    // a one-byte length.
    skipBytes(source, running ? firstByte : readVlv(source));
  } else if (command == kMeta) {
    if (!running) pushNext(source, sink);
    std::uint32_t length = readVlv(source, [&sink](unsigned char byte) { sink.push(byte); });
    sink.payload(source, length);
  }
}

// Reads the bytes of one event (after its delta time) with running status:
// the last status byte read, of any kind, stands in for a missing one.
template <class Source, class Sink>
void readEvent(Source& source, Sink& sink, unsigned char& runningCommand) {
  sink.clear();
  unsigned char byte;
  if (!source.next(byte)) return;
  const bool running = byte < 0x80;
  if (!running) {
    runningCommand = byte;
  } else if (runningCommand == 0) {
    Diagnostic::fatal(Diagnostic::Out, "Error: running command with no previous command");
  }
  sink.push(runningCommand);
  if (running) sink.push(byte);

  switch (runningCommand >> 4) {
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB:
    case 0xC:
    case 0xD:
    case 0xE:
      for (int i = running ? 1 : 0; i < channelDataBytes(runningCommand); ++i) {
        pushNext(source, sink);
      }
      break;
    case 0xF:
      readSystemEvent(source, sink, runningCommand, running, byte);
      break;
    default:
      Diagnostic::warning(Diagnostic::Out, "Error reading midifile");
      Diagnostic::fatalParts(Diagnostic::Out, "Command byte was ", int(runningCommand));
  }
}

}  // namespace tamblo::detail

#endif

// Internal: how the bytes of one MIDI file event are read, in one place: the
// general decoder, shared by the whole-file reader (over a bounded cursor in
// memory) and the public event-by-event operations (over a FileIO stream); the
// fast decoder of the common channel event beside it; and the decoder of the
// complete reading, which keeps every kind of event. A Source gives bytes
// (next, readInto, skipPast, ended); a Sink collects the event (clear, push,
// payload).
#ifndef TAMBLO_MIDI_FILE_EVENTS_H
#define TAMBLO_MIDI_FILE_EVENTS_H

#include <cstddef>
#include <cstdint>

#include "Diagnostic.h"
#include "midifile/MidiFileCursor.h"
#include "midifile/WholeFileLayout.h"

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

// The common event, a channel message with a delta of at most four bytes,
// read straight from the buffer when enough bytes are left that none can be
// missing; false (nothing consumed) for anything else, which the general
// decoder then takes. Inlined into the reading loops: called once per event,
// it is most of the work.
[[gnu::always_inline]] inline bool readChannelEvent(MidiFileCursor& in,
                                                    unsigned char& runningCommand,
                                                    std::uint32_t& delta, unsigned char (&bytes)[3],
                                                    int& count) {
  if (in.remaining() < 8) return false;
  const unsigned char* p = in.here();
  std::uint32_t value = 0;
  std::size_t at = 0;
  for (;;) {
    const unsigned char byte = p[at++];
    value = (value << 7) | (byte & 0x7F);
    if (byte < 0x80) break;
    if (at == 4) return false;
  }
  unsigned char status = p[at];
  if (status >= 0x80) {
    if (status >= 0xF0) return false;
    ++at;
  } else {
    status = runningCommand;
    if (status < 0x80 || status >= 0xF0) return false;
  }
  count = 1 + channelDataBytes(status);
  bytes[0] = status;
  bytes[1] = p[at];
  bytes[2] = count == 3 ? p[at + 1] : 0;
  in.skip(at + static_cast<std::size_t>(count - 1));
  runningCommand = status;
  delta = value;
  return true;
}

// An event as the reader takes it from the buffer, in the default reading as
// in the complete one: the status byte and what follows it up to a meta
// event's type and length (at most eight bytes are kept), and where the data
// of a meta, system exclusive or escape event lies in the buffer. It is the
// general decoder's sink.
struct ParsedEvent {
  unsigned char bytes[8];
  int count = 0;
  const unsigned char* payloadStart = nullptr;
  std::size_t payloadSize = 0;

  void clear() {
    count = 0;
    payloadSize = 0;
  }
  void push(unsigned char byte) {
    if (count < static_cast<int>(sizeof bytes)) bytes[count++] = byte;
  }
  void payload(MidiFileCursor& source, std::uint32_t size) {
    payloadStart = source.take(size, payloadSize);
  }
};

// A variable-length quantity of the complete reading: up to five bytes (the
// standard's four and one more, as the default reading reads), held in 64
// bits so that nothing is lost, each byte handed to onByte. A missing byte
// ends it (the cursor is then ended); a fifth byte that announces a sixth is
// refused.
template <class OnByte>
std::uint64_t readWholeVlv(MidiFileCursor& in, OnByte&& onByte) {
  const std::size_t start = in.position();
  std::uint64_t value = 0;
  for (int count = 0; count < 5; ++count) {
    unsigned char byte;
    if (!in.next(byte)) return value;
    onByte(byte);
    value = (value << 7) | (byte & 0x7F);
    if (byte < 0x80) return value;
  }
  throw ReadProblem{start, "a variable-length number longer than five bytes"};
}

inline std::uint64_t readWholeVlv(MidiFileCursor& in) {
  return readWholeVlv(in, [](unsigned char) {});
}

// The data bytes of a system common message: a quarter frame (F1) and a
// song select (F3) have one, a song position (F2) two; the others none.
inline int systemDataBytes(unsigned char status) {
  switch (status) {
    case 0xF1:
    case 0xF3:
      return 1;
    case 0xF2:
      return 2;
    default:
      return 0;
  }
}

// The general decoder of the complete reading. Every event is kept as the
// file holds it, with running status expanded: a meta event as FF, its type,
// its length and its data; system exclusive (F0) and escape (F7) events as
// the status, the length and the data; a system common message with its
// data bytes, taken as a channel message's are, whatever they hold, so that
// what is written back reads the same. Running status is that of
// channel messages only, as players read it: a meta, system exclusive or
// system common event between two channel messages does not end it. A data
// byte before any channel message is refused.
inline void readWholeEvent(MidiFileCursor& in, ParsedEvent& event, unsigned char& runningChannel) {
  event.clear();
  unsigned char byte;
  if (!in.next(byte)) return;
  if (byte < 0x80) {
    if (runningChannel == 0) {
      throw ReadProblem{in.position() - 1, "a data byte with no status before it"};
    }
    event.push(runningChannel);
    event.push(byte);
    if (channelDataBytes(runningChannel) == 2) pushNext(in, event);
    return;
  }
  event.push(byte);
  if (byte < 0xF0) {
    runningChannel = byte;
    for (int i = 0; i < channelDataBytes(byte); ++i) pushNext(in, event);
    return;
  }
  if (byte != kMeta && byte != kSystemExclusive && byte != kEscape) {
    for (int i = 0; i < systemDataBytes(byte); ++i) pushNext(in, event);
    return;
  }
  if (byte == kMeta) pushNext(in, event);
  // The length in 64 bits, so that a length past 32 bits is not cut short.
  const std::uint64_t length =
      readWholeVlv(in, [&event](unsigned char lengthByte) { event.push(lengthByte); });
  event.payloadStart = in.take(static_cast<std::size_t>(length), event.payloadSize);
}

}  // namespace tamblo::detail

#endif

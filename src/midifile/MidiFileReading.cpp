// Reading a MIDI file into the model the default way, from its bytes (the
// public read calls, which choose the way, are MidiFileReadCalls.cpp's); the
// events of a track in either reading (the rest of the complete reading is
// WholeFileReader.cpp's); and the public event-by-event operations.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Diagnostic.h"
#include "FileIO.h"
#include "MidiFile.h"
#include "foundation/StandardStreams.h"
#include "midifile/EventRegion.h"
#include "midifile/FileBytes.h"
#include "midifile/MidiBytes.h"
#include "midifile/MidiFileCursor.h"
#include "midifile/MidiFileEvents.h"
#include "midifile/MidiFileTracks.h"
#include "midifile/WholeFileLayout.h"

using tamblo::Diagnostic;
using tamblo::detail::MidiFileCursor;
using tamblo::detail::Track;
namespace detail = tamblo::detail;

namespace {

using detail::kHeaderBytes;

// ---------------------------------------------------------------------------
// Sources and sinks of the general decoder (MidiFileEvents.h).

// Bytes from a FileIO stream, for the public event-by-event operations.
class StreamSource {
 public:
  explicit StreamSource(FileIO& input) : input(input) {}

  bool next(unsigned char& byte) {
    unsigned char value = 0;
    input.readBigEndian(value);
    if (input.fail()) return false;
    byte = value;
    return true;
  }
  std::size_t readInto(unsigned char* to, std::size_t count) {
    input.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(input.gcount());
  }
  void skipPast(unsigned char stop) {
    unsigned char byte = 0;
    while (next(byte) && byte != stop) {
    }
  }

 private:
  FileIO& input;
};

// Collects every byte of the event into the caller's array.
class ArraySink {
 public:
  explicit ArraySink(Array<unsigned char>& data) : data(data) {}

  void clear() {
    data.setSize(0);
    data.allowGrowth(1);
  }
  void push(unsigned char byte) { data.append(byte); }
  template <class Source>
  void payload(Source& source, std::uint32_t count) {
    unsigned char block[4096];
    while (count > 0) {
      const std::size_t wanted = std::min<std::size_t>(count, sizeof block);
      const std::size_t got = source.readInto(block, wanted);
      detail::appendBytes(data, block, got);
      if (got < wanted) return;
      count -= static_cast<std::uint32_t>(got);
    }
  }

 private:
  Array<unsigned char>& data;
};

// Each piece of a progress line goes out in one write, also where standard
// output is unbuffered.
void say(const char* piece, std::size_t size) {
  detail::standardOutput().write(piece, static_cast<std::streamsize>(size));
}

void say(const std::string& piece) { say(piece.data(), piece.size()); }

// A track's line begins, in a buffer of its own rather than a string, as a
// file may have tens of thousands of them.
void sayTrack(std::uint32_t number) {
  static const char kStart[] = "\nReading Track: ";
  char line[sizeof kStart + 10];
  std::memcpy(line, kStart, sizeof kStart - 1);
  const auto end = std::to_chars(line + sizeof kStart - 1, line + sizeof line, number).ptr;
  say(line, static_cast<std::size_t>(end - line));
}

// A text event's line: a tab and the text, in one write; a text too long for
// the line's own buffer takes a string.
void showText(const unsigned char* text, std::size_t size) {
  char line[256];
  if (size < sizeof line) {
    line[0] = '\t';
    std::memcpy(line + 1, text, size);
    say(line, size + 1);
    return;
  }
  std::string piece(1, '\t');
  piece.append(reinterpret_cast<const char*>(text), size);
  say(piece);
}

// ---------------------------------------------------------------------------
// The events of one track.

// A stored event of the default reading: channel messages and single
// system bytes, never more than three bytes. The complete reading adds the
// data of meta, system exclusive and escape events.
struct StoredEvent {
  std::uint32_t time;
  int size;
  unsigned char bytes[8];
  const unsigned char* payload = nullptr;
  std::size_t payloadSize = 0;
};

// Inlined into the reading loop, as is the fast decoder: called once per
// event, they are most of the work.
[[gnu::always_inline]] inline StoredEvent stored(const unsigned char* bytes, int count,
                                                 std::uint32_t time, unsigned char& markerCount) {
  StoredEvent event{time, std::min(count, 3), {bytes[0], 0, 0}};
  if (event.size > 1) event.bytes[1] = bytes[1];
  if (event.size > 2) event.bytes[2] = bytes[2];
  // Note-ons of keys 0 to 11 are markers: the key takes the status byte's
  // place, and the markers of key 2 are numbered through the velocity byte.
  if ((event.bytes[0] & 0xF0) == 0x90 && event.bytes[1] < 12) {
    event.bytes[0] = event.bytes[1];
    if (event.bytes[0] == 2) event.bytes[2] = markerCount++;
  }
  return event;
}

[[gnu::always_inline]] inline StoredEvent channelEvent(const unsigned char (&bytes)[3], int count,
                                                       std::uint32_t time) {
  return StoredEvent{time, count, {bytes[0], bytes[1], bytes[2]}};
}

// Reads one track's events the default way, handing each stored one to
// store; true when the track ended with its end-of-track event, false when
// the file ended first. With showTexts the text meta events are written out
// as they are met.
template <class Store>
bool readTrackEvents(MidiFileCursor& in, unsigned char& runningCommand, bool showTexts,
                     Store&& store) {
  std::uint32_t total = 0;  // deltas of unstored events count too
  unsigned char markerCount = 1;
  detail::ParsedEvent event;
  while (!in.atEnd()) {
    std::uint32_t delta;
    unsigned char bytes[3];
    int count;
    if (detail::readChannelEvent(in, runningCommand, delta, bytes, count)) {
      total += delta;
      store(stored(bytes, count, total, markerCount));
      continue;
    }
    total += detail::readVlv(in);
    detail::readEvent(in, event, runningCommand);
    if (in.ended()) return false;  // an incomplete event is not stored
    const unsigned char status = event.bytes[0];
    if (status == detail::kMeta) {
      const unsigned char type = event.bytes[1];
      if (showTexts && type >= 1 && type <= 4) showText(event.payloadStart, event.payloadSize);
      if (type == detail::kEndOfTrack) return true;
      continue;
    }
    if (status == detail::kSystemExclusive || status == detail::kEscape) continue;
    store(stored(event.bytes, event.count, total, markerCount));
  }
  return false;
}

// The same for the complete reading: every event is stored, the end of
// track too, so that its time is kept. What cannot be read is thrown as a
// ReadProblem, and so is a time past what an event's time holds.
template <class Store>
bool readWholeTrackEvents(MidiFileCursor& in, unsigned char& runningChannel, bool showTexts,
                          Store&& store) {
  std::uint64_t total = 0;
  detail::ParsedEvent event;
  while (!in.atEnd()) {
    const std::size_t at = in.position();
    std::uint32_t delta;
    unsigned char bytes[3];
    int count;
    if (detail::readChannelEvent(in, runningChannel, delta, bytes, count)) {
      total += delta;
      if (total > detail::kLatestTick) detail::throwTooLate(at);
      store(channelEvent(bytes, count, static_cast<std::uint32_t>(total)));
      continue;
    }
    total += detail::readWholeVlv(in);
    detail::readWholeEvent(in, event, runningChannel);
    if (in.ended()) return false;
    if (total > detail::kLatestTick) detail::throwTooLate(at);
    StoredEvent whole{
        static_cast<std::uint32_t>(total), event.count, {}, event.payloadStart, event.payloadSize};
    std::memcpy(whole.bytes, event.bytes, static_cast<std::size_t>(event.count));
    store(whole);
    if (event.bytes[0] == detail::kMeta) {
      const unsigned char type = event.bytes[1];
      if (showTexts && type >= 1 && type <= 4) showText(event.payloadStart, event.payloadSize);
      if (type == detail::kEndOfTrack) return true;
    }
  }
  return false;
}

// Inlined into the reading loops, as the decoders are.
[[gnu::always_inline]] inline void fill(_MFEvent& event, const StoredEvent& stored, int number) {
  event.time = static_cast<int>(stored.time);
  event.track = number;
  if (stored.size <= 3 && stored.payloadSize == 0) {
    // Within the four bytes a new event holds; the slots past the size stay 0.
    event.data.setSize(stored.size);
    unsigned char* data = event.data.getBase();
    data[0] = stored.bytes[0];
    data[1] = stored.bytes[1];
    data[2] = stored.bytes[2];
    return;
  }
  detail::assignBytes(event.data, stored.bytes, static_cast<std::size_t>(stored.size));
  detail::appendBytes(event.data, stored.payload, stored.payloadSize);
}

template <bool complete, class... Arguments>
bool trackEvents(Arguments&&... arguments) {
  if constexpr (complete) {
    return readWholeTrackEvents(arguments...);
  } else {
    return readTrackEvents(arguments...);
  }
}

// The first pass: the number of events to store, every message and error met
// on the way; endOfTrack says whether the track ended properly.
template <bool complete>
long countTrack(MidiFileCursor& in, unsigned char& runningCommand, bool& endOfTrack) {
  long count = 0;
  endOfTrack =
      trackEvents<complete>(in, runningCommand, true, [&count](const StoredEvent&) { ++count; });
  return count;
}

// The second pass, over the same events from their start: exactly count
// events stored in the track's own storage.
template <bool complete>
void fillTrack(MidiFileCursor again, unsigned char command, Track& track, int number, long count) {
  long i = 0;
  detail::reserveEvents(track, count);
  track.setSize(count);
  _MFEvent* stored = track.getBase();
  trackEvents<complete>(again, command, false, [&](const StoredEvent& event) {
    // A large track's events were made too long ago to be in the cache.
    if (i + 64 < count) __builtin_prefetch(&stored[i + 64], 1);
    fill(stored[i++], event, number);
  });
}

// The events built so far in a region's slots, handed to the track when its
// reading ends, also when it ends with a fault: the track then owns them as
// it owns any events, and whatever clears it destroys them.
class SlotsBuilt {
 public:
  SlotsBuilt(detail::EventRegion& region, Track& track, _MFEvent* slots)
      : region(region), track(track), slots(slots) {}
  SlotsBuilt(const SlotsBuilt&) = delete;
  SlotsBuilt& operator=(const SlotsBuilt&) = delete;
  ~SlotsBuilt() { region.keep(track, slots, count); }

  // Inlined into the reading loop.
  [[gnu::always_inline]] void add(const StoredEvent& stored, int number) {
    _MFEvent* slot = slots + count;
    region.prepare(slot);
    auto* event = ::new (static_cast<void*>(slot)) _MFEvent();
    ++count;  // built: from here on it is the track's, also if filling it fails
    fill(*event, stored, number);
  }

 private:
  detail::EventRegion& region;
  Track& track;
  _MFEvent* slots;
  long count = 0;
};

// Reads the track chunk's events into the reading's region, each built once,
// in its place: the region was made for the most events the file's bytes
// could hold, so it has room for as many as the rest of them can (every
// event kept takes at least two bytes: a delta and a status or data byte).
// Without a region (the system gave no mapping) the events are read twice:
// once to count them, meeting every message and error on the way, and once
// more to store them into exactly as many events in the track's own
// storage. Neither way keeps the events anywhere in between, and no length
// or track count in the file can make the reader reserve more than its
// bytes could hold. Returns whether the track ended properly.
template <bool complete>
bool readTrack(MidiFileCursor& in, unsigned char& runningCommand, Track& track, int number,
               detail::EventRegion* region) {
  const long most = static_cast<long>(in.remaining() / 2);
  if (_MFEvent* slots = region ? region->open(track, most) : nullptr) {
    SlotsBuilt built(*region, track, slots);
    return trackEvents<complete>(in, runningCommand, true,
                                 [&](const StoredEvent& event) { built.add(event, number); });
  }
  const std::size_t start = in.position();
  const unsigned char startCommand = runningCommand;
  bool endOfTrack = false;
  const long count = countTrack<complete>(in, runningCommand, endOfTrack);
  if (count > 0) {
    fillTrack<complete>(MidiFileCursor(in.data(), in.size(), start), startCommand, track, number,
                        count);
  }
  return endOfTrack;
}

}  // namespace

void detail::readWholeTrack(MidiFileCursor& in, unsigned char& runningChannel, Track& track,
                            int number, EventRegion* region) {
  readTrack<true>(in, runningChannel, track, number, region);
}

namespace {

bool checkFileTag(MidiFileCursor& in, const char* name) {
  static const char tag[] = "MThd";
  for (int k = 0; k < 4; ++k) {
    unsigned char byte = 0;
    const bool got = in.next(byte);
    if (got && byte == static_cast<unsigned char>(tag[k])) continue;
    Diagnostic::warningParts(Diagnostic::Out, "File: ", name, " is not a MIDI file");
    if (k == 0) {
      // An empty file has no byte to show.
      Diagnostic::warningParts(Diagnostic::Out, "Chara data is",
                               got ? std::string(1, static_cast<char>(byte)) : std::string());
    }
    return false;
  }
  return true;
}

bool checkTrackTag(MidiFileCursor& in, const char* name) {
  static const char tag[] = "MTrk";
  for (int k = 0; k < 4; ++k) {
    unsigned char byte;
    if (!in.next(byte)) byte = in.lastByte();
    if (byte == static_cast<unsigned char>(tag[k])) continue;
    Diagnostic::warningParts(Diagnostic::Out, "File: ", name, " has bad track info");
    Diagnostic::warningParts(Diagnostic::Out, "character ", k + 1, " is: ", int(byte));
    if (k == 0) {
      unsigned char extra;
      in.next(extra);
      if (in.ended()) Diagnostic::warning(Diagnostic::Out, "End of file reached");
    }
    return false;
  }
  return true;
}

struct TrackEnd {
  bool endOfTrackQ = false;
  std::size_t eventsStart = 0;
  std::uint32_t declaredLength = 0;
};

// Damaged files often carry stray bytes between a track's end-of-track event
// and the end its chunk length declares. When the next chunk is not where the
// events ended but where the length says, read on from there.
void skipToDeclaredEnd(MidiFileCursor& in, const TrackEnd& previous) {
  if (!previous.endOfTrackQ || in.holdsTagAt(in.position(), "MTrk")) return;
  const std::uint64_t declaredEnd =
      static_cast<std::uint64_t>(previous.eventsStart) + previous.declaredLength;
  if (declaredEnd > in.position() && declaredEnd < in.size() &&
      in.holdsTagAt(static_cast<std::size_t>(declaredEnd), "MTrk")) {
    in.moveTo(static_cast<std::size_t>(declaredEnd));
  }
}

// The most events size bytes of a file can hold: every event the reader
// keeps takes at least a byte of delta and a byte of its own.
std::size_t mostEvents(std::size_t size) {
  return size > kHeaderBytes ? (size - kHeaderBytes) / 2 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------

int MidiFile::readHeader(const unsigned char* data, std::size_t size, const char* name,
                         std::uint32_t& trackCount) {
  MidiFileCursor header(data, std::min(size, kHeaderBytes));
  if (!checkFileTag(header, name)) return 0;
  const std::uint32_t headerLength = header.bigEndian(4);
  if (headerLength != 6) {
    Diagnostic::warningParts(Diagnostic::Out, "File: ", name,
                             " is not a MIDI 1.0 Standard MIDI file.");
    Diagnostic::warningParts(Diagnostic::Out, "The header size is: ", headerLength);
    return 0;
  }
  const std::uint32_t format = header.bigEndian(2);
  if (format > 1) {
    Diagnostic::warningParts(Diagnostic::Out, "Error: cannot handle type ", format, " MIDI file");
    return 0;
  }
  formatRead = static_cast<int>(format);
  trackCount = header.bigEndian(2);
  if (format == 0 && trackCount != 1) {
    Diagnostic::warning(Diagnostic::Out, "Error: Type 0 MIDI file can only contain one track");
    return 0;
  }
  // Numbers as text, so a base the caller left standard output in is
  // neither used nor changed.
  say("Track count is: " + std::to_string(trackCount) + '\n');

  // From here on the content is replaced; the new tracks are separate ones.
  clearTracks();
  trackState = 0;
  if (static_cast<long>(trackCount) > getAllocSize()) {
    setAllocSize(trackCount);
    setSize(0);
  }
  for (std::uint32_t t = 0; t < trackCount; ++t) {
    Track* track = detail::newTrack().release();
    append(track);
  }

  const auto division = static_cast<std::int16_t>(header.bigEndian(2));
  if (division <= 0) {
    Diagnostic::warning(Diagnostic::Out,
                        "Error: cannot handle SMTP tick values for quarter notes yet");
    return 0;
  }
  ticksPerQuarterNote = division;
  divisionWord = -1;
  // Events are stored with absolute times from the first one on, so the
  // state says so even if a later track chunk fails.
  timeState = 1;
  return 1;
}

int MidiFile::readTracks(const unsigned char* data, std::size_t size, std::uint32_t trackCount,
                         const char* name) {
  MidiFileCursor in(data, size, kHeaderBytes);
  unsigned char runningCommand = 0;  // carried from track to track
  TrackEnd previous;
  std::ostream& out = detail::standardOutput();
  detail::EventRegion* region = detail::EventRegion::forReading(this, mostEvents(size), trackCount);
  for (std::uint32_t t = 0; t < trackCount; ++t) {
    // Not flushed: a file of many tracks makes as many lines.
    sayTrack(t + 1);
    skipToDeclaredEnd(in, previous);
    if (!checkTrackTag(in, name)) return 0;
    const std::uint32_t declaredLength = in.bigEndian(4);
    const std::size_t start = in.position();
    Track& track = *(*this)[static_cast<int>(t)];
    const bool endOfTrack =
        readTrack<false>(in, runningCommand, track, static_cast<int>(t), region);
    previous = TrackEnd{endOfTrack, start, declaredLength};
  }
  out << std::endl;
  return 1;
}

void MidiFile::extractMidiData(FileIO& input, Array<unsigned char>& data,
                               unsigned char& runningCommand) {
  StreamSource source(input);
  ArraySink sink(data);
  detail::readEvent(source, sink, runningCommand);
}

std::uint32_t MidiFile::extractVlvTime(FileIO& input) {
  StreamSource source(input);
  return detail::readVlv(source);
}

std::uint32_t MidiFile::unpackVLV(unsigned char b0, unsigned char b1, unsigned char b2,
                                  unsigned char b3, unsigned char b4) {
  const unsigned char bytes[5] = {b0, b1, b2, b3, b4};
  return detail::unpackVlv(bytes);
}

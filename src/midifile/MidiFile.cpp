#include "MidiFile.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "Diagnostic.h"
#include "FileIO.h"
#include "foundation/Wrapping.h"
#include "midifile/MidiBytes.h"
#include "midifile/MidiFileCursor.h"
#include "midifile/MidiFileEvents.h"

using tamblo::Diagnostic;
using tamblo::detail::MidiFileCursor;
namespace detail = tamblo::detail;

namespace {

using Track = Collection<_MFEvent>;

constexpr int kHighestTrackNumber = 65534;

constexpr std::size_t kHeaderBytes = 14;
const unsigned char kEndOfTrackBytes[] = {0x00, 0xFF, 0x2F, 0x00};

std::unique_ptr<Track> newTrack() {
  auto track = std::make_unique<Track>();
  track->allowGrowth(1);
  return track;
}

// Makes room for exactly count events, so that filling them never reallocates.
void reserveEvents(Track& track, long count) {
  if (count > track.getAllocSize()) {
    const long used = track.getSize();
    track.setAllocSize(count);
    track.setSize(used);
  }
}

int midiFileVlv(std::uint32_t value, unsigned char (&bytes)[5]) {
  return detail::encodeVlv(value >> 28, value & 0x0FFFFFFF, bytes);
}

// ---------------------------------------------------------------------------
// Sources and sinks of the shared event reader (MidiFileEvents.h).

// Bytes from a FileIO stream, for the public event-by-event operations.
class StreamSource {
 public:
  explicit StreamSource(FileIO& input) : input_(input) {}

  bool next(unsigned char& byte) {
    unsigned char value = 0;
    input_.readBigEndian(value);
    if (input_.fail()) return false;
    byte = value;
    return true;
  }
  std::size_t readInto(unsigned char* to, std::size_t count) {
    input_.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(input_.gcount());
  }
  void skipPast(unsigned char stop) {
    unsigned char byte = 0;
    while (next(byte) && byte != stop) {
    }
  }

 private:
  FileIO& input_;
};

// Collects every byte of the event into the caller's array.
class ArraySink {
 public:
  explicit ArraySink(Array<unsigned char>& data) : data_(data) {}

  void clear() {
    data_.setSize(0);
    data_.allowGrowth(1);
  }
  void push(unsigned char byte) { data_.append(byte); }
  template <class Source>
  void payload(Source& source, std::uint32_t count) {
    unsigned char block[4096];
    while (count > 0) {
      const std::size_t wanted = std::min<std::size_t>(count, sizeof block);
      const std::size_t got = source.readInto(block, wanted);
      detail::appendBytes(data_, block, got);
      if (got < wanted) return;
      count -= static_cast<std::uint32_t>(got);
    }
  }

 private:
  Array<unsigned char>& data_;
};

// An event as the whole-file reader sees it: the status byte and the few
// bytes after it (at most a meta event's type and length), while a meta
// event's data stays where it is in the file's buffer.
struct CompactEvent {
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

// ---------------------------------------------------------------------------
// Reading the whole file.

void readUpTo(FileIO& input, std::vector<unsigned char>& bytes, std::size_t count) {
  const std::size_t used = bytes.size();
  bytes.resize(used + count);
  std::streamsize got = 0;
  // The file buffer throws on a failed read (a directory, an I/O error): what
  // was read so far is all there is, and the file is then refused as short.
  try {
    got = input.rdbuf()->sgetn(reinterpret_cast<char*>(bytes.data() + used),
                               static_cast<std::streamsize>(count));
  } catch (const std::ios_base::failure&) {
    got = 0;
  }
  bytes.resize(used + static_cast<std::size_t>(std::max<std::streamsize>(got, 0)));
}

// Reads everything after the header, sized at once when the file can tell its
// length, in blocks otherwise (a pipe, a device).
void readRest(FileIO& input, std::vector<unsigned char>& bytes) {
  std::streambuf& buffer = *input.rdbuf();
  const auto here = buffer.pubseekoff(0, std::ios::cur, std::ios::in);
  if (here != std::streampos(-1)) {
    const auto end = buffer.pubseekoff(0, std::ios::end, std::ios::in);
    buffer.pubseekpos(here, std::ios::in);
    if (end != std::streampos(-1) && end > here) {
      readUpTo(input, bytes, static_cast<std::size_t>(end - here));
    }
  }
  constexpr std::size_t kBlock = 1 << 16;
  for (;;) {
    const std::size_t used = bytes.size();
    readUpTo(input, bytes, kBlock);
    if (bytes.size() == used) return;
  }
}

void showText(const CompactEvent& event) {
  std::cout << '\t';
  std::cout.write(reinterpret_cast<const char*>(event.payloadStart),
                  static_cast<std::streamsize>(event.payloadSize));
  std::cout.flush();
}

// A stored event: stored events are channel messages and single system
// bytes, never more than three bytes.
struct StoredEvent {
  std::uint32_t time;
  int size;
  unsigned char bytes[3];
};

// Inlined into the reading loop, as is readChannelEvent: called once per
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

// The common event, a channel message with a delta of at most four bytes,
// read straight from the buffer when enough bytes are left that none can be
// missing; false (nothing consumed) for anything else, which the general
// reader then takes.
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
  count = 1 + detail::channelDataBytes(status);
  bytes[0] = status;
  bytes[1] = p[at];
  bytes[2] = count == 3 ? p[at + 1] : 0;
  in.skip(at + static_cast<std::size_t>(count - 1));
  runningCommand = status;
  delta = value;
  return true;
}

// Reads one track's events, handing each stored one to store; true when the
// track ended with its end-of-track event, false when the file ended first.
// With showTexts the text meta events are written out as they are met.
template <class Store>
bool readTrackEvents(MidiFileCursor& in, unsigned char& runningCommand, bool showTexts,
                     Store&& store) {
  std::uint32_t total = 0;  // deltas of unstored events count too
  unsigned char markerCount = 1;
  CompactEvent event;
  while (!in.atEnd()) {
    std::uint32_t delta;
    unsigned char bytes[3];
    int count;
    if (readChannelEvent(in, runningCommand, delta, bytes, count)) {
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
      if (showTexts && type >= 1 && type <= 4) showText(event);
      if (type == detail::kEndOfTrack) return true;
      continue;
    }
    if (status == detail::kSystemExclusive || status == detail::kEscape) continue;
    store(stored(event.bytes, event.count, total, markerCount));
  }
  return false;
}

// Reads the track chunk's events twice: once to count them, meeting every
// message and error on the way, and once more to store them into exactly as
// many events, which need no heap storage of their own. Building the events
// directly costs less time and memory than keeping them somewhere in between,
// and no length or track count in the file can make the reader reserve more
// than the events it finds. Returns whether the track ended properly.
bool readTrack(MidiFileCursor& in, unsigned char& runningCommand, Track& track, int number) {
  const std::size_t start = in.position();
  const unsigned char startCommand = runningCommand;
  long count = 0;
  const bool endOfTrack =
      readTrackEvents(in, runningCommand, true, [&count](const StoredEvent&) { ++count; });
  if (count == 0) return endOfTrack;
  reserveEvents(track, count);
  track.setSize(count);
  _MFEvent* events = track.getBase();
  MidiFileCursor again(in.data(), in.size(), start);
  unsigned char command = startCommand;
  long i = 0;
  readTrackEvents(again, command, false, [&](const StoredEvent& stored) {
    // A large track's events were made too long ago to be in the cache.
    if (i + 64 < count) __builtin_prefetch(&events[i + 64], 1);
    _MFEvent& event = events[i++];
    event.time = static_cast<int>(stored.time);
    event.track = number;
    // Within the four bytes a new event holds; the slots past the size stay 0.
    event.data.setSize(stored.size);
    unsigned char* data = event.data.getBase();
    data[0] = stored.bytes[0];
    data[1] = stored.bytes[1];
    data[2] = stored.bytes[2];
  });
  return endOfTrack;
}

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
  bool endOfTrack = false;
  std::size_t eventsStart = 0;
  std::uint32_t declaredLength = 0;
};

// Damaged files often carry stray bytes between a track's end-of-track event
// and the end its chunk length declares. When the next chunk is not where the
// events ended but where the length says, read on from there.
void skipToDeclaredEnd(MidiFileCursor& in, const TrackEnd& previous) {
  if (!previous.endOfTrack || in.holdsTagAt(in.position(), "MTrk")) return;
  const std::uint64_t declaredEnd =
      static_cast<std::uint64_t>(previous.eventsStart) + previous.declaredLength;
  if (declaredEnd > in.position() && declaredEnd < in.size() &&
      in.holdsTagAt(static_cast<std::size_t>(declaredEnd), "MTrk")) {
    in.moveTo(static_cast<std::size_t>(declaredEnd));
  }
}

// ---------------------------------------------------------------------------
// Writing.

// A track chunk's bytes, without running status. An event placed before the
// event ahead of it is written at that event's time (delta 0): a delta never
// goes back, and the events after it keep their times. The bytes are put
// straight into the buffer, which grows by doubling and keeps its room from
// track to track.
void encodeTrack(Track& track, bool absolute, std::vector<unsigned char>& out) {
  std::size_t used = 0;
  if (out.size() < 4096) out.resize(4096);
  std::int64_t written = 0;
  std::int64_t time = 0;
  _MFEvent* events = track.getBase();
  const long count = track.getSize();
  for (long i = 0; i < count; ++i) {
    _MFEvent& event = events[i];
    const std::size_t size = static_cast<std::size_t>(event.data.getSize());
    if (out.size() - used < 5 + size) out.resize(std::max(2 * out.size(), used + 5 + size));
    unsigned char* to = out.data() + used;
    time = absolute ? event.time : time + event.time;
    const std::int64_t at = std::max(time, written);
    const auto delta = static_cast<std::uint32_t>(at - written);
    written = at;
    if (delta < 0x80) {
      *to++ = static_cast<unsigned char>(delta);
    } else {
      unsigned char vlv[5];
      const int length = midiFileVlv(delta, vlv);
      std::memcpy(to, vlv, static_cast<std::size_t>(length));
      to += length;
    }
    const unsigned char* bytes = event.data.getBase();
    if (size <= 4) {
      for (std::size_t k = 0; k < size; ++k) to[k] = bytes[k];
    } else {
      std::memcpy(to, bytes, size);
    }
    used = static_cast<std::size_t>(to - out.data()) + size;
  }
  out.resize(used);
  out.insert(out.end(), std::begin(kEndOfTrackBytes), std::end(kEndOfTrackBytes));
}

bool earlier(const _MFEvent& a, const _MFEvent& b) { return eventcompare(&a, &b) < 0; }

}  // namespace

// ---------------------------------------------------------------------------

MidiFile::MidiFile() : ticksPerQuarterNote(48), trackState(0), timeState(0) {
  Track* track = newTrack().release();
  append(track);
}

MidiFile::MidiFile(const char* filename) : MidiFile() { read(filename); }

MidiFile::~MidiFile() { clearTracks(); }

void MidiFile::clearTracks() {
  Track** tracks = getBase();
  for (long i = 0; i < getSize(); ++i) {
    delete tracks[i];
    tracks[i] = nullptr;
  }
  setSize(0);
}

void MidiFile::removeTrackAt(int index) {
  Track** tracks = getBase();
  const long count = getSize();
  delete tracks[index];
  std::copy(tracks + index + 1, tracks + count, tracks + index);
  tracks[count - 1] = nullptr;
  setSize(count - 1);
}

void MidiFile::erase() {
  clearTracks();
  Track* track = newTrack().release();
  append(track);
}

int MidiFile::read(const char* filename) {
  FileIO input(filename, std::ios::in | std::ios::binary);
  if (!input.is_open()) return 0;

  // The header alone first: something that is no MIDI file (a device, say)
  // is refused before anything more is read.
  std::vector<unsigned char> bytes;
  readUpTo(input, bytes, kHeaderBytes);
  MidiFileCursor header(bytes.data(), bytes.size());
  if (!checkFileTag(header, filename)) return 0;
  const std::uint32_t headerLength = header.bigEndian(4);
  if (headerLength != 6) {
    Diagnostic::warningParts(Diagnostic::Out, "File: ", filename,
                             " is not a MIDI 1.0 Standard MIDI file.");
    Diagnostic::warningParts(Diagnostic::Out, "The header size is: ", headerLength);
    return 0;
  }
  const std::uint32_t format = header.bigEndian(2);
  if (format > 1) {
    Diagnostic::warningParts(Diagnostic::Out, "Error: cannot handle type ", format, " MIDI file");
    return 0;
  }
  const std::uint32_t trackCount = header.bigEndian(2);
  if (format == 0 && trackCount != 1) {
    Diagnostic::warning(Diagnostic::Out, "Error: Type 0 MIDI file can only contain one track");
    return 0;
  }
  // Numbers as text, so a base the caller left standard output in is
  // neither used nor changed.
  std::cout << "Track count is: " << std::to_string(trackCount) << '\n';

  // From here on the content is replaced; the new tracks are separate ones.
  clearTracks();
  trackState = 0;
  if (static_cast<long>(trackCount) > getAllocSize()) {
    setAllocSize(trackCount);
    setSize(0);
  }
  for (std::uint32_t t = 0; t < trackCount; ++t) {
    Track* track = newTrack().release();
    append(track);
  }

  const auto division = static_cast<std::int16_t>(header.bigEndian(2));
  if (division <= 0) {
    Diagnostic::warning(Diagnostic::Out,
                        "Error: cannot handle SMTP tick values for quarter notes yet");
    return 0;
  }
  ticksPerQuarterNote = division;
  // Events are stored with absolute times from the first one on, so the
  // state says so even if a later track chunk fails.
  timeState = 1;

  readRest(input, bytes);
  MidiFileCursor in(bytes.data(), bytes.size(), kHeaderBytes);
  unsigned char runningCommand = 0;  // carried from track to track
  TrackEnd previous;
  for (std::uint32_t t = 0; t < trackCount; ++t) {
    std::cout << "\nReading Track: " << std::to_string(t + 1) << std::flush;
    skipToDeclaredEnd(in, previous);
    if (!checkTrackTag(in, filename)) return 0;
    const std::uint32_t declaredLength = in.bigEndian(4);
    const std::size_t start = in.position();
    const bool endOfTrack =
        readTrack(in, runningCommand, *(*this)[static_cast<int>(t)], static_cast<int>(t));
    previous = TrackEnd{endOfTrack, start, declaredLength};
  }
  std::cout << std::endl;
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

int MidiFile::getNumTracks() const { return static_cast<int>(getSize()); }

int MidiFile::getTrackCount() const { return getNumTracks(); }

int MidiFile::getNumEvents(int track) { return static_cast<int>((*this)[track]->getSize()); }

_MFEvent& MidiFile::getEvent(int track, int index) { return (*(*this)[track])[index]; }

int MidiFile::getTicksPerQuarterNote() const { return ticksPerQuarterNote; }

int MidiFile::getTrackState() const { return trackState; }

int MidiFile::getTimeState() const { return timeState; }

// ---------------------------------------------------------------------------
// Editing.

void MidiFile::absoluteTime() {
  if (timeState == 1) return;
  for (int t = 0; t < getNumTracks(); ++t) {
    Track& track = *(*this)[t];
    _MFEvent* events = track.getBase();
    for (long i = 1; i < track.getSize(); ++i) {
      events[i].time = detail::wrappingSum(events[i].time, events[i - 1].time);
    }
  }
  timeState = 1;
}

void MidiFile::deltaTime() {
  if (timeState == 0) return;
  for (int t = 0; t < getNumTracks(); ++t) {
    Track& track = *(*this)[t];
    _MFEvent* events = track.getBase();
    for (long i = track.getSize() - 1; i > 0; --i) {
      events[i].time = detail::wrappingDifference(events[i].time, events[i - 1].time);
    }
  }
  timeState = 0;
}

void MidiFile::sortTrack(Collection<_MFEvent>& track) {
  const long count = track.getSize();
  _MFEvent* events = track.getBase();
  if (count < 2 || std::is_sorted(events, events + count, earlier)) return;
  // Sorting positions rather than events keeps the copying of event bytes
  // to two passes.
  std::vector<long> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0L);
  std::stable_sort(order.begin(), order.end(),
                   [events](long a, long b) { return earlier(events[a], events[b]); });
  const std::vector<_MFEvent> original(events, events + count);
  for (long i = 0; i < count; ++i) events[i] = original[static_cast<std::size_t>(order[i])];
}

void MidiFile::sortTracks() {
  for (int t = 0; t < getNumTracks(); ++t) sortTrack(*(*this)[t]);
}

void MidiFile::joinTracks() {
  if (trackState == 1 || getNumTracks() == 1) return;
  const bool wasDelta = timeState == 0;
  absoluteTime();
  auto joined = newTrack();
  long total = 0;
  for (int t = 0; t < getNumTracks(); ++t) total += (*this)[t]->getSize();
  reserveEvents(*joined, total);
  for (int t = 0; t < getNumTracks(); ++t) {
    Track& track = *(*this)[t];
    for (long i = 0; i < track.getSize(); ++i) joined->append(track.getBase()[i]);
  }
  clearTracks();
  Track* raw = joined.release();
  append(raw);
  sortTracks();
  trackState = 1;
  if (wasDelta) deltaTime();
}

void MidiFile::splitTracks() {
  if (trackState == 0) return;
  if (getNumTracks() == 0) {
    trackState = 0;
    return;
  }
  const bool wasDelta = timeState == 0;
  absoluteTime();
  std::unique_ptr<Track> joined((*this)[0]);
  getBase()[0] = nullptr;
  clearTracks();

  // Events with a negative track number (no operation makes them) go to
  // track 0 rather than being lost.
  _MFEvent* events = joined->getBase();
  const long count = joined->getSize();
  for (long i = 0; i < count; ++i) events[i].track = std::max(events[i].track, 0);
  int highest = 0;
  for (long i = 0; i < count; ++i) highest = std::max(highest, events[i].track);
  // A MIDI file counts its tracks in 16 bits. A number beyond that (only a
  // program's own change of an event can make one) would ask for billions
  // of tracks.
  if (highest > kHighestTrackNumber) {
    Diagnostic::fatalParts(Diagnostic::Out, "Error: cannot split to track ", highest,
                           ": the highest track number is ", kHighestTrackNumber);
  }
  std::vector<long> sizes(static_cast<std::size_t>(highest) + 1, 0);
  for (long i = 0; i < count; ++i) ++sizes[static_cast<std::size_t>(events[i].track)];
  for (int t = 0; t <= highest; ++t) {
    auto track = newTrack();
    reserveEvents(*track, sizes[static_cast<std::size_t>(t)]);
    Track* raw = track.release();
    append(raw);
  }
  for (long i = 0; i < count; ++i) (*this)[events[i].track]->append(events[i]);
  trackState = 0;
  if (wasDelta) deltaTime();
}

void MidiFile::mergeTracks(int track1, int track2) {
  Track& first = *(*this)[track1];
  Track& second = *(*this)[track2];
  // A track merged with itself stays as it is (the steps below would lose it).
  if (track1 == track2) return;
  const bool wasDelta = timeState == 0;
  absoluteTime();
  auto merged = newTrack();
  reserveEvents(*merged, first.getSize() + second.getSize());
  for (long i = 0; i < first.getSize(); ++i) merged->append(first.getBase()[i]);
  for (long i = 0; i < second.getSize(); ++i) {
    second.getBase()[i].track = track1;
    merged->append(second.getBase()[i]);
  }
  sortTrack(*merged);
  delete &first;
  (*this)[track1] = merged.release();
  removeTrackAt(track2);
  if (wasDelta) deltaTime();
}

int MidiFile::addTrack() {
  Track* track = newTrack().release();
  append(track);
  return getNumTracks() - 1;
}

void MidiFile::deleteTrack(int track) {
  const int count = getNumTracks();
  if (track < 0 || track >= count || count == 1) return;
  removeTrackAt(track);
}

// ---------------------------------------------------------------------------
// Writing.

int MidiFile::write(const char* filename) {
  // Created exclusively: an existing file of that name is never touched.
  FileIO output(filename, std::ios::out | std::ios::binary | std::ios::__noreplace);
  if (!output.is_open()) {
    Diagnostic::fatalParts(Diagnostic::Out, "Error: could not write: ", filename);
  }
  const int trackCount = getNumTracks();
  output.write("MThd", 4);
  output.writeBigEndian(static_cast<unsigned long>(6));
  output.writeBigEndian(static_cast<unsigned short>(trackCount == 1 ? 0 : 1));
  output.writeBigEndian(static_cast<unsigned short>(trackCount));
  output.writeBigEndian(static_cast<unsigned short>(ticksPerQuarterNote));

  std::vector<unsigned char> bytes;
  for (int t = 0; t < trackCount; ++t) {
    encodeTrack(*(*this)[t], timeState == 1, bytes);
    output.write("MTrk", 4);
    output.writeBigEndian(static_cast<unsigned long>(bytes.size()));
    output.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
  }
  // A file that could not be written whole (a full disk, a size limit) is
  // not left behind looking like a MIDI file.
  output.flush();
  const bool written = output.good();
  output.close();
  if (!written || output.fail()) {
    ::unlink(filename);
    Diagnostic::fatalParts(Diagnostic::Out, "Error: could not write: ", filename);
  }
  return 1;
}

void MidiFile::writeVLValue(long value, Array<unsigned char>& out) {
  unsigned char bytes[5];
  const int count = midiFileVlv(static_cast<std::uint32_t>(value), bytes);
  detail::appendBytes(out, bytes, static_cast<std::size_t>(count));
}

// ---------------------------------------------------------------------------

int eventcompare(const void* a, const void* b) {
  const int first = static_cast<const _MFEvent*>(a)->time;
  const int second = static_cast<const _MFEvent*>(b)->time;
  return first > second ? 1 : (first < second ? -1 : 0);
}

std::ostream& operator<<(std::ostream& out, MidiFile& file) {
  out << std::dec;
  out << std::string(64, '+') << '\n';
  out << "Number of Tracks: " << file.getNumTracks() << '\n';
  out << "Time method: " << file.getTimeState();
  switch (file.getTimeState()) {
    case 0:
      out << " (Delta timing)";
      break;
    case 1:
      out << " (Absolute timing)";
      break;
    default:
      out << " (unknown method)";
  }
  out << '\n';
  out << "Divisions per Quarter Note: " << file.getTicksPerQuarterNote() << '\n';
  for (int t = 0; t < file.getNumTracks(); ++t) {
    out << "Track " << t << "   " << std::string(51, '+') << "\n\n";
    for (int i = 0; i < file.getNumEvents(t); ++i) {
      _MFEvent& event = file.getEvent(t, i);
      out << event.time << '\t';
      const unsigned char* bytes = event.data.getBase();
      for (long j = 0; j < event.data.getSize(); ++j) {
        if (j == 0) {
          char status[8];
          std::snprintf(status, sizeof status, "0x%x ", bytes[0]);
          out << status;
        } else {
          out << int(bytes[j]) << ' ';
        }
      }
      out << '\n';
    }
  }
  out << std::string(63, '+') << "\n\n";
  return out << std::dec;
}

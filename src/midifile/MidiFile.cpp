// The model of a MIDI file and its editing: tracks of timed events, their
// times converted between deltas and absolute ticks, tracks joined, split,
// merged, sorted, added and deleted.
#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

#include "Diagnostic.h"
#include "MidiFile.h"
#include "foundation/Wrapping.h"
#include "midifile/EventRegion.h"
#include "midifile/MidiFileTracks.h"

using tamblo::Diagnostic;
using tamblo::detail::newTrack;
using tamblo::detail::reserveEvents;
using tamblo::detail::Track;
namespace detail = tamblo::detail;

namespace {

// Tracks 0 to 65534 make 65535 tracks, the most a 16-bit count can hold.
constexpr int kHighestTrackNumber = 65534;

// Events at the same time are not earlier than each other, which lets a stable sort keep their
// order.
bool earlier(const _MFEvent& a, const _MFEvent& b) { return eventcompare(&a, &b) < 0; }

}  // namespace

MidiFile::MidiFile()
    : ticksPerQuarterNote(48),
      trackState(0),
      timeState(0),
      completeQ(false),
      formatRead(-1),
      divisionWord(-1) {
  Track* track = newTrack().release();
  append(track);
}

// The delegated constructor finishes first, so read starts from a complete object, and the
// destructor still runs if read throws.
MidiFile::MidiFile(const char* filename) : MidiFile() { read(filename); }

MidiFile::~MidiFile() {
  clearTracks();
  detail::EventRegion::release(this);
}

// Events that a reading placed in the region are left there for the next
// reading to destroy as it builds new ones over them.
void MidiFile::clearTracks() {
  Track** tracks = getBase();
  detail::EventRegion* region = detail::EventRegion::of(this);
  for (long i = 0; i < getSize(); ++i) {
    if (region && tracks[i] && region->holds(*tracks[i])) region->abandon(*tracks[i]);
    delete tracks[i];
    tracks[i] = nullptr;
  }
  setSize(0);
}

// Deletes the track and moves the later ones down a place: removing 1 of four turns tracks 2 and 3
// into 1 and 2. The index is not checked here, so callers must pass a valid one.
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
  detail::EventRegion::release(this);  // only a reading keeps the events' memory
  Track* track = newTrack().release();
  append(track);
}

int MidiFile::getNumTracks() const { return static_cast<int>(getSize()); }

int MidiFile::getTrackCount() const { return getNumTracks(); }

int MidiFile::getNumEvents(int track) { return static_cast<int>((*this)[track]->getSize()); }

_MFEvent& MidiFile::getEvent(int track, int index) { return (*(*this)[track])[index]; }

int MidiFile::getTicksPerQuarterNote() const { return ticksPerQuarterNote; }

int MidiFile::getTrackState() const { return trackState; }

int MidiFile::getTimeState() const { return timeState; }

void MidiFile::setComplete(bool complete) { completeQ = complete; }

bool MidiFile::isComplete() const { return completeQ; }

const std::string& MidiFile::getReadError() const { return readError; }

int MidiFile::getFormat() const { return formatRead; }

int MidiFile::getDivision() const { return divisionWord >= 0 ? divisionWord : ticksPerQuarterNote; }

// A time-code division: the high byte is minus the frames a second, the low
// byte the ticks a frame.
int MidiFile::getFramesPerSecond() const {
  return divisionWord >= 0x8000 ? 256 - (divisionWord >> 8) : 0;
}

int MidiFile::getTicksPerFrame() const { return divisionWord >= 0x8000 ? divisionWord & 0xFF : 0; }

void MidiFile::setDivision(int division) {
  divisionWord = division;
  ticksPerQuarterNote = division;
  if (division >= 0x8000) {
    // 29 stands for 30 drop-frame: 30 frames of 1.001 s.
    const int frames = getFramesPerSecond();
    ticksPerQuarterNote = (frames == 29 ? 30 : frames) * getTicksPerFrame();
  }
}

// ---------------------------------------------------------------------------
// Editing.

void MidiFile::absoluteTime() {
  if (timeState == 1) return;
  for (int t = 0; t < getNumTracks(); ++t) {
    Track& track = *(*this)[t];
    _MFEvent* events = track.getBase();
    // A running sum from the front: deltas 10, 5, 20 become 10, 15, 35. The first event's delta
    // already is its absolute time.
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
    // Runs from the back so that the event before is still absolute when it is subtracted: 10, 15,
    // 35 gives 20, then 5, and the first stays 10.
    for (long i = track.getSize() - 1; i > 0; --i) {
      events[i].time = detail::wrappingDifference(events[i].time, events[i - 1].time);
    }
  }
  timeState = 0;
}

// Compares the times as they stand, so the order is chronological only while they are absolute;
// joinTracks and mergeTracks call it in that state.
void MidiFile::sortTrack(Collection<_MFEvent>& track) {
  const long count = track.getSize();
  _MFEvent* events = track.getBase();
  if (count < 2 || std::is_sorted(events, events + count, earlier)) return;
  // Sorting positions rather than events keeps the copying of event bytes
  // to two passes.
  std::vector<long> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0L);
  // Stable, so simultaneous events keep the order they had before the sort.
  std::stable_sort(order.begin(), order.end(),
                   [events](long a, long b) { return earlier(events[a], events[b]); });
  // The events are overwritten in place below, so they are read from a copy. Times 30, 10, 20 give
  // the order 1, 2, 0: place 0 takes old event 1.
  const std::vector<_MFEvent> original(events, events + count);
  for (long i = 0; i < count; ++i) events[i] = original[static_cast<std::size_t>(order[i])];
}

void MidiFile::sortTracks() {
  for (int t = 0; t < getNumTracks(); ++t) sortTrack(*(*this)[t]);
}

void MidiFile::joinTracks() {
  if (trackState == 1 || getNumTracks() == 1) return;
  formatRead = -1;
  const bool wasDelta = timeState == 0;
  // A delta counts from the previous event of its own track, so times must be absolute before
  // events of different tracks are mixed.
  absoluteTime();
  auto joined = newTrack();
  long total = 0;
  for (int t = 0; t < getNumTracks(); ++t) total += (*this)[t]->getSize();
  reserveEvents(*joined, total);
  for (int t = 0; t < getNumTracks(); ++t) {
    Track& track = *(*this)[t];
    for (long i = 0; i < track.getSize(); ++i) joined->append(track.getBase()[i]);
  }
  // The old tracks can go only now that their events are in joined.
  clearTracks();
  Track* raw = joined.release();
  append(raw);
  // Events were appended track by track, so those at the same tick end up in track order.
  sortTracks();
  trackState = 1;
  if (wasDelta) deltaTime();
}

// Deals the events of the joined track out by the track number each one carries, and creates every
// track up to the highest number, even those that get no events.
void MidiFile::splitTracks() {
  if (trackState == 0) return;
  if (getNumTracks() == 0) {
    trackState = 0;
    return;
  }
  const bool wasDelta = timeState == 0;
  absoluteTime();
  std::unique_ptr<Track> joined((*this)[0]);
  // joined owns this track now; the empty slot keeps clearTracks from deleting it.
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
  // Counting first lets each track reserve its storage once. Events numbered 0, 2, 2 give sizes 1,
  // 0, 2 and so three tracks, the middle one empty.
  std::vector<long> sizes(static_cast<std::size_t>(highest) + 1, 0);
  for (long i = 0; i < count; ++i) ++sizes[static_cast<std::size_t>(events[i].track)];
  for (int t = 0; t <= highest; ++t) {
    auto track = newTrack();
    reserveEvents(*track, sizes[static_cast<std::size_t>(t)]);
    Track* raw = track.release();
    append(raw);
  }
  // Walks the joined track in order, so each track receives its events in the order they had
  // there.
  for (long i = 0; i < count; ++i) (*this)[events[i].track]->append(events[i]);
  trackState = 0;
  if (wasDelta) deltaTime();
}

void MidiFile::mergeTracks(int track1, int track2) {
  Track& first = *(*this)[track1];
  Track& second = *(*this)[track2];
  // A track merged with itself stays as it is (the steps below would lose it).
  if (track1 == track2) return;
  formatRead = -1;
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
  // Both references die here: first now, second inside removeTrackAt. The slot of track1 gets the
  // merged track before anything else can reach the deleted one.
  delete &first;
  (*this)[track1] = merged.release();
  removeTrackAt(track2);
  if (wasDelta) deltaTime();
}

int MidiFile::addTrack() {
  if (formatRead == 0) formatRead = 1;
  Track* track = newTrack().release();
  append(track);
  return getNumTracks() - 1;
}

// An index out of range is ignored, and so is a request to delete the only track left.
void MidiFile::deleteTrack(int track) {
  const int count = getNumTracks();
  if (track < 0 || track >= count || count == 1) return;
  formatRead = -1;
  removeTrackAt(track);
}

// Has the signature qsort expects. It compares rather than subtracts, because a difference such as
// INT_MAX minus -1 would overflow and could turn the order around.
int eventcompare(const void* a, const void* b) {
  const int first = static_cast<const _MFEvent*>(a)->time;
  const int second = static_cast<const _MFEvent*>(b)->time;
  return first > second ? 1 : (first < second ? -1 : 0);
}

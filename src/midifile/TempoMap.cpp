#include "TempoMap.h"

#include <algorithm>

#include "MidiFile.h"

namespace {

using Wide = __int128;

// Caps only the top: ticks, starts and settled tempos are never negative, so neither are the
// values passed here.
std::int64_t clampToInt64(Wide value) {
  const Wide highest = INT64_MAX;
  return static_cast<std::int64_t>(value > highest ? highest : value);
}

// A track's events where they are stored: a map is built from files of
// millions of events, so they are gone through without a call an event.
struct TrackEvents {
  _MFEvent* first;
  _MFEvent* last;
};

TrackEvents eventsOf(MidiFile& file, int track) {
  Collection<_MFEvent>& events = *file[track];
  _MFEvent* first = events.getBase();
  return {first, first + events.getSize()};
}

// FF 51 03 tt tt tt. The size alone rules out nearly every event, so the
// bytes of few are looked at.
bool isTempo(_MFEvent& event) {
  if (event.data.getSize() != 6) return false;
  const unsigned char* bytes = event.data.getBase();
  return bytes[0] == 0xFF && bytes[1] == 0x51 && bytes[2] == 3;
}

}  // namespace

TempoMap::TempoMap() : ticksPerQuarterNote(48) { settle(); }

TempoMap::TempoMap(MidiFile& file) : TempoMap() { build(file); }

void TempoMap::build(MidiFile& file) { build(file, -1); }

// Every track's tempo changes (track -1) or one track's. A time-code
// division times ticks by the clock alone: a "quarter note" of the file's
// ticks a second (getTicksPerQuarterNote) lasts a second, 1.001 s at 29.97
// frames a second, and tempo changes do not count.
void TempoMap::build(MidiFile& file, int track) {
  ticksPerQuarterNote = std::max(1, file.getTicksPerQuarterNote());
  changes.clear();
  if (file.getFramesPerSecond() > 0) {
    changes.push_back(Change{0, file.getFramesPerSecond() == 29 ? 1001000 : 1000000, 0});
    settle();
    return;
  }
  const bool delta = file.getTimeState() == 0;
  auto found = [this](std::int64_t time, _MFEvent& event) {
    const unsigned char* bytes = event.data.getBase();
    const int microseconds = (bytes[3] << 16) | (bytes[4] << 8) | bytes[5];
    changes.push_back(Change{std::max<std::int64_t>(time, 0), microseconds, 0});
  };
  for (int t = 0; t < file.getNumTracks(); ++t) {
    if (track >= 0 && t != track) continue;
    const TrackEvents events = eventsOf(file, t);
    if (delta) {
      std::int64_t time = 0;
      for (_MFEvent* event = events.first; event != events.last; ++event) {
        time += event->time;
        if (isTempo(*event)) found(time, *event);
      }
    } else {
      for (_MFEvent* event = events.first; event != events.last; ++event) {
        if (isTempo(*event)) found(event->time, *event);
      }
    }
  }
  settle();
}

TempoMap::TempoMap(MidiFile& file, int track) : TempoMap() {
  build(file, file.getFormat() == 2 ? track : -1);
}

double TempoMap::trackSeconds(MidiFile& file, int track) const {
  const bool delta = file.getTimeState() == 0;
  const TrackEvents events = eventsOf(file, track);
  std::int64_t time = 0;
  std::int64_t latest = 0;
  for (_MFEvent* event = events.first; event != events.last; ++event) {
    time = delta ? time + event->time : event->time;
    latest = std::max(latest, time);
  }
  return secondsAt(latest);
}

void TempoMap::addChange(std::int64_t tick, int microsecondsPerQuarterNote) {
  changes.push_back(Change{std::max<std::int64_t>(tick, 0), microsecondsPerQuarterNote, 0});
  settle();
}

void TempoMap::setTicksPerQuarterNote(int ticks) {
  ticksPerQuarterNote = std::max(1, ticks);
  settle();
}

// In tick order, one change a tick (the last one given), the first at tick
// 0; a tempo of 0 microseconds (no time at all) counts as one.
void TempoMap::settle() {
  // Stable, so of several changes at one tick the last added wins below; build adds track by
  // track, so a later track overrides an earlier one.
  std::stable_sort(changes.begin(), changes.end(),
                   [](const Change& a, const Change& b) { return a.tick < b.tick; });
  std::vector<Change> settled;
  settled.reserve(changes.size() + 1);
  if (changes.empty() || changes.front().tick != 0) {
    settled.push_back(Change{0, kDefaultMicroseconds, 0});
  }
  for (const Change& change : changes) {
    if (!settled.empty() && settled.back().tick == change.tick) settled.pop_back();
    settled.push_back(change);
  }
  // addChange can bring a negative tempo as well; at least 1 keeps the division in tickAtScaled
  // defined.
  for (Change& change : settled)
    change.microseconds = std::max<std::int64_t>(change.microseconds, 1);
  for (std::size_t i = 1; i < settled.size(); ++i) {
    const Change& before = settled[i - 1];
    // The stretch before a change runs at the previous tempo: 500000 at tick 0 and 250000 at tick
    // 96 start the second at 96 * 500000 = 48000000.
    settled[i].start = clampToInt64(Wide(before.start) +
                                    Wide(settled[i].tick - before.tick) * before.microseconds);
  }
  changes.swap(settled);
}

int TempoMap::getTicksPerQuarterNote() const { return ticksPerQuarterNote; }

int TempoMap::getChangeCount() const { return static_cast<int>(changes.size()); }

// The index must lie from 0 to getChangeCount() - 1, here and in the two getters below.
std::int64_t TempoMap::getChangeTick(int index) const {
  return changes[static_cast<std::size_t>(index)].tick;
}

int TempoMap::getChangeMicroseconds(int index) const {
  return static_cast<int>(changes[static_cast<std::size_t>(index)].microseconds);
}

double TempoMap::getChangeTempo(int index) const {
  return 60.0e6 / static_cast<double>(changes[static_cast<std::size_t>(index)].microseconds);
}

int TempoMap::changeAt(std::int64_t tick) const {
  // Finds the first change past the tick, so the one before it governs; a tick exactly on a change
  // already has the new tempo.
  const auto after = std::upper_bound(changes.begin(), changes.end(), tick,
                                      [](std::int64_t t, const Change& c) { return t < c.tick; });
  return static_cast<int>(std::max<std::ptrdiff_t>(after - changes.begin() - 1, 0));
}

int TempoMap::changeAtTime(std::int64_t scaled) const {
  const auto after = std::upper_bound(changes.begin(), changes.end(), scaled,
                                      [](std::int64_t s, const Change& c) { return s < c.start; });
  return static_cast<int>(std::max<std::ptrdiff_t>(after - changes.begin() - 1, 0));
}

int TempoMap::microsecondsPerQuarterNoteAt(std::int64_t tick) const {
  return static_cast<int>(changes[static_cast<std::size_t>(changeAt(tick))].microseconds);
}

std::int64_t TempoMap::scaledAt(std::int64_t tick) const {
  tick = std::max<std::int64_t>(tick, 0);
  const Change& change = changes[static_cast<std::size_t>(changeAt(tick))];
  // With changes of 500000 at tick 0 and 250000 at tick 96, tick 144 gives 48000000 + 48 * 250000
  // = 60000000, or 1250000 microseconds at 48 ticks a quarter note.
  return clampToInt64(Wide(change.start) + Wide(tick - change.tick) * change.microseconds);
}

std::int64_t TempoMap::microsecondsAt(std::int64_t tick) const {
  return scaledAt(tick) / ticksPerQuarterNote;
}

std::int64_t TempoMap::millisecondsAt(std::int64_t tick) const {
  return clampToInt64(Wide(scaledAt(tick)) / (Wide(ticksPerQuarterNote) * 1000));
}

double TempoMap::secondsAt(std::int64_t tick) const {
  const std::int64_t scaled = scaledAt(tick);
  // Widened before multiplying: as an int the product would overflow from 2148 ticks a quarter
  // note on.
  const std::int64_t perSecond = std::int64_t{ticksPerQuarterNote} * 1000000;
  // Whole seconds and the rest apart, so that long times keep their precision.
  const std::int64_t whole = scaled / perSecond;
  const std::int64_t rest = scaled % perSecond;
  return static_cast<double>(whole) + static_cast<double>(rest) / static_cast<double>(perSecond);
}

// The last tick whose time, rounded down to the unit (unit scaled units
// long), is at most the given time: its scaled time is below the next unit.
std::int64_t TempoMap::tickAtScaled(std::int64_t time, std::int64_t unit) const {
  if (time < 0) return 0;
  // At 48 ticks a quarter note and a tempo of 500000, 10 ms gives 11 * 48000 - 1 = 527999, hence
  // tick 1, whose time of about 10.4 ms rounds down to 10.
  const std::int64_t scaled = clampToInt64((Wide(time) + 1) * unit - 1);
  const Change& change = changes[static_cast<std::size_t>(changeAtTime(scaled))];
  return change.tick + (scaled - change.start) / change.microseconds;
}

std::int64_t TempoMap::tickAtMicroseconds(std::int64_t microseconds) const {
  return tickAtScaled(microseconds, ticksPerQuarterNote);
}

std::int64_t TempoMap::tickAtMilliseconds(std::int64_t milliseconds) const {
  return tickAtScaled(milliseconds, std::int64_t{1000} * ticksPerQuarterNote);
}

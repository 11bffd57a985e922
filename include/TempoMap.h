// The tempo map of a MIDI file: its division and every tempo change, which
// turn ticks into time and back. The arithmetic is exact: a time is held as
// a whole number of microseconds divided by the division, so conversions
// round only once, as documented at each one.
//
// The map is built from the tempo meta events (FF 51) of every track, which
// only a complete reading (MidiFile::setComplete) keeps; a file without them
// runs at 120 quarter notes a minute. Of several changes at one tick the
// last one read counts. A format 2 file's tracks each run by their own
// (TempoMap(file, track)).
#ifndef TAMBLO_TEMPO_MAP_H
#define TAMBLO_TEMPO_MAP_H

#include <cstdint>
#include <vector>

#include "tamblo_export.h"

class MidiFile;

class TAMBLO_API TempoMap {
 public:
  static constexpr int kDefaultMicroseconds = 500000;  // a quarter note at 120

  // 120 quarter notes a minute, 48 ticks a quarter note.
  TempoMap();
  explicit TempoMap(MidiFile& file);
  // The map a track runs by: in a format 2 file, where each track is a
  // sequence of its own, the track's own tempo changes; in any other, the
  // file's (as TempoMap(file)).
  TempoMap(MidiFile& file, int track);
  // Replaces the map by the file's (its event times in either time state):
  // the tempo changes of every track, or of the one track given (every
  // track's for -1, whatever the format). A time-code
  // division (MidiFile::getFramesPerSecond) counts real time and no tempo
  // change: its ticks last 1 / (frames a second * ticks a frame) seconds.
  void build(MidiFile& file);
  void build(MidiFile& file, int track);
  // The length of a track of file in seconds by this map: the time of its
  // latest event (its end of track in a complete reading).
  double trackSeconds(MidiFile& file, int track) const;
  // A change of tempo from tick on; changes may come in any order.
  void addChange(std::int64_t tick, int microsecondsPerQuarterNote);
  void setTicksPerQuarterNote(int ticks);

  int getTicksPerQuarterNote() const;
  // The changes in tick order, the first at tick 0 (the default tempo when
  // the file sets none there).
  int getChangeCount() const;
  std::int64_t getChangeTick(int index) const;
  int getChangeMicroseconds(int index) const;
  double getChangeTempo(int index) const;  // quarter notes a minute
  // The tempo in effect at tick, in microseconds a quarter note.
  int microsecondsPerQuarterNoteAt(std::int64_t tick) const;

  // From ticks (0 or more) to time: microseconds and milliseconds rounded
  // down, seconds as the nearest double.
  std::int64_t microsecondsAt(std::int64_t tick) const;
  std::int64_t millisecondsAt(std::int64_t tick) const;
  double secondsAt(std::int64_t tick) const;
  // From time back to ticks: the last tick whose time, rounded down as
  // above, is at or before the time (a tick is due once its time has come);
  // 0 for times before the start. So tickAtMicroseconds(microsecondsAt(t))
  // is t whenever a tick lasts a microsecond or more, and the same holds
  // for milliseconds.
  std::int64_t tickAtMicroseconds(std::int64_t microseconds) const;
  std::int64_t tickAtMilliseconds(std::int64_t milliseconds) const;

 private:
  struct Change {
    std::int64_t tick;
    std::int64_t microseconds;  // microseconds a quarter note
    std::int64_t start;         // time of tick, in microseconds times the division
  };
  void settle();
  int changeAt(std::int64_t tick) const;
  int changeAtTime(std::int64_t scaled) const;
  std::int64_t scaledAt(std::int64_t tick) const;
  std::int64_t tickAtScaled(std::int64_t time, std::int64_t unit) const;

  int ticksPerQuarterNote;
  std::vector<Change> changes;
};

#endif

#include "MidiPerform.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "Diagnostic.h"

using tamblo::Diagnostic;

namespace {

constexpr int kBeatHistory = 100;

// The playing position in ticks, truncated; a position past what an int
// holds stays at its largest value instead of wrapping into the past.
int ticksAt(double beats, int ticksPerQuarterNote) {
  const double ticks = beats * ticksPerQuarterNote;
  if (ticks >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (ticks <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(ticks);
}

int clampToInt(double value) {
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

// The time of a timer in its ticks with their fraction: the same counter
// reading as getTime, without the truncation to whole ticks.
double fineTicks(const SigTimer& timer) {
  return timer.getTimeInSeconds() * timer.getTicksPerSecond();
}

// Later first in the heap's order, so that the earliest event stands at its
// top; equal times come out in track order.
struct LaterFirst {
  template <class Next>
  bool operator()(const Next& a, const Next& b) const {
    return a.time != b.time ? a.time > b.time : a.track > b.track;
  }
};

bool isNote(int status) {
  const int command = status & 0xF0;
  return command == 0x80 || command == 0x90;
}

}  // namespace

MidiPerform::MidiPerform()
    : MidiOutput(),
      tempo(120.0),
      pauseTime(0.0),
      playingQ(0),
      beatTimes(kBeatHistory),
      tempoMethod(0),
      amp(1.0),
      maxAmp(127),
      channelCollapseQ(0),
      trackCount(0),
      followQ(false),
      endAtFinishQ(true),
      finishedQ(false),
      fineQ(false),
      soundingKeys{},
      sustainDown{} {
  beatTimer.setTempo(tempo);
  beatIntervalTimer.setTempo(tempo);
  beatTimes.reset();
}

MidiPerform::MidiPerform(const char* filename) : MidiPerform() { read(filename); }

MidiPerform::~MidiPerform() = default;

void MidiPerform::read(const char* filename) {
  releaseSounding();
  playingQ = 0;
  pauseTime = 0.0;
  prepare(midifile.read(filename) != 0, filename);
}

void MidiPerform::readBytes(const unsigned char* data, std::size_t size, const char* name) {
  releaseSounding();
  playingQ = 0;
  pauseTime = 0.0;
  prepare(midifile.readBytes(data, size, name) != 0, name);
}

int MidiPerform::load(const char* filename) {
  releaseSounding();
  playingQ = 0;
  pauseTime = 0.0;
  const bool good = midifile.read(filename) != 0;
  prepare(good, filename, false);
  return good ? 1 : 0;
}

void MidiPerform::prepare(bool good, const char* filename, bool reportQ) {
  if (!good && reportQ) {
    Diagnostic::warningParts(Diagnostic::Out, "Error: midifile ", filename ? filename : "",
                             " is bad.");
  }
  trackCount = midifile.getNumTracks();
  trackIndex = std::make_unique<int[]>(static_cast<size_t>(trackCount));
  queue.clear();
  queue.reserve(static_cast<std::size_t>(trackCount));
  queueAll();
  tempoMap.build(midifile);
  if (followQ) tempo = openingTempo();
  applyTempo(tempo);
}

double MidiPerform::openingTempo() const { return tempoMap.getChangeTempo(0); }

void MidiPerform::queueNext(int track) {
  Collection<_MFEvent>& events = *midifile.getBase()[track];
  const int next = trackIndex[track];
  if (next >= events.getSize()) return;
  queue.push_back(Next{events.getBase()[next].time, track});
  std::push_heap(queue.begin(), queue.end(), LaterFirst());
}

void MidiPerform::queueAll() {
  queue.clear();
  finishedQ = false;
  const int tracks = trackIndex ? std::min(trackCount, midifile.getNumTracks()) : 0;
  for (int i = 0; i < tracks; ++i) {
    Collection<_MFEvent>& events = *midifile.getBase()[i];
    const int next = trackIndex[i];
    if (next < events.getSize()) queue.push_back(Next{events.getBase()[next].time, i});
  }
  std::make_heap(queue.begin(), queue.end(), LaterFirst());
}

void MidiPerform::setComplete(bool complete) { midifile.setComplete(complete); }

bool MidiPerform::isComplete() const { return midifile.isComplete(); }

void MidiPerform::setFollowTempo(bool follow) {
  followQ = follow;
  if (follow) {
    tempo = openingTempo();
    applyTempo(tempo);
  }
}

bool MidiPerform::getFollowTempo() const { return followQ; }

void MidiPerform::setEndAtFinish(bool end) { endAtFinishQ = end; }

bool MidiPerform::isFinished() const { return finishedQ; }

MidiFile& MidiPerform::getMidiFile() { return midifile; }

const TempoMap& MidiPerform::getTempoMap() const { return tempoMap; }

// Following the map, a beat is a quarter note at the opening tempo: the
// position in beats is a time in the file, scaled by the tempo.
double MidiPerform::ticksAtBeat(double beat) {
  if (!followQ) return beat * midifile.getTicksPerQuarterNote();
  const double microseconds = beat * tempoMap.getChangeMicroseconds(0);
  if (!(microseconds < 9.0e18)) return microseconds > 0.0 ? static_cast<double>(INT_MAX) : 0.0;
  return static_cast<double>(
      tempoMap.tickAtMicroseconds(static_cast<std::int64_t>(std::floor(microseconds))));
}

int MidiPerform::nowInTicks() {
  const double beats = nowInBeats();
  if (!followQ) return ticksAt(beats, midifile.getTicksPerQuarterNote());
  return clampToInt(ticksAtBeat(beats));
}

double MidiPerform::nowInBeats() const {
  if (!fineQ) return beatTimer.getPeriodCount();
  return fineTicks(beatTimer) / beatTimer.getPeriod();
}

// The beat clock's time, in milliseconds, at which check finds the tick
// due: the inverse of nowInTicks. By the clock's fraction it is the tick's
// own time, one nanosecond later so that rounding of the reading cannot
// leave it a hair short; by whole milliseconds it is the first whole one
// whose position, computed as check computes it, reaches the tick.
double MidiPerform::dueAtMs(int tick) {
  double beats = 0.0;
  if (followQ) {
    const double opening = tempoMap.getChangeMicroseconds(0);
    beats = static_cast<double>(tempoMap.microsecondsAt(tick)) / opening;
  } else {
    beats = static_cast<double>(tick) / midifile.getTicksPerQuarterNote();
  }
  const double period = beatTimer.getPeriod();
  const double ms = beats * period;
  if (fineQ) return ms + 1e-6;
  if (!(ms < 9.0e15)) return ms;  // far beyond any performance, or not a number
  double whole = std::max(0.0, std::ceil(ms) - 1.0);
  for (int step = 0; step < 4; ++step, whole += 1.0) {
    const double position = static_cast<double>(whole / static_cast<long double>(period));
    const int reached = followQ ? clampToInt(ticksAtBeat(position))
                                : ticksAt(position, midifile.getTicksPerQuarterNote());
    if (reached >= tick) break;
  }
  return whole;
}

double MidiPerform::getDueInMs() {
  if (!playingQ || !trackIndex || finishedQ) return -1.0;
  double holdIn = -1.0;
  if (tempoMethod != 0) {
    if (beatIntervalTimer.expired() != 0) return -1.0;
    holdIn = beatIntervalTimer.getPeriod() - fineTicks(beatIntervalTimer);
  }
  if (queue.empty()) return 0.0;
  const double due = dueAtMs(queue.front().time) - fineTicks(beatTimer);
  if (holdIn >= 0.0 && due >= holdIn) return -1.0;
  return due > 0.0 ? due : 0.0;
}

void MidiPerform::setFineTiming(bool fine) { fineQ = fine; }

bool MidiPerform::getFineTiming() const { return fineQ; }

void MidiPerform::play() {
  if (playingQ) return;
  playingQ = 1;
  beatTimer.reset();
  beatIntervalTimer.sync(beatTimer);
  // Resumes at the held position; the interval clock starts from now, so a
  // beat is due one beat after resuming as after starting.
  beatTimer.adjustPeriod(pauseTime / beatTimer.getPeriod());
}

void MidiPerform::pause() {
  if (!playingQ) return;
  double held = beatTimer.getTime();
  // Held after a missed beat, playing stands where the hold began, however
  // far the clock has run on since.
  if (tempoMethod != 0 && beatIntervalTimer.expired() != 0) {
    held -= beatIntervalTimer.getTime() - beatIntervalTimer.getPeriod();
  }
  pauseTime = held;
  playingQ = 0;
}

void MidiPerform::stop() {
  pause();
  releaseSounding();
}

void MidiPerform::rewind() { moveTo(0.0); }

void MidiPerform::setBeatLocation(double beat) { moveTo(beat); }

void MidiPerform::moveTo(double beat) {
  if (!(beat > 0.0)) beat = 0.0;  // NaN too
  releaseSounding();
  const double target =
      followQ ? std::ceil(ticksAtBeat(beat)) : beat * midifile.getTicksPerQuarterNote();
  const int tracks = trackIndex ? std::min(trackCount, midifile.getNumTracks()) : 0;
  for (int i = 0; i < tracks; ++i) {
    Collection<_MFEvent>& track = *midifile.getBase()[i];
    const _MFEvent* events = track.getBase();
    // Event times only grow along a track: the first one at or after the
    // target is found by halving.
    long low = 0;
    long high = track.getSize();
    while (low < high) {
      const long middle = low + (high - low) / 2;
      if (events[middle].time < target) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    trackIndex[i] = static_cast<int>(low);
  }
  queueAll();
  pauseTime = beat * beatTimer.getPeriod();
  if (playingQ) {
    beatTimer.reset();
    beatIntervalTimer.sync(beatTimer);
    beatTimer.adjustPeriod(beat);
  }
}

void MidiPerform::check() {
  if (!playingQ || !trackIndex) return;
  // Hold: a whole beat has passed without one from outside.
  if (tempoMethod != 0 && beatIntervalTimer.expired() != 0) return;
  const int now = nowInTicks();
  Collection<_MFEvent>** trackList = midifile.getBase();
  // A pass may find several ticks due at once. They go out in time order
  // across the tracks, equal times in track order: a note-off in one track
  // and a new note-on of that key a tick later in another must not swap.
  // Only the first event of each track that is not yet sent is queued.
  while (!queue.empty() && queue.front().time <= now) {
    std::pop_heap(queue.begin(), queue.end(), LaterFirst());
    const int track = queue.back().track;
    queue.pop_back();
    Collection<_MFEvent>& events = *trackList[track];
    if (trackIndex[track] < events.getSize()) {
      sendEvent(events.getBase()[trackIndex[track]]);
      ++trackIndex[track];
    }
    queueNext(track);
  }
  // Every track has been played to its end.
  if (queue.empty()) {
    finishedQ = true;
    if (endAtFinishQ) Diagnostic::end(0);
  }
}

void MidiPerform::sendEvent(_MFEvent& event) {
  const long size = event.data.getSize();
  if (size <= 0) return;
  const unsigned char* data = event.data.getBase();
  if (midifile.isComplete() && data[0] >= 0xF0) {
    // Meta events are the file's own, never messages.
    if (data[0] == 0xF0 || data[0] == 0xF7) sendSystemExclusive(data, size);
    return;
  }
  // A note turned into a marker by the reader (status byte 0 to 11) is a cue
  // for the program, not a message: on the wire its bytes would be taken as
  // data under the running status of the previous message.
  if (data[0] < 0x80) return;
  if (size > 3) {
    rawsend(data, static_cast<int>(size));
    return;
  }
  unsigned char bytes[3] = {data[0], size > 1 ? data[1] : static_cast<unsigned char>(0),
                            size > 2 ? data[2] : static_cast<unsigned char>(0)};
  if (isNote(bytes[0])) {
    if (channelCollapseQ == 1) bytes[0] &= 0xF0;
    if (size == 3 && bytes[2] != 0) {
      const double scaled = bytes[2] * amp;
      bytes[2] = static_cast<unsigned char>(scaled >= maxAmp ? maxAmp
                                            : scaled > 0.0   ? static_cast<int>(scaled)
                                                             : 0);
    }
  }
  noteSent(bytes, static_cast<int>(size));
  // Through send, so that a recording of this output sees the performance.
  switch (size) {
    case 1:
      send(bytes[0]);
      break;
    case 2:
      send(bytes[0], bytes[1]);
      break;
    default:
      send(bytes[0], bytes[1], bytes[2]);
      break;
  }
}

// F0 or F7, a length and the data: a system exclusive message is F0 and its
// data, an escape is its data alone (a packet of a message or any bytes).
void MidiPerform::sendSystemExclusive(const unsigned char* data, long size) {
  long at = 1;
  std::uint32_t length = 0;
  while (at < size && at < 6) {
    const unsigned char byte = data[at++];
    length = (length << 7) | (byte & 0x7F);
    if (byte < 0x80) break;
  }
  const long available = size - at;
  const long count = std::min<long>(available, static_cast<long>(length));
  if (data[0] == 0xF0) rawsend(data, 1);
  if (count > 0) rawsend(data + at, static_cast<int>(std::min<long>(count, INT_MAX)));
}

void MidiPerform::noteSent(const unsigned char* bytes, int count) {
  if (count != 3) return;
  const int command = bytes[0] & 0xF0;
  const int channel = bytes[0] & 0x0F;
  if (command == 0x80 || command == 0x90) {
    const int key = bytes[1] & 0x7F;
    const unsigned char bit = static_cast<unsigned char>(1u << (key & 7));
    if (command == 0x90 && bytes[2] != 0) {
      soundingKeys[channel][key >> 3] |= bit;
    } else {
      soundingKeys[channel][key >> 3] &= static_cast<unsigned char>(~bit);
    }
  } else if (command == 0xB0 && bytes[1] == 64) {
    sustainDown[channel] = bytes[2] >= 64;
  }
}

void MidiPerform::releaseSounding() {
  for (int channel = 0; channel < 16; ++channel) {
    for (int group = 0; group < 128 / 8; ++group) {
      unsigned char keys = soundingKeys[channel][group];
      soundingKeys[channel][group] = 0;
      for (int bit = 0; keys != 0; ++bit, keys >>= 1) {
        if (keys & 1) send(0x80 | channel, group * 8 + bit, 0);
      }
    }
    if (sustainDown[channel]) {
      sustainDown[channel] = 0;
      send(0xB0 | channel, 64, 0);
    }
  }
}

void MidiPerform::beat() {
  beatTimes.insert(static_cast<double>(beatStampTimer.getTime()));
  switch (tempoMethod) {
    case 1:
      beat_constant();
      break;
    case 2:
    case 3:
    case 4:
    case 5:
      if (beatTimes.getCount() > 1) {
        beat_tracktempo(tempoMethod - 1);
      } else {
        beat_constant();
      }
      break;
    default:
      beat_automatic();
      break;
  }
  const double position = playingQ ? beatTimer.getPeriodCount() : pauseTime / beatTimer.getPeriod();
  Diagnostic::warningParts(Diagnostic::Out, " Current Tempo: ", tempo,
                           "\t\t Current Beat: ", position);
}

void MidiPerform::beat_constant() {
  Diagnostic::warning(Diagnostic::Out, "Beat CONSTANT");
  realign();
}

void MidiPerform::beat_automatic() { Diagnostic::warning(Diagnostic::Out, "Beat AUTOMATIC"); }

void MidiPerform::beat_tracktempo(int count) {
  if (beatTimes.getCount() <= 2) return;
  tempo = getAverageTempo(count);
  realign();
  applyTempo(tempo);
}

// A beat stands for the start of the next beat of the music: the position
// moves by what separates the two, and a beat that came more than two beats
// late moves it only by the fraction.
void MidiPerform::realign() {
  const double passed = beatIntervalTimer.getPeriodCount();
  double shift = 1.0 - passed;
  if (shift < -1.0) shift -= std::trunc(shift);
  beatTimer.adjustPeriod(shift);
  beatIntervalTimer.adjustPeriod(-passed);
}

void MidiPerform::applyTempo(double bpm) {
  const double oldPeriod = beatTimer.getPeriod();
  beatTimer.setTempo(bpm);
  beatIntervalTimer.setTempo(bpm);
  // The held position is kept in beats, as the running clocks keep theirs.
  if (!playingQ) pauseTime *= beatTimer.getPeriod() / oldPeriod;
}

double MidiPerform::getAverageTempo(int count) {
  long double sum = 0.0L;
  int i = 0;
  while (i < count && i < beatTimes.getCount() - 1) {
    sum += static_cast<long double>(beatTimes[i]) - beatTimes[i + 1];
    ++i;
  }
  if (i == 0 || sum == 0.0L) return tempo;
  return static_cast<double>(i / sum * 60.0L * 1000.0L);
}

void MidiPerform::setTempoMethod(int method) {
  tempoMethod = method;
  if (method == 0) beatTimes.reset();
}

int MidiPerform::getTempoMethod() { return tempoMethod; }

void MidiPerform::setTempo(double bpm) {
  tempo = bpm;
  applyTempo(bpm);
}

double MidiPerform::getTempo() { return tempo; }

void MidiPerform::setAmp(double factor) {
  if (!(factor >= 0.0)) return;  // negative, or not a number
  amp = factor;
}

double MidiPerform::getAmp() { return amp; }

void MidiPerform::setMaxAmp(int value) { maxAmp = value < 0 ? 0 : value > 127 ? 127 : value; }

int MidiPerform::getMaxAmp() { return maxAmp; }

int MidiPerform::channelCollapse(int state) {
  if (state == 0 || state == 1) channelCollapseQ = state;
  return channelCollapseQ;
}

int MidiPerform::getBeatLocation() {
  if (!playingQ) return static_cast<int>(pauseTime / beatTimer.getPeriod());
  return beatTimer.expired();
}

double MidiPerform::getBeatFraction() { return beatIntervalTimer.getPeriod(); }

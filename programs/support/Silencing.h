// What a program that stops playing sends last, so that nothing it started
// goes on sounding: on every channel the sustain pedal up (controller 64,
// value 0) and all notes off (controller 123), after whatever note-offs the
// program sends itself.
#ifndef TAMBLO_PROGRAMS_SILENCING_H
#define TAMBLO_PROGRAMS_SILENCING_H

#include "MidiOutPort_linux.h"

namespace tamblo::programs {

// Channel 1 to 16 in order, each its sustain off, then its all notes off.
void releaseEveryChannel(MidiOutPort_linux& output);

// While it lives, what the program sends waits for a receiver whose input
// is full, as a synthesizer's is after thousands of note-offs at once, so
// that the controllers at the end arrive too; for at most kStopWaitMs in
// all, so that a receiver that has stopped reading does not keep the
// program from ending.
class StopBurst {
 public:
  static constexpr int kStopWaitMs = 2000;
  StopBurst();
  ~StopBurst();
  StopBurst(const StopBurst&) = delete;
  StopBurst& operator=(const StopBurst&) = delete;
};

}  // namespace tamblo::programs

#endif

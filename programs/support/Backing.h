// A file played in time on an output port while a live program listens
// (tamblo-record and tamblo-dump's --play; a loop cable, or a virtual
// sequencer's loopback, brings it back as input), all tracks joined, at the
// file's own tempos. Its channel messages, system exclusive and escape
// messages are sent in time, as tamblo-play sends them; meta events are not.
#ifndef TAMBLO_PROGRAMS_BACKING_H
#define TAMBLO_PROGRAMS_BACKING_H

#include "MidiFile.h"
#include "MidiOutPort_linux.h"
#include "SigTimer.h"
#include "TempoMap.h"

namespace tamblo::programs {

class Backing {
 public:
  // Reads the file; the reader's progress lines are shown on standard error
  // only when the file is refused (ok() is false then).
  Backing(const char* name, int port);
  bool ok() const { return readQ; }
  bool done();
  // Milliseconds until the next event is due (0 when it is due now), -1
  // before the first play or after the last event.
  double dueInMs();
  // Starts the file's clock at clock's zero; else the first play starts it.
  void startAt(const SigTimer& clock);
  // Sends what is due; the first call starts the file's clock.
  void play();
  // The end of the playing, whether the file was played out or not: a
  // note-off for each key still sounding, then sustain off and all notes off
  // on every channel. Once; play sends nothing after it.
  void stop();

 private:
  double dueMs(const _MFEvent& event) const;
  void send(_MFEvent& event);

  MidiFile file;
  TempoMap map;
  MidiOutPort_linux output;
  SigTimer clock;
  int next = 0;
  bool readQ = false;
  bool startedQ = false;
  bool stoppedQ = false;
  // The keys of each channel a note-on has left sounding.
  bool sounding[16][128] = {};
};

// Sets the program's clock to 0 now and the file's (when there is one) to
// the same zero, the clock's first reading already made: that reading
// measures the clock, which takes a while, and must not fall between the
// zero and the first events.
void startTogether(SigTimer& clock, Backing* backing);

}  // namespace tamblo::programs

#endif

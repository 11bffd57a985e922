// A file played in time on an output port while a live program listens
// (tamblo-record and tamblo-dump's --play; a loop cable, or a virtual
// sequencer's loopback, brings it back as input), all tracks joined, at the
// file's own tempos. Its channel messages are sent; meta events, system
// exclusive and escape messages are not.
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
  // Sends what is due; the first call starts the file's clock.
  void play();

 private:
  double dueMs(const _MFEvent& event) const;

  MidiFile file;
  TempoMap map;
  MidiOutPort_linux output;
  SigTimer clock;
  int next = 0;
  bool readQ = false;
  bool startedQ = false;
};

}  // namespace tamblo::programs

#endif

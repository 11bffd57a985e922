// Shared by tamblo-record and tamblo-dump: a file played in time on an output
// port while the program listens (a loop cable, or a virtual sequencer's
// loopback, brings it back as input), all tracks joined, at 120 beats a
// minute.
#ifndef TAMBLO_PROGRAM_BACKING_H
#define TAMBLO_PROGRAM_BACKING_H

#include <iostream>
#include <sstream>

#include "MidiFile.h"
#include "MidiOutPort_linux.h"
#include "SigTimer.h"

namespace tamblo::programs {

class Backing {
 public:
  Backing(const char* name, int port) : output(port, 1) {
    // The reader's progress lines are shown only when the file is refused.
    std::ostringstream progress;
    std::streambuf* saved = std::cout.rdbuf(progress.rdbuf());
    readQ = file.read(name) != 0;
    std::cout.rdbuf(saved);
    if (!readQ) std::cerr << progress.str();
    if (!readQ) return;
    file.joinTracks();
    millisecondsPerTick = 500.0 / file.getTicksPerQuarterNote();  // 120 beats a minute
  }
  bool ok() const { return readQ; }
  bool done() { return !readQ || next >= file.getNumEvents(0); }
  // Milliseconds until the next event is due (0 when it is due now), -1
  // before the first play or after the last event.
  double dueInMs() {
    if (!startedQ || done()) return -1.0;
    const double due =
        file.getEvent(0, next).time * millisecondsPerTick - clock.getTimeInSeconds() * 1000.0;
    return due > 0.0 ? due : 0.0;
  }
  // Sends what is due; the first call starts the file's clock.
  void play() {
    if (!startedQ) {
      clock.reset();
      startedQ = true;
    }
    const double now = clock.getTimeInSeconds() * 1000.0;
    while (!done()) {
      _MFEvent& event = file.getEvent(0, next);
      if (event.time * millisecondsPerTick > now) break;
      output.rawsend(event.data.getBase(), static_cast<int>(event.data.getSize()));
      ++next;
    }
  }

 private:
  MidiFile file;
  MidiOutPort_linux output;
  SigTimer clock;
  double millisecondsPerTick = 1.0;
  int next = 0;
  bool readQ = false;
  bool startedQ = false;
};

}  // namespace tamblo::programs

#endif

// Shared by tamblo-record and tamblo-dump: a file played in time on an output
// port while the program listens (a loop cable, or a virtual sequencer's
// loopback, brings it back as input), all tracks joined, at the file's own
// tempos. Its channel messages are sent; meta events, system exclusive and
// escape messages are not.
#ifndef TAMBLO_PROGRAM_BACKING_H
#define TAMBLO_PROGRAM_BACKING_H

#include <iostream>
#include <sstream>

#include "MidiFile.h"
#include "MidiOutPort_linux.h"
#include "SigTimer.h"
#include "TempoMap.h"

namespace tamblo::programs {

class Backing {
 public:
  Backing(const char* name, int port) : output(port, 1) {
    // The reader's progress lines are shown only when the file is refused.
    std::ostringstream progress;
    std::streambuf* saved = std::cout.rdbuf(progress.rdbuf());
    file.setComplete(true);  // notes of every key, and the tempo map
    readQ = file.read(name) != 0;
    std::cout.rdbuf(saved);
    if (!readQ) std::cerr << progress.str();
    if (!readQ) return;
    file.joinTracks();
    file.absoluteTime();
    map.build(file);
  }
  bool ok() const { return readQ; }
  bool done() { return !readQ || next >= file.getNumEvents(0); }
  // Milliseconds until the next event is due (0 when it is due now), -1
  // before the first play or after the last event.
  double dueInMs() {
    if (!startedQ || done()) return -1.0;
    const double due = dueMs(file.getEvent(0, next)) - clock.getTimeInSeconds() * 1000.0;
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
      if (dueMs(event) > now) break;
      const long size = event.data.getSize();
      if (size > 0 && event.data[0] >= 0x80 && event.data[0] < 0xF0) {
        output.rawsend(event.data.getBase(), static_cast<int>(size));
      }
      ++next;
    }
  }

 private:
  double dueMs(const _MFEvent& event) const {
    return static_cast<double>(map.microsecondsAt(event.time)) / 1000.0;
  }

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

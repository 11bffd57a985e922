#include "Backing.h"

#include <iostream>
#include <sstream>

namespace tamblo::programs {

Backing::Backing(const char* name, int port) : output(port, 1) {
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

bool Backing::done() { return !readQ || next >= file.getNumEvents(0); }

double Backing::dueInMs() {
  if (!startedQ || done()) return -1.0;
  const double due = dueMs(file.getEvent(0, next)) - clock.getTimeInSeconds() * 1000.0;
  return due > 0.0 ? due : 0.0;
}

void Backing::play() {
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

double Backing::dueMs(const _MFEvent& event) const {
  return static_cast<double>(map.microsecondsAt(event.time)) / 1000.0;
}

}  // namespace tamblo::programs

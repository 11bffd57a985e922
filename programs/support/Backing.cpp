/*
 * Reads a MIDI file, joins its tracks into one list in absolute time and sends the events to an
 * output port as the tempo map makes them due. The cursor next moves forward as play sends,
 * against a clock started by startAt or else by the first play. Along the way send records which
 * keys are down, and stop uses that record to release them. After a failed read or a stop, done is
 * true and play sends nothing.
 */
#include "Backing.h"

#include <iostream>

#include "Silencing.h"

namespace tamblo::programs {

Backing::Backing(const char* name, int port) : output(port, 1) {
  file.setComplete(true);                 // notes of every key, and the tempo map
  // With failbit set, insertions into std::cout write nothing until clear() below.
  std::cout.setstate(std::ios::failbit);  // the reader's progress lines are dropped
  readQ = file.read(name) != 0;
  std::cout.clear();
  if (!readQ) return;
  file.joinTracks();
  file.absoluteTime();
  map.build(file);
}

bool Backing::done() { return !readQ || stoppedQ || next >= file.getNumEvents(0); }

double Backing::dueInMs() {
  if (!startedQ || done()) return -1.0;
  const double due = dueMs(file.getEvent(0, next)) - clock.getTimeInSeconds() * 1000.0;
  // An overdue event gives 0, since a negative result means that nothing is due.
  return due > 0.0 ? due : 0.0;
}

void Backing::startAt(const SigTimer& zero) {
  clock.sync(zero);
  startedQ = true;
}

void startTogether(SigTimer& clock, Backing* backing) {
  clock.getTimeInSeconds();
  clock.reset();
  if (backing) backing->startAt(clock);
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
    send(event);
    ++next;
  }
}

// A channel message as it is; a system exclusive (0xF0, its length, the
// rest) as 0xF0 and the rest; an escape (0xF7, its length, bytes) as its
// bytes alone.
void Backing::send(_MFEvent& event) {
  const long size = event.data.getSize();
  if (size <= 0) return;
  const unsigned char* data = event.data.getBase();
  const int status = data[0];
  if (status >= 0x80 && status < 0xF0) {
    output.rawsend(data, static_cast<int>(size));
    const int channel = status & 0x0F;
    // A note-on with velocity 0 counts as a release: 90 3C 40 marks key 60 as down, 90 3C 00 as
    // up.
    if (size == 3 && (status & 0xF0) == 0x90) sounding[channel][data[1] & 0x7F] = data[2] != 0;
    if (size == 3 && (status & 0xF0) == 0x80) sounding[channel][data[1] & 0x7F] = false;
    return;
  }
  if (status != 0xF0 && status != 0xF7) return;
  long at = 1;
  long length = 0;
  // The length has seven bits a byte, high bit set on all but the last: 81 00 gives (1 << 7) | 0 =
  // 128. At most five bytes are read.
  while (at < size && at < 6) {
    const unsigned char byte = data[at++];
    length = (length << 7) | (byte & 0x7F);
    if (byte < 0x80) break;
  }
  // A length larger than the data is cut to the bytes that remain.
  const long count = length < size - at ? length : size - at;
  if (status == 0xF0) output.rawsend(0xF0);
  if (count > 0) output.rawsend(data + at, static_cast<int>(count));
}

void Backing::stop() {
  // A second call does nothing.
  if (stoppedQ || !readQ) return;
  stoppedQ = true;
  const StopBurst burst;
  for (int channel = 0; channel < 16; ++channel) {
    for (int key = 0; key < 128; ++key) {
      if (sounding[channel][key]) output.rawsend(0x80 | channel, key, 0);
    }
  }
  releaseEveryChannel(output);
}

double Backing::dueMs(const _MFEvent& event) const {
  return static_cast<double>(map.microsecondsAt(event.time)) / 1000.0;
}

}  // namespace tamblo::programs

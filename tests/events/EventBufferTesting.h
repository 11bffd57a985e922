// The event buffer's fixture and the events its tests schedule.
#ifndef TAMBLO_TEST_EVENT_BUFFER_TESTING_H
#define TAMBLO_TEST_EVENT_BUFFER_TESTING_H

#include "EventTesting.h"
#include "MidiEvent.h"
#include "NoteEvent.h"

namespace tamblo::test {

class EventBufferTest : public EventFixture {};

// Activates the note last, once its fields are filled in, so it can be inserted as returned.
inline NoteEvent note(int channel, int key, int velocity, int offVelocity, int time, int duration) {
  NoteEvent n;
  n.setChannel(channel);
  n.setKey(key);
  n.setVelocity(velocity);
  n.setOffVelocity(offVelocity);
  n.setOnDur(time, duration);
  n.activate();
  return n;
}

// The status goes in whole, so for a channel message the caller combines the channel into it,
// where note() takes the channel separately.
inline MidiEvent midi(int status, int data1, int data2, int time) {
  MidiEvent m;
  m.setP0(status);
  m.setP1(data1);
  m.setP2(data2);
  m.setTime(time);
  m.activate();
  return m;
}

}  // namespace tamblo::test

#endif

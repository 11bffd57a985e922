/*
 * Plays one note in two steps, with the status telling which comes next: action at 2 starts the
 * note and moves to 1, action at 1 stops it and moves to 0. P0 to P3 hold channel, key, velocity
 * and off velocity. off ends the note early from either state.
 */
#include "NoteEvent.h"

#include "EventBuffer.h"

NoteEvent::NoteEvent() {
  setType(10);
  setP0(0);
  setP1(0);
  setP2(127);
  setP3(127);
}

NoteEvent::~NoteEvent() = default;

void NoteEvent::setChannel(int value) { setP0(value); }
void NoteEvent::setChan(int value) { setP0(value); }
void NoteEvent::setKeyno(int value) { setP1(value); }
void NoteEvent::setKey(int value) { setP1(value); }
void NoteEvent::setVelocity(int value) { setP2(value); }
void NoteEvent::setVel(int value) { setP2(value); }
void NoteEvent::setOffVelocity(int value) { setP3(value); }
void NoteEvent::setOffVel(int value) { setP3(value); }
int NoteEvent::getChannel() const { return getP0(); }
int NoteEvent::getChan() const { return getP0(); }
int NoteEvent::getKeyno() const { return getP1(); }
int NoteEvent::getKey() const { return getP1(); }
int NoteEvent::getVelocity() const { return getP2(); }
int NoteEvent::getVel() const { return getP2(); }
int NoteEvent::getOffVelocity() const { return getP3(); }
int NoteEvent::getOffVel() const { return getP3(); }

void NoteEvent::action(EventBuffer* buffer) {
  if (buffer != nullptr) action(*buffer);
}

void NoteEvent::off(EventBuffer* buffer) {
  if (buffer != nullptr) off(*buffer);
}

void NoteEvent::action(EventBuffer& buffer) {
  switch (getStatus()) {
    case 2:
      buffer.play(getP0(), getP1(), getP2());
      setStatus(1);
      break;
    case 1:
      // Channel and key are read again here, so they must not change while the note sounds, or the
      // stop goes to a different note. With P0 to P3 at 0, 60, 100, 64 the calls are play(0, 60,
      // 100), then off(0, 60, 64).
      buffer.off(getP0(), getP1(), getP3());
      setStatus(0);
      break;
    default:
      break;
  }
}

void NoteEvent::off(EventBuffer& buffer) {
  switch (getStatus()) {
    case 1:
      buffer.off(getP0(), getP1(), getP3());
      setStatus(0);
      break;
    // Already ended, so a repeated off sends nothing.
    case 0:
      break;
    default:
      // Not started yet: there is nothing sounding to stop.
      setStatus(0);
  }
}

void NoteEvent::print() const { Event::print(); }

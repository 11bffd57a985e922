#include "MultiStageEvent.h"

// action and off by reference forward by the type code's subtype; they live
// with the family's list, in events/EventFamily.cpp.

MultiStageEvent::MultiStageEvent() { setType(4); }

MultiStageEvent::~MultiStageEvent() = default;

void MultiStageEvent::setOnTime(int t) { setTime1(t); }

void MultiStageEvent::setDuration(int d) { setTime2(d); }

void MultiStageEvent::setDur(int d) { setTime2(d); }

void MultiStageEvent::setOnDur(int t, int d) {
  setTime1(t);
  setTime2(d);
}

int MultiStageEvent::getOnTime() const { return getTime1(); }

int MultiStageEvent::getDuration() const { return getTime2(); }

int MultiStageEvent::getDur() const { return getTime2(); }

int MultiStageEvent::getOffTime() const { return getTime2(); }

void MultiStageEvent::action(EventBuffer* buffer) {
  if (buffer != nullptr) action(*buffer);
}

void MultiStageEvent::off(EventBuffer* buffer) {
  if (buffer != nullptr) off(*buffer);
}

void MultiStageEvent::print() const { Event::print(); }

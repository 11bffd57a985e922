/*
 * Stores an event with a start and an end as start time and duration. The off time is derived from
 * the two, so moving the start later moves the end with it.
 */
#include "TwoStageEvent.h"

#include "foundation/Wrapping.h"

// action and off by reference forward by the type code's subtype; they live
// with the family's list, in events/EventFamily.cpp.

TwoStageEvent::TwoStageEvent() { setType(2); }

TwoStageEvent::~TwoStageEvent() = default;

void TwoStageEvent::setOnTime(int t) { setTime1(t); }

void TwoStageEvent::setDuration(int d) { setTime2(d); }

void TwoStageEvent::setDur(int d) { setTime2(d); }

void TwoStageEvent::setOnDur(int t, int d) {
  setTime1(t);
  setTime2(d);
}

// Needs the on time set first: with it at 100, setOff(150) stores a duration of 50, and a later
// setOnTime(120) puts the end at 170.
void TwoStageEvent::setOff(int t) { setTime2(tamblo::detail::wrappingDifference(t, getTime1())); }

// The start is worked back from the end: setOffDur(150, 50) gives 100.
void TwoStageEvent::setOffDur(int t, int d) {
  setTime2(d);
  setTime1(tamblo::detail::wrappingDifference(t, d));
}

int TwoStageEvent::getOnTime() const { return getTime1(); }

int TwoStageEvent::getDuration() const { return getTime2(); }

int TwoStageEvent::getDur() const { return getTime2(); }

int TwoStageEvent::getOffTime() const {
  return tamblo::detail::wrappingSum(getTime1(), getTime2());
}

void TwoStageEvent::action(EventBuffer* buffer) {
  if (buffer != nullptr) action(*buffer);
}

void TwoStageEvent::off(EventBuffer* buffer) {
  if (buffer != nullptr) off(*buffer);
}

void TwoStageEvent::print() const { Event::print(); }

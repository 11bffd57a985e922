#include "OneStageEvent.h"

// action and off by reference forward by the type code's subtype; they live
// with the family's list, in events/EventFamily.cpp.

OneStageEvent::OneStageEvent() { setType(1); }

OneStageEvent::~OneStageEvent() = default;

void OneStageEvent::setTime(int t) { setTime1(t); }

int OneStageEvent::getTime() const { return getTime1(); }

int OneStageEvent::getActionTime() const { return getTime1(); }

void OneStageEvent::action(EventBuffer* buffer) {
  if (buffer != nullptr) action(*buffer);
}

void OneStageEvent::off(EventBuffer* buffer) {
  if (buffer != nullptr) off(*buffer);
}

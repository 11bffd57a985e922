#include "OneStageEvent.h"

#include "events/EventWork.h"

void tamblo::detail::oneStageAction(Event& event, EventBuffer& buffer) {
  if (concreteSubtype(event)) midiAction(event, buffer);
}

void tamblo::detail::oneStageOff(Event& event) { event.setStatus(0); }

OneStageEvent::OneStageEvent() { setType(1); }

OneStageEvent::~OneStageEvent() = default;

void OneStageEvent::setTime(int t) { setTime1(t); }

int OneStageEvent::getTime() const { return getTime1(); }

int OneStageEvent::getActionTime() const { return getTime1(); }

void OneStageEvent::action(EventBuffer* buffer) {
  if (buffer != nullptr) action(*buffer);
}

void OneStageEvent::action(EventBuffer& buffer) { tamblo::detail::oneStageAction(*this, buffer); }

void OneStageEvent::off(EventBuffer* buffer) {
  if (buffer != nullptr) off(*buffer);
}

void OneStageEvent::off(EventBuffer&) { tamblo::detail::oneStageOff(*this); }

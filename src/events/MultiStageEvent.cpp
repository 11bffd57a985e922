#include "MultiStageEvent.h"

#include "events/EventWork.h"

void tamblo::detail::multiStageAction(Event& event, EventBuffer& buffer) {
  if (concreteSubtype(event)) functionAction(event, buffer);
}

void tamblo::detail::multiStageOff(Event& event) { event.setStatus(0); }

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

void MultiStageEvent::action(EventBuffer& buffer) {
  tamblo::detail::multiStageAction(*this, buffer);
}

void MultiStageEvent::off(EventBuffer* buffer) {
  if (buffer != nullptr) off(*buffer);
}

void MultiStageEvent::off(EventBuffer&) { tamblo::detail::multiStageOff(*this); }

void MultiStageEvent::print() const { Event::print(); }

#include "FunctionEvent.h"

#include <cstring>

#include "EventBuffer.h"

#include "events/EventWork.h"

namespace {

FunctionEvent::Function functionOf(Event& event) {
  FunctionEvent::Function function;
  std::memcpy(&function, &event.charValue(0), sizeof function);
  return function;
}

bool onOrActive(const Event& event) {
  const int status = event.getStatus();
  return status == 1 || status == 2;
}

}  // namespace

void tamblo::detail::functionAction(FunctionEvent& event, EventBuffer& buffer) {
  if (!onOrActive(event)) return;
  if (FunctionEvent::Function function = functionOf(event)) function(event, buffer);
}

void tamblo::detail::functionAction(Event& event, EventBuffer& buffer) {
  if (auto* functionEvent = dynamic_cast<FunctionEvent*>(&event)) {
    functionAction(*functionEvent, buffer);
    return;
  }
  if (!onOrActive(event)) return;
  FunctionEvent::Function function = functionOf(event);
  if (function == nullptr) return;
  // The function's parameter is a FunctionEvent; viewing an object of
  // another class as one would be undefined.
  FunctionEvent lent;
  static_cast<Event&>(lent) = event;
  const bool inPool = PoolWatch::holds(buffer, event);
  const unsigned long pool = PoolWatch::generation(buffer);
  const unsigned long tenancy = inPool ? PoolWatch::tenancy(buffer, event) : 0;
  function(lent, buffer);
  if (!inPool) {
    event = lent;
    return;
  }
  // A function that resized the buffer has freed the slot the event was in;
  // one that removed the event (off, reset) has ended it, and the slot may
  // hold a new event by now.
  if (PoolWatch::generation(buffer) == pool && PoolWatch::tenancy(buffer, event) == tenancy) {
    event = lent;
  }
}

FunctionEvent::FunctionEvent() {
  setType(12);
  setFunction(nullptr);
}

FunctionEvent::~FunctionEvent() = default;

void FunctionEvent::setFunction(Function function) {
  std::memcpy(&charValue(0), &function, sizeof function);
}

FunctionEvent::Function FunctionEvent::getFunction() const {
  return functionOf(const_cast<FunctionEvent&>(*this));
}

void FunctionEvent::setChannel(int value) { setP0(value); }
void FunctionEvent::setChan(int value) { setP0(value); }
void FunctionEvent::setKeyno(int value) { setP1(value); }
void FunctionEvent::setKey(int value) { setP1(value); }
void FunctionEvent::setVelocity(int value) { setP2(value); }
void FunctionEvent::setVel(int value) { setP2(value); }
int FunctionEvent::getChannel() const { return getP0(); }
int FunctionEvent::getChan() const { return getP0(); }
int FunctionEvent::getKeyno() const { return getP1(); }
int FunctionEvent::getKey() const { return getP1(); }
int FunctionEvent::getVelocity() const { return getP2(); }
int FunctionEvent::getVel() const { return getP2(); }
int FunctionEvent::getOffVelocity() const { return getP3(); }
int FunctionEvent::getOffVel() const { return getP3(); }

void FunctionEvent::action(EventBuffer* buffer) {
  if (buffer != nullptr) action(*buffer);
}

void FunctionEvent::action(EventBuffer& buffer) { tamblo::detail::functionAction(*this, buffer); }

void FunctionEvent::off(EventBuffer* buffer) {
  if (buffer != nullptr) off(*buffer);
}

void FunctionEvent::off(EventBuffer&) { tamblo::detail::multiStageOff(*this); }

void FunctionEvent::print() const { Event::print(); }

/*
 * Keeps a plain function pointer in the event's own character bytes and calls it each time the
 * event is acted on with status 1 or 2. setFunction writes the pointer and functionOf reads it
 * back, for both getFunction and action. Acting does not change the status, so the event goes on
 * calling until the function itself or off sets another one.
 */
#include "FunctionEvent.h"

#include <cstring>

namespace {

FunctionEvent::Function functionOf(Event& event) {
  FunctionEvent::Function function;
  // Copied as bytes because character storage promises no alignment for a pointer; setFunction
  // must write the same size at the same place.
  std::memcpy(&function, &event.charValue(0), sizeof function);
  return function;
}

bool onOrActive(const Event& event) {
  const int status = event.getStatus();
  return status == 1 || status == 2;
}

}  // namespace

FunctionEvent::FunctionEvent() {
  setType(12);
  // Null makes action do nothing until a function is set.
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

// The function gets this event itself, so what it changes stays where the
// event is (in a buffer: the slot).
void FunctionEvent::action(EventBuffer& buffer) {
  if (!onOrActive(*this)) return;
  if (Function function = functionOf(*this)) function(*this, buffer);
}

void FunctionEvent::off(EventBuffer* buffer) {
  if (buffer != nullptr) off(*buffer);
}

// Status 0 fails the test in action, so the function is no longer called.
void FunctionEvent::off(EventBuffer&) { setStatus(0); }

void FunctionEvent::print() const { Event::print(); }

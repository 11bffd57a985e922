// Internal: the work of each class of the event family on a bare event, so
// that the kind and subtype dispatch of the base classes can run it directly
// for an object that holds only the record, not through the virtual table.
#ifndef TAMBLO_EVENTS_EVENT_WORK_H
#define TAMBLO_EVENTS_EVENT_WORK_H

#include "foundation/Wrapping.h"

class Event;
class EventBuffer;
class FunctionEvent;

namespace tamblo::detail {

constexpr int neverDue = 2147483647;

// Subtype 1: a type byte of 8 to 15, whatever the kind bits.
bool concreteSubtype(const Event& event);

void oneStageAction(Event& event, EventBuffer& buffer);
void oneStageOff(Event& event);
void twoStageAction(Event& event, EventBuffer& buffer);
void twoStageOff(Event& event, EventBuffer& buffer);
void multiStageAction(Event& event, EventBuffer& buffer);
void multiStageOff(Event& event);

void noteAction(Event& event, EventBuffer& buffer);
void noteOff(Event& event, EventBuffer& buffer);
void midiAction(Event& event, EventBuffer& buffer);
// The function is called with the event itself when it is a FunctionEvent;
// an event of another class lends its record to a FunctionEvent for the
// call and takes back what the function made of it.
void functionAction(Event& event, EventBuffer& buffer);
void functionAction(FunctionEvent& event, EventBuffer& buffer);

// Whether the pool of a buffer is still the one a piece of work started on.
struct PoolWatch {
  static unsigned long generation(const EventBuffer& buffer);
  // Whether event lives in one of the buffer's slots.
  static bool holds(const EventBuffer& buffer, const Event& event);
  // The tenancy of the slot that event lives in; only for an event that
  // holds() says is in the buffer's current pool.
  static unsigned long tenancy(const EventBuffer& buffer, const Event& event);
};

}  // namespace tamblo::detail

#endif

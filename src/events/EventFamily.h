// Internal: the library's event family in one list, and what follows from
// it: which classes a slot of a buffer can hold, how a slot becomes a copy of
// an event of any of them, and how an object that holds only the record (or
// a stage class's object) is sent on to the work of the class its type code
// names.
//
// Adding a class to the family is one entry below and the class's own file.
// A stage class (a type code below 8: the kind) sends action and off on to
// the class of the same kind and subtype 1 when the record's subtype is 1 and
// that class has its own; otherwise action does nothing and off switches the
// event off.
#ifndef TAMBLO_EVENTS_EVENT_FAMILY_H
#define TAMBLO_EVENTS_EVENT_FAMILY_H

#include <type_traits>
#include <typeinfo>

#include "Event.h"
#include "EventBuffer.h"
#include "FunctionEvent.h"
#include "MidiEvent.h"
#include "MultiStageEvent.h"
#include "NoteEvent.h"
#include "OneStageEvent.h"
#include "TwoStageEvent.h"
#include "events/EventSchedule.h"
#include "events/EventSlot.h"
#include "events/PoolWatch.h"

namespace tamblo::detail {

// A class of the family and the type code its constructor sets.
template <class E, int code>
struct Member {
  using Class = E;
  static constexpr int kType = code;
};

template <class... M>
struct Family {
  // Calls work(member) for each member in turn until it returns true;
  // whether one did.
  template <class Work>
  static bool any(Work&& work) {
    return (work(M{}) || ...);
  }
};

// The most derived first: a slot copies an event as the first class of the
// list that the event is.
using EventFamily = Family<Member<NoteEvent, 10>, Member<FunctionEvent, 12>, Member<MidiEvent, 9>,
                           Member<TwoStageEvent, 2>, Member<MultiStageEvent, 4>,
                           Member<OneStageEvent, 1>, Member<Event, 0>>;

template <class... M>
constexpr bool everyMemberFits(Family<M...>) {
  return ((sizeof(typename M::Class) == sizeof(Event) &&
           alignof(typename M::Class) == alignof(Event)) &&
          ...);
}
static_assert(everyMemberFits(EventFamily{}) && sizeof(Event) <= kEventSlotBytes &&
                  alignof(Event) <= kEventSlotAlignment,
              "the classes of the family add no data to the record, so any fits any slot");

template <class E, class... M>
constexpr int typeCodeOf(Family<M...>) {
  int code = -1;
  (void)((std::is_same_v<E, typename M::Class> ? (code = M::kType, true) : false) || ...);
  return code;
}
template <class E>
constexpr int kTypeCode = typeCodeOf<E>(EventFamily{});

// The class whose action or off the pointer names: the class itself, or the
// base it inherits the operation from.
template <class C>
C declaringClass(void (C::*)(EventBuffer&));
template <class E>
constexpr bool kHasOwnAction = std::is_same_v<decltype(declaringClass(&E::action)), E>;
template <class E>
constexpr bool kHasOwnOff = std::is_same_v<decltype(declaringClass(&E::off)), E>;

// Lets an object of class E do its work on event's record: event itself when
// it is an E, else an E that borrows the record and gives it back, unless
// the work freed the slot the event was in (a function that reset or resized
// the buffer), where the slot may hold another event by now.
template <class E, class Work>
void lend(Event& event, EventBuffer& buffer, Work&& work) {
  if (auto* as = dynamic_cast<E*>(&event)) {
    work(*as);
    return;
  }
  E lent;
  static_cast<Event&>(lent) = event;
  const bool inPool = PoolWatch::holds(buffer, event);
  const unsigned long pool = PoolWatch::generation(buffer);
  const std::uint32_t tenancy = inPool ? PoolWatch::tenancy(buffer, event) : 0;
  work(lent);
  if (!inPool ||
      (PoolWatch::generation(buffer) == pool && PoolWatch::tenancy(buffer, event) == tenancy)) {
    event = lent;
  }
}

// What a stage class of the given kind does: the work of its class of
// subtype 1, or its own.
void stageAction(int kind, Event& event, EventBuffer& buffer);
void stageOff(int kind, Event& event, EventBuffer& buffer);

// The slot becomes a copy of from, of the first class of the family that
// from is.
void copyKeepingClass(EventSlot& slot, const Event& from);

}  // namespace tamblo::detail

#endif

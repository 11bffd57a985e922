// The operations that follow the type code: the kind dispatch of Event, the
// forwarding of the stage classes to their classes of subtype 1, and the
// insert that copies an event keeping its class. All of them are driven by
// the family's list.
#include "events/EventFamily.h"

namespace tamblo::detail {
namespace {

using Access = EventRecordAccess;

// A stage class's type code is its kind alone.
constexpr bool isStage(int code) { return code > 0 && code < 8; }

// The class of subtype 1 of the kind does its action or off on event; false
// when the family has none of its own for that kind.
template <bool off>
bool forward(int kind, Event& event, EventBuffer& buffer) {
  return EventFamily::any([&](auto member) {
    using E = typename decltype(member)::Class;
    if (member.kType != 8 + kind) return false;
    if constexpr (off ? !kHasOwnOff<E> : !kHasOwnAction<E>) {
      return false;
    } else if constexpr (off) {
      lend<E>(event, buffer, [&](E& as) { as.E::off(buffer); });
      return true;
    } else {
      lend<E>(event, buffer, [&](E& as) { as.E::action(buffer); });
      return true;
    }
  });
}

// The stage class of the event's kind does its action or off on event;
// false when the kind is none of the family's.
template <bool off>
bool byKind(Event& event, EventBuffer& buffer) {
  const int kind = Access::kind(event);
  return EventFamily::any([&](auto member) {
    if (!isStage(member.kType) || member.kType != kind) return false;
    if constexpr (off) {
      stageOff(kind, event, buffer);
    } else {
      stageAction(kind, event, buffer);
    }
    return true;
  });
}

}  // namespace

void stageAction(int kind, Event& event, EventBuffer& buffer) {
  if (Access::subtype(event) == 1) forward<false>(kind, event, buffer);
}

void stageOff(int kind, Event& event, EventBuffer& buffer) {
  if (Access::subtype(event) == 1 && forward<true>(kind, event, buffer)) return;
  event.setStatus(0);
}

void copyKeepingClass(EventSlot& slot, const Event& from) {
  if (slot.holds(from)) return;
  const bool exactly = EventFamily::any([&](auto member) {
    using E = typename decltype(member)::Class;
    if (typeid(from) != typeid(E)) return false;
    slot.become(static_cast<const E&>(from));
    return true;
  });
  if (exactly) return;
  // A class of the application. The family's state is the record alone, so
  // an object whose Event part starts it is copied whole by its bytes, its
  // class kept; members of its own are the template insert's to copy.
  if (dynamic_cast<const void*>(&from) == static_cast<const void*>(&from)) {
    slot.copyBytes(from);
    return;
  }
  // Its Event part elsewhere in it (a second base first): the nearest class
  // of the family. Event, the last of the list, takes any.
  EventFamily::any([&](auto member) {
    using E = typename decltype(member)::Class;
    const E* as = dynamic_cast<const E*>(&from);
    if (as == nullptr) return false;
    slot.become(*as);
    return true;
  });
}

}  // namespace tamblo::detail

using tamblo::detail::kTypeCode;

void Event::action(EventBuffer& buffer) {
  if (!tamblo::detail::byKind<false>(*this, buffer)) setStatus(0);
}

void Event::off(EventBuffer& buffer) {
  if (!tamblo::detail::byKind<true>(*this, buffer)) setStatus(0);
}

void OneStageEvent::action(EventBuffer& buffer) {
  tamblo::detail::stageAction(kTypeCode<OneStageEvent>, *this, buffer);
}

void OneStageEvent::off(EventBuffer& buffer) {
  tamblo::detail::stageOff(kTypeCode<OneStageEvent>, *this, buffer);
}

void TwoStageEvent::action(EventBuffer& buffer) {
  tamblo::detail::stageAction(kTypeCode<TwoStageEvent>, *this, buffer);
}

void TwoStageEvent::off(EventBuffer& buffer) {
  tamblo::detail::stageOff(kTypeCode<TwoStageEvent>, *this, buffer);
}

void MultiStageEvent::action(EventBuffer& buffer) {
  tamblo::detail::stageAction(kTypeCode<MultiStageEvent>, *this, buffer);
}

void MultiStageEvent::off(EventBuffer& buffer) {
  tamblo::detail::stageOff(kTypeCode<MultiStageEvent>, *this, buffer);
}

int EventBuffer::insert(const Event& event) {
  const int index = takeFree();
  tamblo::detail::copyKeepingClass(events[index], event);
  append(index);
  return index;
}

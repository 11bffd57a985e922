// Internal: one slot of an event buffer's pool. It holds an object of any
// class of the event family, built in place, so that the slot answers the
// virtual operations of the class it was given. Every class of the family is
// exactly the record behind the same virtual table pointer, so one storage
// size fits them all.
#ifndef TAMBLO_EVENTS_EVENT_SLOT_H
#define TAMBLO_EVENTS_EVENT_SLOT_H

#include <new>
#include <typeinfo>

#include "Event.h"
#include "FunctionEvent.h"
#include "MidiEvent.h"
#include "MultiStageEvent.h"
#include "NoteEvent.h"
#include "OneStageEvent.h"
#include "TwoStageEvent.h"

namespace tamblo::detail {

template <class E>
constexpr bool fitsSlot = sizeof(E) == sizeof(Event) && alignof(E) == alignof(Event);
static_assert(fitsSlot<OneStageEvent> && fitsSlot<TwoStageEvent> && fitsSlot<MultiStageEvent> &&
                  fitsSlot<NoteEvent> && fitsSlot<FunctionEvent> && fitsSlot<MidiEvent>,
              "the event classes add no data to the record");

enum class SlotState : unsigned char { free, handedOut, active };

class EventSlot {
 public:
  EventSlot() : object(new (storage) Event()) {}
  ~EventSlot() { object->~Event(); }
  EventSlot(const EventSlot&) = delete;
  EventSlot& operator=(const EventSlot&) = delete;

  Event& event() const { return *object; }

  // The slot becomes a copy of from, of the most derived class of the family
  // that from is (a class of the application derived from one of them is
  // copied as that one).
  void copyKeepingClass(const Event& from) {
    if (&from == object) return;
    if (copyIfExactly<NoteEvent>(from) || copyIfExactly<FunctionEvent>(from) ||
        copyIfExactly<MidiEvent>(from) || copyIfExactly<TwoStageEvent>(from) ||
        copyIfExactly<MultiStageEvent>(from) || copyIfExactly<OneStageEvent>(from) ||
        copyIfExactly<Event>(from)) {
      return;
    }
    if (copyIfA<NoteEvent>(from) || copyIfA<FunctionEvent>(from) || copyIfA<MidiEvent>(from) ||
        copyIfA<TwoStageEvent>(from) || copyIfA<MultiStageEvent>(from) ||
        copyIfA<OneStageEvent>(from)) {
      return;
    }
    become<Event>(from);
  }

  // The slot becomes a plain Event with from's record.
  void copyRecord(const Event& from) {
    if (&from == object) return;
    if (typeid(*object) != typeid(Event)) become<Event>(Event());
    *object = from;
  }

  SlotState state = SlotState::free;
  // Counts the times the slot was freed, so that work begun on its event can
  // tell whether the event it started with is still there.
  unsigned long tenancy = 0;

 private:
  template <class E>
  bool copyIfExactly(const Event& from) {
    if (typeid(from) != typeid(E)) return false;
    become<E>(static_cast<const E&>(from));
    return true;
  }

  template <class E>
  bool copyIfA(const Event& from) {
    const E* as = dynamic_cast<const E*>(&from);
    if (as == nullptr) return false;
    become<E>(*as);
    return true;
  }

  // Copy construction of any class of the family copies the record and
  // cannot fail.
  template <class E>
  void become(const E& from) {
    object->~Event();
    object = new (storage) E(from);
  }

  alignas(Event) unsigned char storage[sizeof(Event)];
  Event* object;
};

}  // namespace tamblo::detail

#endif

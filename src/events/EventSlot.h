// Internal: one slot of an event buffer's pool. It holds one object of an
// event class, built in place in its storage, so that the slot answers the
// virtual operations of the class it was given: a plain Event at first, a
// class of the family or of the application after an insert that keeps the
// class.
//
// A slot is two cache lines, aligned to them. What a check reads of every
// active event (the object's address, its virtual table pointer and its
// record) lies in the first, whatever else an application's class holds.
#ifndef TAMBLO_EVENTS_EVENT_SLOT_H
#define TAMBLO_EVENTS_EVENT_SLOT_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <typeinfo>

#include "Event.h"

namespace tamblo::detail {

enum class SlotState : unsigned char { free, handedOut, active };

// bytes and alignment are the room for the object that the buffer's header
// promises an application's class.
template <std::size_t bytes, std::size_t alignment>
class alignas(64) EventSlotOf {
 public:
  EventSlotOf() : object(new (storage) Event()) {}
  ~EventSlotOf() { object->~Event(); }
  EventSlotOf(const EventSlotOf&) = delete;
  EventSlotOf& operator=(const EventSlotOf&) = delete;

  Event& event() const { return *object; }
  bool holds(const Event& event) const { return &event == object; }

  // The object is destroyed by its own class and the storage left for the
  // next one; until adopt, the slot holds nothing.
  void* vacate() {
    object->~Event();
    object = nullptr;
    return storage;
  }
  void adopt(Event* made) { object = made; }

  // The slot becomes a copy of from, of class E; copying a class of the
  // family copies the record and cannot fail.
  template <class E>
  void become(const E& from) {
    static_assert(sizeof(E) <= bytes && alignof(E) <= alignment, "E fits the slot");
    if (holds(from)) return;
    vacate();
    adopt(new (storage) E(from));
  }

  // The slot becomes a plain Event with from's record.
  void copyRecord(const Event& from) {
    if (holds(from)) return;
    if (typeid(*object) != typeid(Event)) become(Event());
    *object = from;
  }

  Event* object;
  // Counts the times the slot was freed, so that work begun on its event can
  // tell whether the event it started with is still there.
  std::uint32_t tenancy = 0;
  SlotState state = SlotState::free;
  alignas(alignment) unsigned char storage[bytes];
};

// A slot of 112 bytes and alignment 16 is two cache lines: the object's
// address and the first 48 bytes of the object share the first.
using TwoLineSlot = EventSlotOf<112, 16>;
static_assert(sizeof(TwoLineSlot) == 128 && offsetof(TwoLineSlot, object) == 0 &&
                  offsetof(TwoLineSlot, storage) == 16,
              "the check reads one cache line of a slot");

}  // namespace tamblo::detail

#endif

// Internal: one slot of an event buffer's pool. It holds one object of an
// event class, built in place, so that the slot answers the virtual
// operations of the class it was given: a plain Event at first, a class of
// the family or of the application after an insert that keeps the class.
//
// A slot is one cache line, aligned to it: what a check reads of every
// active event (the object's address, its virtual table pointer and its
// record) is one memory access. An object of an application's class larger
// than the slot's own storage lives in the slot's room (EventRoom), beside
// the pool.
//
// An object of an application's class seen only through a base holds its
// bytes: its virtual table pointer and the record, copied whole (copyBytes).
#ifndef TAMBLO_EVENTS_EVENT_SLOT_H
#define TAMBLO_EVENTS_EVENT_SLOT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <typeinfo>

#include "Event.h"

namespace tamblo::detail {

enum class SlotState : unsigned char { Free, HandedOut, Active };

class alignas(64) EventSlot {
 public:
  // The record and 8 bytes more, aligned as the buffer's header promises.
  static constexpr std::size_t kOwnBytes = 48;
  static constexpr std::size_t kAlignment = 16;

  EventSlot() : object(new (storage) Event()) {}
  ~EventSlot() { destroy(); }
  EventSlot(const EventSlot&) = delete;
  EventSlot& operator=(const EventSlot&) = delete;

  Event& event() const { return *object; }
  bool holds(const Event& event) const { return &event == object; }

  // The object is destroyed by its own class; the storage for the next one,
  // of size bytes, is the slot's own or its room. Until adopt, the slot
  // holds nothing.
  void* vacate(std::size_t size, void* room) {
    destroy();
    return size <= kOwnBytes ? static_cast<void*>(storage) : room;
  }
  void adopt(Event* made) { object = made; }

  // The slot becomes a copy of from, of class E, a class of the family:
  // copying one copies the record and cannot fail.
  template <class E>
  void become(const E& from) {
    static_assert(sizeof(E) <= kOwnBytes && alignof(E) <= kAlignment,
                  "the classes of the family fit the slot itself");
    if (holds(from)) return;
    destroy();
    object = new (storage) E(from);
  }

  // The slot becomes an object of from's class by its bytes: from must be an
  // object whose Event part starts it and whose state is the record, as in
  // every class of the family. Bytes of the slot past the record are zero.
  void copyBytes(const Event& from) {
    if (holds(from)) return;
    destroy();
    unsigned char* to = storage;
    std::memcpy(to, static_cast<const void*>(&from), sizeof(Event));
    std::memset(to + sizeof(Event), 0, kOwnBytes - sizeof(Event));
    object = std::launder(reinterpret_cast<Event*>(to));
    bytesQ = true;
  }

  // The slot becomes a plain Event with from's record.
  void copyRecord(const Event& from) {
    if (holds(from)) return;
    if (typeid(*object) != typeid(Event)) become(Event());
    *object = from;
  }

  // The slot is a plain Event again after building an object failed.
  void clear() { object = new (storage) Event(); }

  // The object ends by its own class; the slot holds nothing until the
  // next one is made.
  void destroy() {
    if (!bytesQ) object->~Event();
    bytesQ = false;
    object = nullptr;
  }

  Event* object;
  // Counts the times the slot was freed, so that work begun on its event can
  // tell whether the event it started with is still there.
  std::uint32_t tenancy = 0;
  SlotState state = SlotState::Free;
  // The object is bytes copied by copyBytes, which no constructor built, and
  // no destructor ends.
  bool bytesQ = false;
  alignas(kAlignment) unsigned char storage[kOwnBytes];
};

static_assert(sizeof(EventSlot) == 64 && offsetof(EventSlot, storage) == 16,
              "a check reads one cache line of a slot");

}  // namespace tamblo::detail

#endif

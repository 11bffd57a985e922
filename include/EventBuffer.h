// The scheduler of timed events: a fixed pool of event slots, the list of the
// active ones in the order they were activated, and a first-in first-out list
// of the free ones. The main loop calls check (or checkPoll) in every pass;
// each check gives every active event that is due its action and removes the
// events that have died.
//
// An event buffer is a MIDI output: the events send through the buffer they
// act on.
//
// Scheduling allocates nothing and makes no system call besides the events'
// own sends: the pool, the links and the free list are allocated only by
// construction and setBufferSize, insert, activate and removeEvent take
// constant time and check visits only the active events.
#ifndef TAMBLO_EVENT_BUFFER_H
#define TAMBLO_EVENT_BUFFER_H

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <typeinfo>

#include "CircularBuffer.h"
#include "Event.h"
#include "MidiOutput.h"
#include "SigTimer.h"
#include "tamblo_export.h"

namespace tamblo::detail {
class EventSlot;
class PoolWatch;

// Whether the insert that builds a copy of its argument's own class takes E:
// a class of the family below Event that can be copied. Event itself, an
// abstract class and a class that cannot be copied go to insert(const
// Event&).
template <class E>
constexpr bool kBuildsOwnCopy = std::is_base_of_v<Event, E> && !std::is_same_v<E, Event> &&
                                !std::is_abstract_v<E> && std::is_copy_constructible_v<E>;

// The most an event object may take in a slot. Each slot has a room of this
// size beside it for an object larger than the slot holds in itself (the
// record and 8 bytes more); the rooms are touched only by such objects.
constexpr std::size_t kEventSlotBytes = 112;
constexpr std::size_t kEventSlotAlignment = 16;
struct alignas(kEventSlotAlignment) EventRoom {
  unsigned char bytes[kEventSlotBytes];
};

// Named in the compiler's message when a class does not fit, with the
// class's size and alignment.
template <std::size_t size, std::size_t alignment>
struct EventClassFitsSlot {
  static constexpr bool value = size <= kEventSlotBytes && alignment <= kEventSlotAlignment;
};
}  // namespace tamblo::detail

class TAMBLO_API EventBuffer : public MidiOutput {
 public:
  explicit EventBuffer(int size);
  EventBuffer(const EventBuffer&) = delete;
  EventBuffer& operator=(const EventBuffer&) = delete;
  // Sounding notes are not switched off.
  ~EventBuffer();

  // Every slot free; events are dropped without being switched off.
  void reset();
  // A new pool of plain events, every slot free.
  void setBufferSize(int size);
  int getBufferSize() const;
  int getFreeCount() const;
  // Slots of the whole pool whose event is not dead.
  int countEvents() const;

  // A slot that becomes a copy of the event, of the event's own class, and is
  // activated. The index of the slot. An object of a class that is not the
  // library's is copied by its bytes, its class and record: members of its
  // own are not copied (the template insert below copies them).
  int insert(const Event& event);
  // The slot becomes a copy of the event built by E's own copy constructor,
  // so that a class of the application derived from a stage class keeps its
  // action and off in the buffer. Up to 112 bytes, aligned to at most 16;
  // a larger class does not compile. An event whose class is derived from E
  // is copied as insert(const Event&) copies it.
  template <class E, std::enable_if_t<tamblo::detail::kBuildsOwnCopy<E>, int> = 0>
  int insert(const E& event);
  // Only the record is copied, into a slot that becomes a plain Event whose
  // behaviour follows the type code.
  int insert(const Event* event);
  // A free slot, handed out for filling through operator[] and activate.
  int aquire();
  // Appends the slot to the active list. A slot still in the free list is
  // taken out of it.
  void activate(int index);
  // Returns an active slot to the free list; the event is not touched. An
  // index that is not active is left alone.
  void removeEvent(int index);
  Event& operator[](int index);

  void check(long now);
  // The time of now is the buffer's default timer.
  void check();
  // Checks only once a poll period has passed since the last poll check.
  int checkPoll();
  void setPollPeriod(double period);
  int getPollPeriod() const;

  // Switches off and removes every active event.
  void off();
  using MidiOutput::off;

  // The active indexes, on standard output.
  void print() const;

 private:
  friend class tamblo::detail::PoolWatch;

  struct Link {
    int previous;
    int next;
  };

  // The raw storage for an object of size bytes in a slot just taken from
  // the free list, its object destroyed; null when event is that object,
  // which then stays.
  void* vacate(int index, const Event& event, std::size_t size);
  // The slot's object is made, and the slot joins the active list.
  int occupy(int index, Event* made);
  // Building the object failed: the slot is a plain event and free again.
  void abandon(int index);

  // The rest of a check, from the first index that is due or dead.
  void serve(int index, long now);
  void allocate(int size);
  void initialiseLists();
  int takeFree();
  void dropFromFreeList(int index);
  bool isActive(int index) const;
  void append(int index);

  // One room per slot, for objects larger than a slot holds; declared
  // first, so that the objects in it go with the slots before it goes.
  std::unique_ptr<tamblo::detail::EventRoom[]> rooms;
  std::unique_ptr<tamblo::detail::EventSlot[]> events;
  int bufferSize;
  // bufferSize + 1 pairs; pair bufferSize is the anchor of the active list.
  std::unique_ptr<Link[]> links;
  CircularBuffer<int> freeIndexes;
  SigTimer pollTimer;
  SigTimer eventTimer;
  // Counts the pools allocated, so that work started on a slot can tell
  // whether the slot still exists.
  unsigned long poolGeneration = 0;
};

template <class E, std::enable_if_t<tamblo::detail::kBuildsOwnCopy<E>, int>>
int EventBuffer::insert(const E& event) {
  static_assert(tamblo::detail::EventClassFitsSlot<sizeof(E), alignof(E)>::value,
                "an event class for EventBuffer::insert must fit a slot: at most 112 bytes, "
                "aligned to at most 16");
  static_assert(tamblo::detail::kEventSlotBytes == 112 && tamblo::detail::kEventSlotAlignment == 16,
                "the message above names the room of a slot");
  if (typeid(event) != typeid(E)) return insert(static_cast<const Event&>(event));
  const int index = takeFree();
  void* storage = vacate(index, event, sizeof(E));
  if (storage == nullptr) return occupy(index, nullptr);
#if defined(__cpp_exceptions)
  try {
    return occupy(index, new (storage) E(event));
  } catch (...) {
    abandon(index);
    throw;
  }
#else
  return occupy(index, new (storage) E(event));
#endif
}

#endif

#include "EventBuffer.h"

#include <cstddef>
#include <string>

#include "Diagnostic.h"
#include "events/EventSchedule.h"
#include "events/EventSlot.h"
#include "foundation/StandardStreams.h"

using tamblo::Diagnostic;
using tamblo::detail::EventRecordAccess;
using tamblo::detail::SlotState;

EventBuffer::EventBuffer(int size) : bufferSize(0) {
  if (size < 1) Diagnostic::fatal(Diagnostic::Out, "Error: eventBuffer size cannot be less than 1");
  allocate(size);
  pollTimer.setPeriod(10.0);
  initialiseLists();
}

EventBuffer::~EventBuffer() = default;

void EventBuffer::allocate(int size) {
  // The old pool goes first, so that two are never held at once.
  events.reset();
  rooms.reset();
  links.reset();
  events = std::make_unique<tamblo::detail::EventSlot[]>(size);
  // Left untouched (make_unique would zero every room): only an object that
  // needs its room writes to it.
  rooms.reset(new tamblo::detail::EventRoom[size]);  // NOLINT(modernize-make-unique)
  links = std::make_unique<Link[]>(size + 1);
  bufferSize = size;
  freeIndexes.setSize(size);
  ++poolGeneration;
}

void EventBuffer::reset() { initialiseLists(); }

void EventBuffer::initialiseLists() {
  const int n = bufferSize;
  freeIndexes.reset();
  for (int i = 0; i < n; ++i) {
    Event& event = events[i].event();
    event.setType(0);
    event.setStatus(0);
    events[i].state = SlotState::Free;
    ++events[i].tenancy;
    links[i] = {n, n};
    freeIndexes.insert(i);
  }
  links[n] = {n, n};
  pollTimer.reset();
}

void EventBuffer::setBufferSize(int size) {
  if (size < 1) Diagnostic::fatalParts(Diagnostic::Out, "Invalid EventBuffer size: ", size);
  allocate(size);
  initialiseLists();
}

int EventBuffer::getBufferSize() const { return bufferSize; }

int EventBuffer::getFreeCount() const { return freeIndexes.getCount(); }

int EventBuffer::countEvents() const {
  int count = 0;
  for (int i = 0; i < bufferSize; ++i) {
    if (!EventRecordAccess::dead(events[i].event())) ++count;
  }
  return count;
}

int EventBuffer::takeFree() {
  // The free list's own message, on this class's stream.
  if (freeIndexes.getCount() <= 0)
    Diagnostic::fatal(Diagnostic::Out, "Error: no elements in buffer to extract.");
  const int index = freeIndexes.extract();
  events[index].state = SlotState::HandedOut;
  return index;
}

// insert(const Event&) copies by the family's list; it lives with the list,
// in events/EventFamily.cpp.

static_assert(tamblo::detail::EventSlot::kAlignment == tamblo::detail::kEventSlotAlignment,
              "a slot aligns its own storage as its room");

void* EventBuffer::vacate(int index, const Event& event, std::size_t size) {
  if (events[index].holds(event)) return nullptr;
  return events[index].vacate(size, rooms[index].bytes);
}

int EventBuffer::occupy(int index, Event* made) {
  if (made != nullptr) events[index].adopt(made);
  append(index);
  return index;
}

void EventBuffer::abandon(int index) {
  events[index].clear();
  events[index].state = SlotState::Free;
  freeIndexes.insert(index);
}

int EventBuffer::insert(const Event* event) {
  const int index = takeFree();
  events[index].copyRecord(event != nullptr ? *event : Event());
  append(index);
  return index;
}

int EventBuffer::aquire() { return takeFree(); }

bool EventBuffer::isActive(int index) const { return events[index].state == SlotState::Active; }

void EventBuffer::activate(int index) {
  if (index < 0 || index >= bufferSize) {
    Diagnostic::fatal(Diagnostic::Err, "Error: invalid index in EventBuffer::activate.");
  }
  if (isActive(index))
    Diagnostic::fatal(Diagnostic::Err, "Error: trying to reactivate an element in EventBuffer.");
  // Activating a slot that was never handed out would leave it in both lists,
  // and the free list would hand it out again while it is active.
  if (events[index].state == SlotState::Free) dropFromFreeList(index);
  append(index);
}

// Rotates the free list once through, leaving out index; the order of the
// others is kept. Only an activation that skipped aquire takes this path.
void EventBuffer::dropFromFreeList(int index) {
  const int count = freeIndexes.getCount();
  for (int k = 0; k < count; ++k) {
    const int free = freeIndexes.extract();
    if (free != index) freeIndexes.insert(free);
  }
}

void EventBuffer::append(int index) {
  const int n = bufferSize;
  const int last = links[n].previous;
  links[index] = {last, n};
  if (last == n) {
    links[n].next = index;
  } else {
    links[last].next = index;
  }
  links[n].previous = index;
  events[index].state = SlotState::Active;
}

void EventBuffer::removeEvent(int index) {
  if (index < 0 || index >= bufferSize)
    Diagnostic::fatalParts(Diagnostic::Out, "Error: cannot remove event ", index);
  if (!isActive(index)) return;
  const Link link = links[index];
  links[link.next].previous = link.previous;
  links[link.previous].next = link.next;
  links[index] = {bufferSize, bufferSize};
  events[index].state = SlotState::Free;
  ++events[index].tenancy;
  freeIndexes.insert(index);
}

Event& EventBuffer::operator[](int index) {
  if (index < 0 || index >= bufferSize)
    Diagnostic::fatal(Diagnostic::Out, "Error: invalid index for accessing EventBuffer");
  return events[index].event();
}

namespace {

// The first index from i on, in list order, whose event is due by now or
// dead; n when there is none. For a now within the walk's times only.
template <class Link>
int firstToServe(const tamblo::detail::EventSlot* slots, const Link* links, int n, int from,
                 long now) {
  // A full-width index: each step of the walk is then the load of the next
  // index and nothing more.
  std::ptrdiff_t i = from;
  while (i != n) {
    if (EventRecordAccess::walkTime(slots[i].event()) <= now) return static_cast<int>(i);
    i = links[i].next;
  }
  return n;
}

bool walkable(long now) {
  return now >= tamblo::detail::kWalkFloor && now < tamblo::detail::kNeverDue;
}

}  // namespace

// Most checks find nothing due: the walk over the list stays a loop of loads
// and one compare per event, calling nothing, and what serves an event comes
// after it.
void EventBuffer::check(long now) {
  const int first = links[bufferSize].next;
  if (!walkable(now)) {
    serve(first, now);
    return;
  }
  const int i = firstToServe(events.get(), links.get(), bufferSize, first, now);
  if (i != bufferSize) serve(i, now);
}

void EventBuffer::serve(int i, long now) {
  while (i != bufferSize) {
    if (EventRecordAccess::dueTime(events[i].event()) <= now) {
      events[i].event().action(*this);
      // A function event may have reset or resized the buffer.
      if (i >= bufferSize) return;
    }
    // Read after the action: an event the action appended is reached in this
    // pass. The slot is looked up again, as the action may have rebuilt it.
    const int next = links[i].next;
    if (EventRecordAccess::dead(events[i].event())) removeEvent(i);
    i = walkable(now) ? firstToServe(events.get(), links.get(), bufferSize, next, now) : next;
  }
}

void EventBuffer::check() { check(eventTimer.getTime()); }

int EventBuffer::checkPoll() {
  if (pollTimer.expired() < 1) return 0;
  check(eventTimer.getTime());
  pollTimer.reset();
  return 1;
}

void EventBuffer::setPollPeriod(double period) { pollTimer.setPeriod(period); }

int EventBuffer::getPollPeriod() const { return static_cast<int>(pollTimer.getPeriod()); }

void EventBuffer::off() {
  const int n = bufferSize;
  for (int i = links[n].next; i != n;) {
    events[i].event().off(*this);
    const int next = links[i].next;
    removeEvent(i);
    i = next;
  }
}

void EventBuffer::print() const {
  std::ostream& out = tamblo::detail::standardOutput();
  out << "Active elements in event buffer: \n";
  int count = 0;
  for (int i = links[bufferSize].next; i != bufferSize; i = links[i].next) {
    out << std::to_string(i) << ' ';
    if (++count % 20 == 0) out << '\n';
  }
  out << std::endl;
}

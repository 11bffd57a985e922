// Internal: whether the pool of a buffer is still the one a piece of work
// started on, for work that lends an event's record to an object of its
// class and must not write it back into a slot that was freed meanwhile.
#ifndef TAMBLO_EVENTS_POOL_WATCH_H
#define TAMBLO_EVENTS_POOL_WATCH_H

#include <cstddef>
#include <functional>

#include "Event.h"
#include "EventBuffer.h"
#include "events/EventSlot.h"

namespace tamblo::detail {

struct PoolWatch {
  static unsigned long generation(const EventBuffer& buffer) { return buffer.poolGeneration; }

  // Whether event lives in one of the buffer's slots.
  static bool holds(const EventBuffer& buffer, const Event& event) {
    const std::less<const void*> before;
    const void* at = &event;
    return !before(at, buffer.events.get()) && before(at, buffer.events.get() + buffer.bufferSize);
  }

  // The tenancy of the slot that event lives in; only for an event that
  // holds() says is in the buffer's current pool.
  static std::uint32_t tenancy(const EventBuffer& buffer, const Event& event) {
    const auto* first = reinterpret_cast<const unsigned char*>(buffer.events.get());
    const auto* at = reinterpret_cast<const unsigned char*>(&event);
    return buffer.events[static_cast<std::size_t>(at - first) / sizeof(EventSlot)].tenancy;
  }
};

}  // namespace tamblo::detail

#endif

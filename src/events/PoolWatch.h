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

class PoolWatch {
 public:
  static unsigned long generation(const EventBuffer& buffer) { return buffer.poolGeneration; }

  // Whether event lives in one of the buffer's slots or their rooms.
  static bool holds(const EventBuffer& buffer, const Event& event) {
    return slotOf(buffer, event) >= 0;
  }

  // The tenancy of the slot that event lives in; only for an event that
  // holds() says is in the buffer's current pool.
  static std::uint32_t tenancy(const EventBuffer& buffer, const Event& event) {
    return buffer.events[slotOf(buffer, event)].tenancy;
  }

 private:
  // The index of the slot whose storage or room event is in; -1 for none.
  static int slotOf(const EventBuffer& buffer, const Event& event) {
    const int in = indexIn(buffer.events.get(), buffer.bufferSize, &event);
    return in >= 0 ? in : indexIn(buffer.rooms.get(), buffer.bufferSize, &event);
  }

  template <class Block>
  static int indexIn(const Block* blocks, int count, const void* at) {
    const std::less<const void*> before;
    if (before(at, blocks) || !before(at, blocks + count)) return -1;
    const auto offset =
        reinterpret_cast<const unsigned char*>(at) - reinterpret_cast<const unsigned char*>(blocks);
    return static_cast<int>(static_cast<std::size_t>(offset) / sizeof(Block));
  }
};

}  // namespace tamblo::detail

#endif

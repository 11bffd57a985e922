/*
 * A ring of messages in which a producer never waits for the consumer: when the ring is full, the
 * oldest message is overwritten and later counted as lost. The counters head, claimed and tail are
 * running sequence numbers, not indexes; a message's slot is its number modulo the size. Inserting
 * threads take turns on a lock, while extract runs without one and detects from claimed that a
 * slot changed under it. One thread at a time may extract, since tail and lost are updated without
 * protection.
 */
#include "ports/MidiInputQueue.h"

#include <cstddef>
#include <cstring>

namespace tamblo::detail {
namespace {

// Each message fits one atomic word, so a slot read during an overwrite holds the old or the new
// message, never a mix.
static_assert(sizeof(MidiMessage) == sizeof(std::uint64_t), "a message travels as one word");
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the queue must not lock per word");

std::uint64_t wordOf(const MidiMessage& message) {
  std::uint64_t word;
  std::memcpy(&word, &message, sizeof word);
  return word;
}

MidiMessage messageOf(std::uint64_t word) {
  MidiMessage message;
  std::memcpy(static_cast<void*>(&message), &word, sizeof word);
  return message;
}

std::atomic<std::uint64_t>* newSlots(int capacity) {
  // A size of zero goes with the null pointer; insert, extract and history each stop before
  // touching the slots then.
  if (capacity <= 0) return nullptr;
  auto* slots = new std::atomic<std::uint64_t>[static_cast<std::size_t>(capacity)];
  // Gives each slot a defined value, because history may read slots no message has reached yet.
  for (int i = 0; i < capacity; ++i) slots[i].store(0, std::memory_order_relaxed);
  return slots;
}

}  // namespace

// The checks are made at compile time; the function has no work to do when run.
void MidiInputQueue::checkLayout() {
  // What the producer writes for every message and what the consumer writes
  // must not share a cache line, nor with the storage the lock guards.
  constexpr auto line = [](std::size_t offset) { return offset / kCacheLine; };
  static_assert(alignof(MidiInputQueue) == kCacheLine);
  static_assert(line(offsetof(MidiInputQueue, head)) == line(offsetof(MidiInputQueue, claimed)));
  static_assert(line(offsetof(MidiInputQueue, claimed)) < line(offsetof(MidiInputQueue, tail)));
  static_assert(line(offsetof(MidiInputQueue, tail)) == line(offsetof(MidiInputQueue, lost)));
  static_assert(line(offsetof(MidiInputQueue, lost)) < line(offsetof(MidiInputQueue, producers)));
}

MidiInputQueue::MidiInputQueue(int capacity) : slots(newSlots(capacity)), size(capacity > 0 ? capacity : 0) {}

MidiInputQueue::~MidiInputQueue() { delete[] slots; }

void MidiInputQueue::insert(const MidiMessage& message) {
  std::lock_guard<std::mutex> turn(producers);
  if (size == 0) return;
  // Relaxed will do, as head changes only under the lock held here.
  std::uint64_t h = head.load(std::memory_order_relaxed);
  // Announced before the slot changes: a consumer that reads the slot and
  // then this claim knows whether what it read may be newer than it thought.
  claimed.store(h + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  slots[h % static_cast<std::uint64_t>(size)].store(wordOf(message), std::memory_order_relaxed);
  // Release pairs with the acquire loads of head: whoever sees the new count also sees the word
  // stored before it.
  head.store(h + 1, std::memory_order_release);
}

int MidiInputQueue::count() const {
  std::uint64_t waiting = head.load(std::memory_order_acquire) - tail.load(std::memory_order_relaxed);
  // With size 4, 10 inserted and 3 taken, 7 are outstanding but only 4 still exist, so the result
  // is 4.
  return waiting > static_cast<std::uint64_t>(size) ? size : static_cast<int>(waiting);
}

std::uint64_t MidiInputQueue::overwritten() const {
  std::uint64_t waiting = head.load(std::memory_order_acquire) - tail.load(std::memory_order_relaxed);
  std::uint64_t capacity = static_cast<std::uint64_t>(size);
  // Adds the losses extract has not met yet: with size 4, head 10 and tail 3, that is 3 on top of
  // lost. The sum stays the same when extract later moves those 3 into lost.
  return lost + (waiting > capacity ? waiting - capacity : 0);
}

bool MidiInputQueue::extract(MidiMessage& message) {
  const std::uint64_t capacity = static_cast<std::uint64_t>(size);
  std::uint64_t t = tail.load(std::memory_order_relaxed);
  for (;;) {
    std::uint64_t h = head.load(std::memory_order_acquire);
    // Also the way out for a queue of size 0, whose head never moves, so the modulo below never
    // divides by zero.
    if (h == t) return false;
    // The producer has lapped the consumer. With capacity 4, h = 10 and t = 3, messages 3 to 5 are
    // gone: lost grows by 3 and reading goes on at 6.
    if (h - t > capacity) {
      lost += h - capacity - t;
      t = h - capacity;
    }
    std::uint64_t word = slots[t % capacity].load(std::memory_order_relaxed);
    // Pairs with the release fence in insert: if the word read is a newer one, the load of claimed
    // below sees the claim made before it.
    std::atomic_thread_fence(std::memory_order_acquire);
    std::uint64_t c = claimed.load(std::memory_order_relaxed);
    // With capacity 4 and t = 0, a claim of 5 means message 4 is going into slot 0, so the word
    // just read cannot be relied on.
    if (c - t > capacity) {
      // Overwritten while being read: it is lost, and so is what came
      // before the next message still unwritten.
      lost += c - capacity - t;
      t = c - capacity;
      continue;
    }
    tail.store(t + 1, std::memory_order_relaxed);
    message = messageOf(word);
    return true;
  }
}

// Counts back from the newest message, 0 being the newest, whether extracted or not, and leaves
// the tail alone. Going back by the full size arrives at the newest slot again.
MidiMessage MidiInputQueue::history(int back) const {
  if (size == 0) return MidiMessage();
  std::int64_t sequence = static_cast<std::int64_t>(head.load(std::memory_order_acquire)) - 1 - back;
  std::int64_t slot = sequence % size;
  // The remainder of a negative number is negative in C++: with size 4, head 2 and back 3, the
  // sequence is -2 and the slot becomes 2, one not written yet.
  if (slot < 0) slot += size;
  return messageOf(slots[slot].load(std::memory_order_relaxed));
}

// Drops the waiting messages and starts all counts at zero. The lock holds off producers only, so
// no extract, count or history may run meanwhile. Allocating before the lock and deleting after it
// keeps producers waiting just for the swap, and a failed allocation leaves the queue as it was.
void MidiInputQueue::resize(int capacity) {
  std::atomic<std::uint64_t>* fresh = newSlots(capacity);
  std::atomic<std::uint64_t>* old;
  {
    std::lock_guard<std::mutex> turn(producers);
    old = slots;
    slots = fresh;
    size = capacity > 0 ? capacity : 0;
    head.store(0, std::memory_order_relaxed);
    claimed.store(0, std::memory_order_relaxed);
    tail.store(0, std::memory_order_relaxed);
    lost = 0;
  }
  delete[] old;
}

}  // namespace tamblo::detail

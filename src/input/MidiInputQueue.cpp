/*
 * Keeps MIDI messages in a fixed ring where new messages overwrite the oldest unread ones.
 * Producers take the mutex in turn, write slots while counting in written, and publish the whole
 * batch by moving head. The consumer compares head with its own tail and uses each slot's tag to
 * tell whether the word it read is still the message it wanted. When the quick extraction fails,
 * extractAfterLoss skips what was lost and counts it.
 */
#include "input/MidiInputQueue.h"

#include <cstddef>
#include <thread>

namespace tamblo::detail {
namespace {

static_assert(sizeof(MidiMessage) == sizeof(std::uint64_t), "a message travels as one word");
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the queue must not lock per word");

}  // namespace

MidiInputQueue::Slot* MidiInputQueue::newSlots(int capacity) {
  if (capacity <= 0) return nullptr;
  Slot* fresh = new Slot[static_cast<std::size_t>(capacity)];
  for (int i = 0; i < capacity; ++i) {
    // Message numbers in tags start at 1, so a zero tag never matches a message the consumer
    // expects.
    fresh[i].tag.store(0, std::memory_order_relaxed);
    fresh[i].word.store(0, std::memory_order_relaxed);
  }
  return fresh;
}

// All checks happen at compile time; they sit in a member function because the fields they measure
// are private.
void MidiInputQueue::checkLayout() {
  // Each part on cache lines of its own: what the producer publishes, its
  // own counters, the consumer's, the turn, and the storage both read.
  constexpr auto line = [](std::size_t offset) { return offset / kCacheLine; };
  static_assert(alignof(MidiInputQueue) == kCacheLine);
  constexpr std::size_t lines[] = {
      line(offsetof(MidiInputQueue, head)),  line(offsetof(MidiInputQueue, written)),
      line(offsetof(MidiInputQueue, tail)),  line(offsetof(MidiInputQueue, producers)),
      line(offsetof(MidiInputQueue, slots)),
  };
  static_assert(lines[0] < lines[1] && lines[1] < lines[2] && lines[2] < lines[3] &&
                lines[3] < lines[4]);
  static_assert(line(offsetof(MidiInputQueue, writeSlot)) == lines[1]);
  static_assert(line(offsetof(MidiInputQueue, readSlot)) == lines[2]);
  static_assert(line(offsetof(MidiInputQueue, size)) == lines[4]);
}

MidiInputQueue::MidiInputQueue(int capacity)
    : slots(newSlots(capacity)), size(capacity > 0 ? capacity : 0) {}

MidiInputQueue::~MidiInputQueue() { delete[] slots; }

void MidiInputQueue::insert(const MidiMessage& message) {
  hold();
  insertHeld(message);
  release();
}

void MidiInputQueue::hold() { producers.lock(); }

void MidiInputQueue::release() {
  // An empty batch, or any batch at capacity 0, leaves head untouched, so the cache line the
  // consumer polls is not written needlessly.
  if (head.load(std::memory_order_relaxed) != written) {
    head.store(written, std::memory_order_release);
  }
  producers.unlock();
}

int MidiInputQueue::count() const {
  std::uint64_t waiting =
      head.load(std::memory_order_acquire) - tail.load(std::memory_order_relaxed);
  // The producer can run more than a full ring ahead: with size 4, head 10 and tail 3, 7 are
  // waiting but only 4 can still be there.
  return waiting > static_cast<std::uint64_t>(size) ? size : static_cast<int>(waiting);
}

std::uint64_t MidiInputQueue::overwritten() const {
  std::uint64_t waiting =
      head.load(std::memory_order_acquire) - tail.load(std::memory_order_relaxed);
  std::uint64_t capacity = static_cast<std::uint64_t>(size);
  // Adds the overwritten messages that extraction has not yet skipped and put into lost.
  return lost + (waiting > capacity ? waiting - capacity : 0);
}

bool MidiInputQueue::extractAfterLoss(MidiMessage& message) {
  const std::uint64_t capacity = static_cast<std::uint64_t>(size);
  std::uint64_t t = tail.load(std::memory_order_relaxed);
  bool skipped = false;
  for (;;) {
    std::uint64_t h = head.load(std::memory_order_acquire);
    if (h == t) {
      if (!skipped) return false;
      // Everything counted was overwritten by newer messages that the
      // producer wrote and has yet to publish, at the end of its batch:
      // they are taken instead of answering "empty" to a count that said
      // otherwise.
      while (head.load(std::memory_order_acquire) == t) std::this_thread::yield();
      continue;
    }
    if (h - t > capacity) {
      // With capacity 4, t 3 and h 10, 3 messages are lost, t becomes 6 and reading resumes at
      // slot 2, where tag 7 is expected.
      lost += h - capacity - t;
      t = h - capacity;
      readSlot = static_cast<int>(t % capacity);
    }
    Slot& slot = slots[readSlot];
    if (++readSlot == size) readSlot = 0;
    std::uint64_t before = slot.tag.load(std::memory_order_acquire);
    std::uint64_t word = slot.word.load(std::memory_order_acquire);
    std::uint64_t after = slot.tag.load(std::memory_order_relaxed);
    ++t;
    // The position advances before the tags are checked, because a message that fails the check is
    // used up too.
    tail.store(t, std::memory_order_relaxed);
    if (before == t && after == t) {
      message = messageOf(word);
      return true;
    }
    // Overwritten, or being overwritten, by a later message: this one is
    // lost; look again from the next.
    ++lost;
    skipped = true;
  }
}

MidiMessage MidiInputQueue::history(int back) const {
  if (size == 0) return MidiMessage();
  std::int64_t sequence =
      static_cast<std::int64_t>(head.load(std::memory_order_acquire)) - 1 - back;
  std::int64_t slot = sequence % size;
  // The remainder of a negative sequence is negative: size 4, head 2 and back 3 give -2, so slot
  // 2.
  if (slot < 0) slot += size;
  return messageOf(slots[slot].word.load(std::memory_order_relaxed));
}

void MidiInputQueue::resize(int capacity) {
  // Allocating before the lock and deleting after it keeps the producers' wait short.
  Slot* fresh = newSlots(capacity);
  Slot* old;
  {
    std::lock_guard<std::mutex> turn(producers);
    old = slots;
    slots = fresh;
    size = capacity > 0 ? capacity : 0;
    head.store(0, std::memory_order_relaxed);
    written = 0;
    writeSlot = 0;
    readSlot = 0;
    tail.store(0, std::memory_order_relaxed);
    lost = 0;
  }
  delete[] old;
}

}  // namespace tamblo::detail

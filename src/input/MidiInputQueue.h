// Internal: the message queue of one input device, shared by the reader
// thread, which inserts what it receives, and the application, which counts,
// extracts and looks back at the history.
//
// Single producer, single consumer, without a lock between them: the
// producer publishes with a release store of its index and the consumer
// takes with acquire loads, and the two indices live on cache lines of their
// own. When the queue is full the producer overwrites the oldest unread
// message: each slot carries the number of the message in it, written around
// the message like a sequence lock, so the consumer notices a slot that was
// passed (or is being written) and skips what it lost. It never takes a
// message twice, out of order, or half written.
//
// Application-side inserts and resizes are rare: they and the reader's
// inserts take turns on a small mutex, held for a few instructions, so that
// neither can corrupt an insertion of the other. A blocking lock rather than
// a spinning one: an application thread of higher priority must not spin on
// a reader it has preempted.
#ifndef TAMBLO_MIDI_INPUT_QUEUE_H
#define TAMBLO_MIDI_INPUT_QUEUE_H

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "MidiMessage.h"

namespace tamblo::detail {

class MidiInputQueue {
 public:
  static constexpr std::size_t kCacheLine = 64;

  explicit MidiInputQueue(int capacity);
  ~MidiInputQueue();
  MidiInputQueue(const MidiInputQueue&) = delete;
  MidiInputQueue& operator=(const MidiInputQueue&) = delete;

  // Any thread. Allocation-free.
  void insert(const MidiMessage& message);
  // The same for many messages at once, as the reader inserts what one read
  // brought: hold() takes the producers' turn, insertHeld() writes, and
  // release() publishes everything written and gives the turn back.
  void hold();
  void insertHeld(const MidiMessage& message);
  void release();

  // The consuming (application) thread only.
  int count() const;
  // False when nothing is waiting. A message counted as waiting is there:
  // when the producer overwrote it meanwhile, a newer one is taken, waiting
  // for the producer to publish it if need be.
  bool extract(MidiMessage& message);
  // The message inserted back places before the newest (0 = newest), whether
  // extracted or not; 0 <= back < capacity().
  MidiMessage history(int back) const;
  int capacity() const { return size; }
  // New storage of the given capacity; waiting messages are discarded.
  void resize(int capacity);
  // Messages overwritten before they were extracted.
  std::uint64_t overwritten() const;

  static void checkLayout();

 private:
  // A message and its number plus one (0: never written; kBusy: being
  // written).
  struct Slot {
    std::atomic<std::uint64_t> tag;
    std::atomic<std::uint64_t> word;
  };
  static constexpr std::uint64_t kBusy = ~std::uint64_t{0};
  static Slot* newSlots(int capacity);
  static std::uint64_t wordOf(const MidiMessage& message) {
    std::uint64_t word;
    std::memcpy(&word, &message, sizeof word);
    return word;
  }
  static MidiMessage messageOf(std::uint64_t word) {
    MidiMessage message;
    std::memcpy(static_cast<void*>(&message), &word, sizeof word);
    return message;
  }
  // extract when the next message is not simply there: lost messages to
  // skip, or nothing waiting.
  bool extractAfterLoss(MidiMessage& message);

  // Messages published: written by the producer once per batch, polled by
  // the consumer.
  alignas(kCacheLine) std::atomic<std::uint64_t> head{0};
  // The producer's own, under the turn: messages written (published or not)
  // and the slot of the next one.
  alignas(kCacheLine) std::uint64_t written = 0;
  int writeSlot = 0;
  // The consumer's own.
  alignas(kCacheLine) std::atomic<std::uint64_t> tail{0};
  std::uint64_t lost = 0;
  int readSlot = 0;  // tail modulo the capacity
  // The producers' turn.
  alignas(kCacheLine) std::mutex producers;
  // Storage, read by both and changed only by the consumer's thread while
  // holding the turn.
  alignas(kCacheLine) Slot* slots = nullptr;
  int size = 0;
};

// The two operations done once per message are inline: the reader inserts
// every message of a read in a row, and the application takes them one by
// one.

inline void MidiInputQueue::insertHeld(const MidiMessage& message) {
  if (size == 0) return;
  Slot& slot = slots[writeSlot];
  if (++writeSlot == size) writeSlot = 0;
  // Marked before the message changes (the release store of the word keeps
  // the mark before it): a consumer that reads a new word and then the tag
  // sees the mark or the new number, never the old one.
  slot.tag.store(kBusy, std::memory_order_relaxed);
  slot.word.store(wordOf(message), std::memory_order_release);
  slot.tag.store(++written, std::memory_order_release);
}

inline bool MidiInputQueue::extract(MidiMessage& message) {
  const std::uint64_t t = tail.load(std::memory_order_relaxed);
  const std::uint64_t waiting = head.load(std::memory_order_acquire) - t;
  if (waiting == 0) return false;
  if (waiting <= static_cast<std::uint64_t>(size)) {
    Slot& slot = slots[readSlot];
    std::uint64_t before = slot.tag.load(std::memory_order_acquire);
    std::uint64_t word = slot.word.load(std::memory_order_acquire);
    std::uint64_t after = slot.tag.load(std::memory_order_relaxed);
    if (before == t + 1 && after == t + 1) {
      if (++readSlot == size) readSlot = 0;
      tail.store(t + 1, std::memory_order_relaxed);
      message = messageOf(word);
      return true;
    }
  }
  return extractAfterLoss(message);
}

}  // namespace tamblo::detail

#endif

// Internal: the message queue of one input device, shared by the reader
// thread, which inserts what it receives, and the application, which counts,
// extracts and looks back at the history.
//
// Single producer, single consumer, without a lock between them: each
// message is one 64-bit atomic word, the producer publishes with a release
// store of its index and the consumer takes with acquire loads, and the two
// indices live on cache lines of their own. When the queue is full the
// producer overwrites the oldest unread message; the consumer notices that
// it was passed and skips what it lost, so it never takes a message twice,
// out of order, or half written.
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

  // The consuming (application) thread only.
  int count() const;
  // False when nothing is waiting.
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
  // Producer side: messages published, and messages claimed (published or
  // being written; at most one ahead of published).
  alignas(kCacheLine) std::atomic<std::uint64_t> head{0};
  std::atomic<std::uint64_t> claimed{0};
  // Consumer side.
  alignas(kCacheLine) std::atomic<std::uint64_t> tail{0};
  std::uint64_t lost = 0;
  // Storage, changed only by the consumer's thread while holding the lock.
  alignas(kCacheLine) std::mutex producers;
  std::atomic<std::uint64_t>* slots = nullptr;
  int size = 0;
};

}  // namespace tamblo::detail

#endif

// The per-device input queue: random operation sequences against a simple
// model, then two threads at once (the reader's inserts against the
// application's extracts, inserts and resizes). The sanitizer builds run
// these too.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "input/MidiInputQueue.h"

using tamblo::detail::MidiInputQueue;

namespace {

MidiMessage numbered(std::uint32_t n, int tag = 0x90) { return MidiMessage(tag, n & 0x7F, 1, n); }

// What the queue must do, without any cleverness: a bounded FIFO that drops
// its oldest element when full, and the list of everything inserted.
struct Model {
  explicit Model(int capacity) : capacity(capacity) {}
  void insert(const MidiMessage& m) {
    if (capacity == 0) return;
    waiting.push_back(m);
    if (static_cast<int>(waiting.size()) > capacity) {
      waiting.pop_front();
      ++lost;
    }
    inserted.push_back(m);
  }
  int capacity;
  std::deque<MidiMessage> waiting;
  std::vector<MidiMessage> inserted;
  std::uint64_t lost = 0;
};

bool same(const MidiMessage& a, const MidiMessage& b) {
  return a.time == b.time && a.data[0] == b.data[0] && a.data[1] == b.data[1] &&
         a.data[2] == b.data[2] && a.data[3] == b.data[3];
}

TEST(MidiInputQueue, RandomOperationsAgreeWithTheModel) {
  std::mt19937 random(20261221);
  for (int run = 0; run < 200; ++run) {
    int capacity = static_cast<int>(random() % 9);  // 0 .. 8: full and overflowing often
    MidiInputQueue queue(capacity);
    Model model(capacity);
    std::uint32_t next = 1;
    for (int step = 0; step < 300; ++step) {
      switch (random() % 8) {
        case 0:
        case 1:
        case 2: {
          MidiMessage m = numbered(next++);
          queue.insert(m);
          model.insert(m);
          break;
        }
        case 3:
        case 4: {
          MidiMessage got;
          bool took = queue.extract(got);
          ASSERT_EQ(took, !model.waiting.empty()) << "run " << run << " step " << step;
          if (took) {
            ASSERT_TRUE(same(got, model.waiting.front())) << got.time << " run " << run;
            model.waiting.pop_front();
          }
          break;
        }
        case 5: {
          int back = capacity == 0 ? 0 : static_cast<int>(random() % capacity);
          if (back < static_cast<int>(model.inserted.size()) && back < capacity) {
            ASSERT_TRUE(
                same(queue.history(back),
                     model.inserted[model.inserted.size() - 1 - static_cast<size_t>(back)]));
          }
          break;
        }
        case 6:
          if (random() % 8 == 0) {
            capacity = static_cast<int>(random() % 9);
            queue.resize(capacity);
            model = Model(capacity);
          }
          break;
        default:
          break;
      }
      ASSERT_EQ(queue.count(), static_cast<int>(model.waiting.size()));
      ASSERT_EQ(queue.capacity(), capacity);
      ASSERT_EQ(queue.overwritten(), model.lost);
    }
  }
}

TEST(MidiInputQueue, WithoutStorageInsertionsAreDropped) {
  MidiInputQueue queue(0);
  queue.insert(numbered(1));
  MidiMessage got;
  EXPECT_FALSE(queue.extract(got));
  EXPECT_EQ(queue.count(), 0);
  EXPECT_EQ(queue.history(0).time, 0u);
}

// One thread inserts a numbered sequence as the reader does; the other takes
// what arrives. Without overflow nothing is lost, doubled or reordered.
TEST(MidiInputQueue, TwoThreadsWithoutOverflowLoseNothing) {
  constexpr std::uint32_t total = 200000;
  MidiInputQueue queue(64);
  std::atomic<std::uint32_t> taken{0};
  std::thread producer([&] {
    for (std::uint32_t n = 1; n <= total; ++n) {
      while (n - taken.load(std::memory_order_acquire) > 60) std::this_thread::yield();
      queue.insert(numbered(n));
    }
  });
  std::uint32_t expected = 1;
  while (expected <= total) {
    MidiMessage got;
    if (!queue.extract(got)) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(got.time, expected);
    ASSERT_EQ(got.data[1], expected & 0x7F);
    taken.store(expected, std::memory_order_release);
    ++expected;
  }
  producer.join();
  EXPECT_EQ(queue.overwritten(), 0u);
}

// With overflow, what the consumer takes still only goes forward, and what
// it took plus what it was told it lost accounts for every insertion.
TEST(MidiInputQueue, TwoThreadsWithOverflowStayInOrder) {
  constexpr std::uint32_t total = 200000;
  MidiInputQueue queue(8);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (std::uint32_t n = 1; n <= total; ++n) queue.insert(numbered(n));
    done.store(true, std::memory_order_release);
  });
  std::uint32_t last = 0;
  std::uint64_t took = 0;
  for (;;) {
    bool finished = done.load(std::memory_order_acquire);
    MidiMessage got;
    while (queue.extract(got)) {
      ASSERT_GT(got.time, last);
      ASSERT_EQ(got.data[1], got.time & 0x7F);  // never a torn message
      last = got.time;
      ++took;
    }
    if (finished) break;
  }
  producer.join();
  EXPECT_EQ(last, total);
  EXPECT_EQ(took + queue.overwritten(), total);
}

// The reader inserts in batches longer than the queue, as one read of a
// flood does: a message the application counted is there to extract even
// when the batch overwrote it meanwhile (a newer one comes instead).
TEST(MidiInputQueue, ACountedMessageIsThereWhenABatchOverwritesIt) {
  constexpr std::uint32_t kBatches = 20000;
  constexpr std::uint32_t kBatch = 20;
  MidiInputQueue queue(4);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    std::uint32_t n = 0;
    for (std::uint32_t b = 0; b < kBatches; ++b) {
      queue.hold();
      for (std::uint32_t i = 0; i < kBatch; ++i) queue.insertHeld(numbered(++n));
      queue.release();
    }
    done.store(true, std::memory_order_release);
  });
  std::uint32_t last = 0;
  std::uint64_t took = 0;
  bool answeredEmpty = false;
  for (;;) {
    bool finished = done.load(std::memory_order_acquire);
    while (queue.count() > 0) {
      MidiMessage got;
      if (!queue.extract(got)) {
        answeredEmpty = true;
        break;
      }
      ASSERT_GT(got.time, last);
      last = got.time;
      ++took;
    }
    if (finished && queue.count() == 0) break;
  }
  producer.join();
  EXPECT_FALSE(answeredEmpty) << "a counted message was not there";
  EXPECT_EQ(took + queue.overwritten(), std::uint64_t{kBatches} * kBatch);
}

// The application inserts and resizes now and then while the reader keeps
// inserting: every message taken is one that was inserted, whole, and the
// reader's own messages keep their order.
TEST(MidiInputQueue, ApplicationInsertsAndResizesDuringInsertion) {
  constexpr std::uint32_t total = 100000;
  MidiInputQueue queue(32);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (std::uint32_t n = 1; n <= total; ++n) queue.insert(numbered(n, 0x90));
    done.store(true, std::memory_order_release);
  });
  std::uint32_t lastFromReader = 0;
  std::uint32_t own = 0;
  int round = 0;
  for (;;) {
    bool finished = done.load(std::memory_order_acquire);
    MidiMessage got;
    while (queue.extract(got)) {
      if (got.data[0] == 0x90) {
        ASSERT_GT(got.time, lastFromReader);
        lastFromReader = got.time;
      } else {
        ASSERT_EQ(got.data[0], 0xB0);
      }
      ASSERT_EQ(got.data[1], got.time & 0x7F);
    }
    if (finished) break;
    ++round;
    if (round % 16 == 0) queue.resize(16 + round % 48);
    queue.insert(numbered(++own, 0xB0));
  }
  producer.join();
}

}  // namespace

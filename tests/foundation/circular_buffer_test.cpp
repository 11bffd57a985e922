/*
 * Checks CircularBuffer's two views of one set of slots: indexing, which counts back from the
 * newest insert, and extraction, which walks forward over slots not yet read. The two are
 * independent, so extracting does not change what an index returns, while inserting past the
 * capacity overwrites slots that extraction still has to visit. insertAll and extractAll drive the
 * string cases, where an unwritten slot reads as an empty string. Calls that must end the process
 * are handed to expectFatalOnStderr as lambdas. The last test replays random operations against
 * two deques.
 */
#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CircularBuffer.h"
#include "MidiMessage.h"

using tamblo::test::expectFatalOnStderr;
using tamblo::test::runInChild;

namespace {

using Words = CircularBuffer<std::string>;

void insertAll(Words& buffer, const std::vector<std::string>& words) {
  for (const auto& word : words) buffer.insert(word);
}

// Loops on the count because extracting from an empty buffer ends the process. After an overflow
// the count exceeds the capacity, so the result can hold the same slot twice.
std::vector<std::string> extractAll(Words& buffer) {
  std::vector<std::string> out;
  while (buffer.getCount() > 0) out.push_back(buffer.extract());
  return out;
}

}  // namespace

TEST(CircularBuffer, IndexCountsBackFromTheNewestUpToTheCapacity) {
  Words buffer(4);
  EXPECT_EQ(buffer.getSize(), 4);
  insertAll(buffer, {"a", "b", "c"});
  EXPECT_EQ(buffer.getCount(), 3);
  EXPECT_EQ(buffer[0], "c");
  EXPECT_EQ(buffer[1], "b");
  EXPECT_EQ(buffer[-1], "b");
  EXPECT_EQ(buffer[2], "a");
  EXPECT_EQ(buffer[3], "");  // never written
  EXPECT_EQ(extractAll(buffer), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(buffer[0], "c");  // extraction leaves the slots alone
  expectFatalOnStderr([&] { buffer.extract(); }, "Error: no elements in buffer to extract.");
}

// Five inserts into four slots leave e b c d, with e written over a in slot 0. The count still
// rises to 5 and the read position stays at slot 0, so extraction gives e b c d and then wraps
// round to e again.
TEST(CircularBuffer, OverflowOverwritesTheOldestAndExtractionWalksOn) {
  Words buffer(4);
  insertAll(buffer, {"a", "b", "c", "d", "e"});
  EXPECT_EQ(buffer.getCount(), 5);
  EXPECT_EQ(buffer[0], "e");
  EXPECT_EQ(buffer[3], "b");
  EXPECT_EQ(extractAll(buffer), (std::vector<std::string>{"e", "b", "c", "d", "e"}));
  expectFatalOnStderr([&] { buffer.extract(); }, "Error: no elements in buffer to extract.");
}

TEST(CircularBuffer, IndicesOutsideTheCapacityEndTheProcess) {
  struct Case {
    int index;
    const char* message;
  };
  // The message carries the magnitude of the index. For INT_MIN that is 2147483648, one more than
  // an int can hold, so it cannot be computed by negating in int.
  const Case cases[] = {
      {4, "Error:   Invalid access: 4, maximum is 3"},
      {-4, "Error:   Invalid access: 4, maximum is 3"},
      {INT_MAX, "Error:   Invalid access: 2147483647, maximum is 3"},
      {INT_MIN, "Error:   Invalid access: 2147483648, maximum is 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    expectFatalOnStderr([&] { CircularBuffer<int>(4)[c.index]; }, c.message);
  }
}

TEST(CircularBuffer, WithoutStorageIndexingEndsTheProcessAndInsertDropsTheElement) {
  const std::string message = "Error: buffer has no allocated space";
  CircularBuffer<int> empty;
  EXPECT_EQ(empty.getSize(), 0);
  expectFatalOnStderr([&] { empty[0]; }, message);

  CircularBuffer<int> resized(4);
  resized.insert(1);
  // Going to size 0 drops the stored 1 together with the storage, so indexing fails as it does for
  // the default-built buffer.
  resized.setSize(0);
  EXPECT_EQ(resized.getSize(), 0);
  EXPECT_EQ(resized.getCount(), 0);
  expectFatalOnStderr([&] { resized[0]; }, message);

  CircularBuffer<int> zero(0);
  zero.insert(5);
  EXPECT_EQ(zero.getCount(), 0);
  expectFatalOnStderr([&] { zero.extract(); }, "Error: no elements in buffer to extract.");
}

TEST(CircularBuffer, NegativeSizesEndTheProcess) {
  expectFatalOnStderr([] { CircularBuffer<int> buffer(-1); },
                      "Error: cannot have a negative number of elements: -1");
  expectFatalOnStderr([] { CircularBuffer<int>(4).setSize(-1); },
                      "Error: cannot have a negative buffer size: -1");
}

TEST(CircularBuffer, ResetEmptiesButKeepsTheSlots) {
  Words buffer(4);
  insertAll(buffer, {"a", "b"});
  buffer.reset();
  EXPECT_EQ(buffer.getCount(), 0);
  EXPECT_EQ(buffer[0], "");   // index 0 now names the last slot
  EXPECT_EQ(buffer[3], "a");  // the first slot
  EXPECT_EQ(buffer[2], "b");
  buffer.insert("x");  // starts over at the first slot
  EXPECT_EQ(buffer[0], "x");
  EXPECT_EQ(buffer[3], "b");
  EXPECT_EQ(extractAll(buffer), (std::vector<std::string>{"x"}));
}

TEST(CircularBuffer, SetSizeDiscardsTheContents) {
  Words buffer(4);
  insertAll(buffer, {"a", "b", "c"});
  buffer.setSize(2);
  EXPECT_EQ(buffer.getSize(), 2);
  EXPECT_EQ(buffer.getCount(), 0);
  EXPECT_EQ(buffer[0], "");
  EXPECT_EQ(buffer[1], "");
  // Three inserts into two slots leave f e. Reading begins at slot 0 with a count of 3, hence f,
  // e, f.
  insertAll(buffer, {"d", "e", "f"});
  EXPECT_EQ(extractAll(buffer), (std::vector<std::string>{"f", "e", "f"}));
}

TEST(CircularBuffer, ExtractReturnsACopy) {
  CircularBuffer<MidiMessage> queue(2);
  queue.insert(MidiMessage(0x90, 60, 100, 7));
  MidiMessage taken = queue.extract();
  taken.setP1(1);
  EXPECT_EQ(queue[0].getP1(), 60);
  EXPECT_EQ(taken.time, 7u);
}

TEST(CircularBuffer, CopiesOwnTheirStorageAndKeepTheirPositions) {
  Words original(3);
  insertAll(original, {"a", "b"});
  original.extract();
  Words copy = original;
  copy[0] = "changed";
  EXPECT_EQ(original[0], "b");
  EXPECT_EQ(copy.getCount(), 1);
  EXPECT_EQ(extractAll(copy), (std::vector<std::string>{"changed"}));
  EXPECT_EQ(extractAll(original), (std::vector<std::string>{"b"}));

  Words moved = std::move(copy);
  EXPECT_EQ(moved.getSize(), 3);
  EXPECT_EQ(copy.getSize(), 0);
  Words assigned;
  assigned = moved;
  // The element was already extracted and the count is 0, yet slots and write position came along
  // through the move and the assignment, so index 0 still finds it.
  EXPECT_EQ(assigned[0], "changed");
}

// Random use within the capacity, checked against a queue and a history kept
// by the standard library.
TEST(CircularBuffer, AgreesWithAReferenceQueueAndHistory) {
  std::mt19937 random(12345);
  for (int capacity : {1, 2, 3, 7, 64}) {
    CircularBuffer<int> buffer(capacity);
    std::deque<int> queue;
    std::deque<int> history;  // newest first, at most capacity long
    int next = 0;
    for (int step = 0; step < 5000; ++step) {
      const int choice = static_cast<int>(random() % 3);
      // Inserting stops at the capacity, so no unread element is overwritten and extraction must
      // match a plain queue. A turned-down insert or extract falls through to the indexing branch.
      if (choice == 0 && static_cast<int>(queue.size()) < capacity) {
        buffer.insert(next);
        queue.push_back(next);
        // Extraction leaves history alone, because the buffer's slots keep their values after
        // being read.
        history.push_front(next);
        if (static_cast<int>(history.size()) > capacity) history.pop_back();
        ++next;
      } else if (choice == 1 && !queue.empty()) {
        ASSERT_EQ(buffer.extract(), queue.front());
        queue.pop_front();
      } else if (!history.empty()) {
        const int back = static_cast<int>(random() % history.size());
        ASSERT_EQ(buffer[back], history[back]);
        ASSERT_EQ(buffer[-back], history[back]);
      }
      ASSERT_EQ(buffer.getCount(), static_cast<int>(queue.size()));
    }
  }
}

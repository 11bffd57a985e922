/*
 * Pins down how Collection and Array keep size, allocated size and growth step apart. Appending
 * and operator[] can lengthen the array, setSize and setAllocSize change it directly, and grow and
 * shrinkTo work on the storage; the tests follow getSize, getAllocSize and getBase through these
 * calls. Copies, moves and assignments are checked for independent storage and for carrying the
 * growth rules along. The helpers filled, withSlots and allSlots build arrays with known contents
 * and expose the slots past the size. Misuse that must end the process is run through the child
 * process helpers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "Array.h"
#include "ChildProcess.h"
#include "Collection.h"

using tamblo::test::endedFatally;
using tamblo::test::expectFatalOnStderr;
using tamblo::test::runInChild;
using tamblo::test::Stream;

namespace {

// An Array<int> holding 0, 10, 20 ... with the given size.
Array<int> filled(long size) {
  // A new Array already has size 4, so without setSize(0) the appended values would land behind
  // four existing elements. The step of 4 decides the storage: filled(3) has 4 slots, filled(5)
  // and filled(6) have 8.
  Array<int> array;
  array.setSize(0);
  for (int i = 0; i < size; ++i) {
    int value = 10 * i;
    array.append(value);
  }
  return array;
}

}  // namespace

TEST(Collection, NewArrayHoldsFourAndGrowsByFourOnTheFifthAppend) {
  Array<int> array;
  EXPECT_EQ(array.getSize(), 4);
  EXPECT_EQ(array.getAllocSize(), 4);
  array.setSize(0);
  int* base = array.getBase();
  for (int i = 0; i < 4; ++i) array.append(i);
  EXPECT_EQ(array.getAllocSize(), 4);
  EXPECT_EQ(array.getBase(), base);
  array.append(4);
  EXPECT_EQ(array.getAllocSize(), 8);
  EXPECT_EQ(array.getSize(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(array[i], i);
}

TEST(Collection, AppendsGrowInSteadyStepsOfTheGrowthAmount) {
  // A Collection starts without storage and steps by 8, an Array starts with 4 slots and steps by
  // 4. Seventeen elements therefore need three allocations of the former and four enlargements of
  // the latter.
  Collection<int> collection;
  EXPECT_EQ(collection.getSize(), 0);
  EXPECT_EQ(collection.getAllocSize(), 0);
  EXPECT_EQ(collection.getBase(), nullptr);
  std::vector<long> collectionSteps;
  Array<int> array;
  array.setSize(0);
  std::vector<long> arraySteps;
  for (int i = 0; i < 17; ++i) {
    collection.append(i);
    array.append(i);
    if (collectionSteps.empty() || collectionSteps.back() != collection.getAllocSize()) {
      collectionSteps.push_back(collection.getAllocSize());
    }
    if (arraySteps.empty() || arraySteps.back() != array.getAllocSize()) {
      arraySteps.push_back(array.getAllocSize());
    }
  }
  EXPECT_EQ(collectionSteps, (std::vector<long>{8, 16, 24}));
  EXPECT_EQ(arraySteps, (std::vector<long>{4, 8, 12, 16, 20}));
  for (int i = 0; i < 17; ++i) EXPECT_EQ(collection[i], i);
}

TEST(Collection, SetGrowthIgnoresStepsThatAreNotPositive) {
  Collection<int> collection;
  collection.setGrowth(0);
  collection.setGrowth(-3);
  collection.append(1);
  EXPECT_EQ(collection.getAllocSize(), 8);
  collection.setGrowth(3);
  // Fills all 8 slots, so the next append has to grow by the new step: 8 + 3 = 11.
  collection.setSize(8);
  collection.append(2);
  EXPECT_EQ(collection.getAllocSize(), 11);
}

TEST(Collection, AppendGrowsEvenWhenGrowthOnAccessIsOff) {
  Array<int> array;
  array.allowGrowth(0);
  array.append(7);
  EXPECT_EQ(array.getSize(), 5);
  EXPECT_EQ(array.getAllocSize(), 8);
  EXPECT_EQ(array[4], 7);
}

TEST(Collection, AppendingAnElementOfTheSameFullArrayCopiesItBeforeGrowing) {
  Collection<std::string> words;
  // With a step of 1 the storage is full before each append, so each one reallocates. The argument
  // words[0] refers into the block being replaced; if the element were not copied first, the
  // reference would dangle by the time it is stored.
  words.setGrowth(1);
  words.append(std::string("first, long enough to live on the heap"));
  words.append(words[0]);
  words.append(words[1]);
  ASSERT_EQ(words.getSize(), 3);
  EXPECT_EQ(words[2], "first, long enough to live on the heap");
}

TEST(Collection, GrowthOnAccessAddsOnlyTheElementJustPastTheEnd) {
  Array<int> array = filled(3);
  array.allowGrowth(1);
  // Size is 3 with 4 slots, so index 3 only raises the size. Index 4 then finds the storage full
  // and takes it to 8. Index 6 lies two past the last element, 4, and is refused although a slot
  // for it exists.
  array[3] = 30;
  EXPECT_EQ(array.getSize(), 4);
  EXPECT_EQ(array[3], 30);
  array[4] = 40;  // storage full: grows by the step
  EXPECT_EQ(array.getSize(), 5);
  EXPECT_EQ(array.getAllocSize(), 8);
  expectFatalOnStderr([&] { array[6]; }, "Error: accessing invalid array location 6 Maximum is 4");
}

TEST(Collection, InvalidIndicesEndTheProcessWithTheIndexAndTheLastValidOne) {
  struct Case {
    long size;
    int growth;
    int index;
    const char* message;
  };
  const Case cases[] = {
      {3, 0, 3, "Error: accessing invalid array location 3 Maximum is 2"},
      {3, 1, 5, "Error: accessing invalid array location 5 Maximum is 3"},  // after growth to 4
      {3, 1, -1, "Error: accessing invalid array location -1 Maximum is 3"},
      {3, 0, INT_MIN, "Error: accessing invalid array location -2147483648 Maximum is 2"},
      {0, 0, 0, "Error: accessing invalid array location 0 Maximum is -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    expectFatalOnStderr(
        [&] {
          Array<int> array = filled(c.size);
          array.allowGrowth(c.growth);
          // Touches the index just past the end, which growth accepts, so a size of 3 becomes 4.
          // The following index 5 is then still one too far, and the message names 3 as the last
          // valid index.
          if (c.growth) array[static_cast<int>(c.size)];
          array[c.index];
        },
        c.message);
  }
}

TEST(Collection, GrowthOnAccessAfterShrinkingReturnsTheOldElement) {
  Array<int> array = filled(3);
  // Lowering the size leaves slot 2 and its 20 in place. Growth on access only raises the size
  // again and does not clear the slot.
  array.setSize(2);
  array.allowGrowth(1);
  EXPECT_EQ(array[2], 20);
  EXPECT_EQ(array.getSize(), 3);
}

TEST(Collection, SetSizeGrowsTheStorageToExactlyTheNewSize) {
  Array<int> array;
  array[0] = 5;
  // Ten is not a multiple of the step 4, which shows that setSize allocates the exact number;
  // step-wise growth would give 12.
  array.setSize(10);
  EXPECT_EQ(array.getSize(), 10);
  EXPECT_EQ(array.getAllocSize(), 10);
  EXPECT_EQ(array[0], 5);
  array.setSize(1);
  EXPECT_EQ(array.getSize(), 1);
  EXPECT_EQ(array.getAllocSize(), 10);
  array.allowGrowth(0);
  array.setSize(12);  // the growth switch binds only operator[]
  EXPECT_EQ(array.getAllocSize(), 12);
}

TEST(Collection, NegativeSizeIsRefusedWithAMessage) {
  expectFatalOnStderr([] { Array<int>().setSize(-1); },
                      "Error: cannot set a negative array size: -1");
}

TEST(Collection, SetAllocSizeEnlargesIntoTheArrayAndShrinksOnlyDownToTheSize) {
  Array<int> array;
  // Enlarging also raises the size to 32, so a later request for 16 falls below the size and is
  // refused. Once the size is 0, shrinking to 16 works and leaves the size at 0.
  array.setAllocSize(32);
  EXPECT_EQ(array.getAllocSize(), 32);
  EXPECT_EQ(array.getSize(), 32);
  expectFatalOnStderr([&] { array.setAllocSize(16); },
                      "Error: cannot set allocated size smaller than actual size.");
  array.setSize(0);
  array.setAllocSize(16);
  EXPECT_EQ(array.getAllocSize(), 16);
  EXPECT_EQ(array.getSize(), 0);
  expectFatalOnStderr([&] { array.setAllocSize(-1); },
                      "Error: cannot set allocated size smaller than actual size.");
}

TEST(Collection, SetAllocSizeKeepsTheElementsInUse) {
  Array<int> array = filled(6);
  array.setAllocSize(6);
  EXPECT_EQ(array.getAllocSize(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(array[i], 10 * i);
  array.setSize(0);
  array.setAllocSize(0);
  EXPECT_EQ(array.getAllocSize(), 0);
  EXPECT_EQ(array.getBase(), nullptr);
  array.append(9);
  EXPECT_EQ(array.getAllocSize(), 4);
}

TEST(Collection, ShrinkToBelowTheSizeEndsTheProcessSilently) {
  auto r = runInChild([] {
    Array<int> array;
    array.shrinkTo(3);
  });
  EXPECT_TRUE(endedFatally(r, Stream::Err, ""));
}

TEST(Collection, GrowAddsTheAmountOrElseTheStep) {
  Array<int> array = filled(4);
  array.grow(3);
  EXPECT_EQ(array.getAllocSize(), 7);
  // Zero and negative amounts fall back to the step of 4: 7 + 4 = 11, then 11 + 4 = 15. The size
  // stays 4 throughout.
  array.grow(0);
  EXPECT_EQ(array.getAllocSize(), 11);
  array.grow(-2);
  EXPECT_EQ(array.getAllocSize(), 15);
  EXPECT_EQ(array.getSize(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(array[i], 10 * i);
}

TEST(Collection, StorageBeyondTheSizeLimitEndsTheProcess) {
  const std::string message = "Error: Maximum size allowed for array exceeded.";
  Collection<int> limited;
  limited.setSizeLimit(8);
  // The first append allocates 8 slots, exactly the limit, which is still allowed. Each call below
  // would need a ninth slot. They run in child processes, so the array here stays at 8 elements
  // for the next check.
  for (int i = 0; i < 8; ++i) limited.append(i);
  EXPECT_EQ(limited.getAllocSize(), 8);
  expectFatalOnStderr([&] { limited.append(8); }, message);
  expectFatalOnStderr([&] { limited.setSize(9); }, message);
  expectFatalOnStderr([&] { limited.grow(1); }, message);
  expectFatalOnStderr([&] { limited.shrinkTo(9); }, message);
  limited.allowGrowth(1);
  expectFatalOnStderr([&] { limited[8]; }, message);
  // Four slots plus LONG_MAX does not fit in a long. The request must end with the limit message
  // even though no limit was set, and must not wrap round to a small size.
  expectFatalOnStderr([&] { Array<int>().grow(LONG_MAX); }, message);
  // Zero lifts the limit, so the append takes the usual step from 8 to 16.
  limited.setSizeLimit(0);
  limited.append(8);
  EXPECT_EQ(limited.getAllocSize(), 16);
}

TEST(Collection, ClassElementsSurviveGrowthThroughTheirOwnAssignment) {
  Collection<std::string> words;
  words.setGrowth(2);
  // Text of 40 characters is long enough to have its own heap block. Moving such strings as raw
  // bytes and then destroying the old ones would leave the new elements pointing at freed text.
  for (int i = 0; i < 9; ++i) words.append(std::string(40, static_cast<char>('a' + i)));
  EXPECT_EQ(words.getAllocSize(), 10);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(words[i], std::string(40, static_cast<char>('a' + i)));
}

TEST(Collection, CopiesOwnTheirStorage) {
  Array<int> original = filled(5);
  original.allowGrowth(1);
  original.setGrowth(6);
  Array<int> copy = original;
  EXPECT_NE(copy.getBase(), original.getBase());
  EXPECT_EQ(copy.getSize(), 5);
  EXPECT_EQ(copy.getAllocSize(), original.getAllocSize());
  copy[0] = -1;
  EXPECT_EQ(original[0], 0);
  copy[5] = 50;  // growth switch copied
  EXPECT_EQ(copy.getSize(), 6);
  // Fills the 8 slots so that the append shows the copied step: 8 + 6 = 14.
  copy.setSize(8);
  copy.append(60);
  EXPECT_EQ(copy.getAllocSize(), 14);  // step copied

  Array<int> assigned;
  assigned = original;
  EXPECT_EQ(assigned.getSize(), 5);
  EXPECT_EQ(assigned[4], 40);
  Array<int>& same = assigned;
  assigned = same;
  EXPECT_EQ(assigned[4], 40);
}

TEST(Collection, MovingLeavesAnEmptyArrayBehind) {
  Array<int> source = filled(3);
  int* base = source.getBase();
  Array<int> target = std::move(source);
  // Four ints live in a heap block, so the move can hand over the block itself and the address
  // stays the same.
  EXPECT_EQ(target.getBase(), base);
  EXPECT_EQ(target.getSize(), 3);
  EXPECT_EQ(source.getSize(), 0);
  EXPECT_EQ(source.getAllocSize(), 0);
  source.append(1);
  EXPECT_EQ(source[0], 1);
}

TEST(Collection, ArraysOfPointersStartWithNullElements) {
  Array<char*> words;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(words[i], nullptr);
}

namespace {

// An Array<int> whose every allocated slot holds a known value: slots beyond
// the size are part of the copy too.
Array<int> withSlots(long size, long allocSize, int base) {
  // setSize alone does not release storage: for an allocSize of 3 the initial 4 slots would
  // remain, and shrinkTo cuts them to 3. The size is lowered last, because operator[] accepts only
  // indices below it while the slots are being filled.
  Array<int> array;
  array.setSize(allocSize);
  array.shrinkTo(allocSize);
  for (int i = 0; i < allocSize; ++i) array[i] = base + i;
  array.setSize(size);
  return array;
}

// Raises the size to the allocated size, which needs no reallocation and so leaves the slots as
// they are, and puts the old size back afterwards.
std::vector<int> allSlots(Array<int>& array) {
  const long size = array.getSize();
  array.setSize(array.getAllocSize());
  std::vector<int> slots(array.getBase(), array.getBase() + array.getAllocSize());
  array.setSize(size);
  return slots;
}

}  // namespace

TEST(Collection, AssignmentCopiesEverySlotAndTheRulesWhateverTheTargetHeld) {
  struct Case {
    long targetAlloc;
    const char* what;
  };
  const Case cases[] = {
      {3, "smaller storage"}, {8, "the same storage size"}, {20, "larger storage"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Array<int> source = withSlots(5, 8, 100);
    source.allowGrowth(1);
    source.setGrowth(6);
    source.setSizeLimit(40);
    // Holds 900 upwards, values that source lacks, so a slot left uncopied would show in the
    // comparison. The target also has to end with the 8 slots of the source, whether it began with
    // 3, 8 or 20.
    Array<int> target = withSlots(2, c.targetAlloc, 900);
    target = source;
    EXPECT_EQ(target.getSize(), 5);
    EXPECT_EQ(target.getAllocSize(), 8);
    EXPECT_EQ(target.getSizeLimit(), 40);
    EXPECT_NE(target.getBase(), source.getBase());
    EXPECT_EQ(allSlots(target), allSlots(source));
    target[5] = 7;  // growth on access came along
    EXPECT_EQ(target.getSize(), 6);
    target.setSize(8);
    target.append(8);
    EXPECT_EQ(target.getAllocSize(), 14);  // and the step
  }
}

TEST(Collection, AssignedElementsAreIndependentOfTheSource) {
  Collection<std::string> source;
  for (int i = 0; i < 3; ++i) source.append(std::string(30, static_cast<char>('a' + i)));
  Collection<std::string> target;
  for (int i = 0; i < 3; ++i) target.append(std::string("old"));
  // Makes sure the two storage sizes match, so that this test covers assignment onto existing
  // elements of equal storage.
  ASSERT_EQ(target.getAllocSize(), source.getAllocSize());
  target = source;
  target[0] += "!";
  source[1] = "changed";
  EXPECT_EQ(source[0], std::string(30, 'a'));
  EXPECT_EQ(target[0], std::string(30, 'a') + "!");
  EXPECT_EQ(target[1], std::string(30, 'b'));
  EXPECT_EQ(target[2], std::string(30, 'c'));
}

TEST(Collection, SelfAssignmentKeepsEverything) {
  Array<int> array = withSlots(3, 6, 10);
  array.setGrowth(5);
  const int* base = array.getBase();
  Array<int>& same = array;
  array = same;
  EXPECT_EQ(array.getBase(), base);
  EXPECT_EQ(array.getSize(), 3);
  EXPECT_EQ(allSlots(array), (std::vector<int>{10, 11, 12, 13, 14, 15}));
  // Fills the 6 slots so that the append reveals the step kept through self-assignment: 6 + 5 =
  // 11.
  array.setSize(6);
  array.append(1);
  EXPECT_EQ(array.getAllocSize(), 11);
}

TEST(Collection, AssigningAnEmptyCollectionLeavesNoStorage) {
  Array<int> target = filled(3);
  Collection<int> empty;
  // The cast picks the assignment of Collection, since a plain Collection is not an Array. The
  // step comes along with it, so the append below allocates 8 slots where an Array would take 4.
  static_cast<Collection<int>&>(target) = empty;
  EXPECT_EQ(target.getSize(), 0);
  EXPECT_EQ(target.getAllocSize(), 0);
  EXPECT_EQ(target.getBase(), nullptr);
  target.append(4);
  EXPECT_EQ(target.getAllocSize(), 8);
}

TEST(Collection, ReallocationKeepsTheElementsInUseAndClearsTheOtherSlots) {
  Array<int> array = withSlots(2, 6, 50);
  // Only the two elements within the size are carried over. Slots 2 to 4 held 52 to 54 before and
  // must read 0 afterwards, so old values cannot resurface when the size is raised.
  array.shrinkTo(5);
  EXPECT_EQ(allSlots(array), (std::vector<int>{50, 51, 0, 0, 0}));
  array.setSize(7);
  EXPECT_EQ(allSlots(array), (std::vector<int>{50, 51, 0, 0, 0, 0, 0}));
}

// Where the elements live: a few plain ones inside the array object, the rest
// in a heap block. Neither may show in what the array does, and the small
// case must cost no heap block at all, so this file counts allocations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "Array.h"
#include "Collection.h"
#include "_MFEvent.h"

namespace {

long allocations = 0;

}  // namespace

// Out of line, so that the compiler does not pair the malloc inside with a
// delete it sees elsewhere.
[[gnu::noinline]] void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Allocations made by f.
template <class F>
long allocationsOf(F&& f) {
  const long before = allocations;
  f();
  return allocations - before;
}

template <class T>
std::vector<T> slots(Collection<T>& array) {
  const long size = array.getSize();
  array.setSize(array.getAllocSize());
  std::vector<T> all(array.getBase(), array.getBase() + array.getAllocSize());
  array.setSize(size);
  return all;
}

}  // namespace

TEST(CollectionStorage, FewPlainElementsNeedNoHeapBlock) {
  EXPECT_EQ(allocationsOf([] {
              Array<unsigned char> bytes;  // four
              bytes.setSize(0);
              for (int i = 0; i < 8; ++i) bytes.append(static_cast<unsigned char>(i));
              Collection<int> ints;
              ints.setAllocSize(2);
              Collection<char*> pointers;
              pointers.setAllocSize(1);
              _MFEvent event(0x90, 60, 100);
              _MFEvent copy(event);
              copy = event;
              EXPECT_EQ(bytes.getAllocSize(), 8);
            }),
            0);
  // One more than fits takes a heap block, once.
  EXPECT_EQ(allocationsOf([] {
              Array<unsigned char> bytes;
              bytes.setSize(9);
            }),
            1);
  EXPECT_EQ(allocationsOf([] { Array<int> ints; }), 1);
  EXPECT_EQ(allocationsOf([] { Array<std::string> words; }), 1);
}

TEST(CollectionStorage, ElementsSurviveEveryMoveBetweenInsideAndHeap) {
  Array<unsigned char> bytes;
  bytes.setSize(0);
  for (int i = 1; i <= 3; ++i) bytes.append(static_cast<unsigned char>(i));
  bytes.setSize(11);  // to the heap
  EXPECT_EQ(bytes.getAllocSize(), 11);
  EXPECT_EQ(slots(bytes), (std::vector<unsigned char>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0}));
  bytes.getBase()[10] = 11;
  bytes.setSize(3);
  bytes.shrinkTo(5);  // back inside: the slots past the size are cleared
  EXPECT_EQ(bytes.getAllocSize(), 5);
  EXPECT_EQ(slots(bytes), (std::vector<unsigned char>{1, 2, 3, 0, 0}));
  bytes.setSize(2);
  bytes.shrinkTo(4);  // inside to inside
  EXPECT_EQ(slots(bytes), (std::vector<unsigned char>{1, 2, 0, 0}));
  bytes.setSize(0);
  bytes.shrinkTo(0);
  EXPECT_EQ(bytes.getBase(), nullptr);
  bytes.append(7);
  EXPECT_EQ(bytes.getAllocSize(), 4);
  EXPECT_EQ(bytes[0], 7);
}

TEST(CollectionStorage, GrowingInsideKeepsTheBase) {
  Array<unsigned char> bytes;
  unsigned char* base = bytes.getBase();
  ASSERT_NE(base, nullptr);
  bytes.setSize(8);
  EXPECT_EQ(bytes.getBase(), base);
  bytes.setSize(9);
  EXPECT_NE(bytes.getBase(), base);
}

TEST(CollectionStorage, CopiesAndMovesOfElementsInsideOwnThem) {
  Array<unsigned char> original;
  original.setSize(0);
  original.setGrowth(3);
  original.allowGrowth(1);
  for (int i = 1; i <= 6; ++i) original.append(static_cast<unsigned char>(i));
  ASSERT_EQ(original.getAllocSize(), 7);

  Array<unsigned char> copy(original);
  EXPECT_NE(copy.getBase(), original.getBase());
  copy[0] = 99;
  EXPECT_EQ(original[0], 1);
  EXPECT_EQ(slots(copy), (std::vector<unsigned char>{99, 2, 3, 4, 5, 6, 0}));

  Array<unsigned char> assigned;  // same storage size: reused
  assigned.setSize(7);
  assigned = original;
  EXPECT_EQ(slots(assigned), slots(original));

  Array<unsigned char> big;
  big.setSize(100);
  big = original;  // heap storage replaced by inside storage
  EXPECT_EQ(big.getAllocSize(), 7);
  EXPECT_EQ(slots(big), slots(original));

  Array<unsigned char> moved(std::move(copy));
  EXPECT_EQ(moved.getSize(), 6);
  EXPECT_EQ(moved[0], 99);
  EXPECT_EQ(copy.getSize(), 0);
  EXPECT_EQ(copy.getAllocSize(), 0);
  EXPECT_EQ(copy.getBase(), nullptr);
  moved[6] = 7;  // growth on access and the step came along
  moved.append(8);
  EXPECT_EQ(moved.getAllocSize(), 10);

  big = std::move(moved);
  EXPECT_EQ(big.getSize(), 8);
  EXPECT_EQ(big[7], 8);
}

TEST(CollectionStorage, EventsInATrackKeepTheirBytesThroughGrowth) {
  Collection<_MFEvent> track;
  track.setGrowth(1);
  for (int i = 0; i < 20; ++i) {
    _MFEvent event(i, 0, 0x90, i, 100 - i);
    track.append(event);
  }
  for (int i = 0; i < 20; ++i) {
    _MFEvent& event = track[i];
    ASSERT_EQ(event.data.getSize(), 3);
    EXPECT_EQ(event.data.getAllocSize(), 4);
    EXPECT_EQ(event.data[1], i);
    EXPECT_EQ(event.data[2], 100 - i);
  }
}

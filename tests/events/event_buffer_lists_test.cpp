// The event buffer's active and free lists, its slots, groups, polling and
// resizing on a real virtual sequencer, and its fatal messages.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "EventBuffer.h"
#include "EventBufferTesting.h"
#include "EventTesting.h"
#include "FunctionEvent.h"
#include "MidiEvent.h"
#include "NoteEvent.h"
#include "OneStageEvent.h"
#include "TwoStageEvent.h"

using namespace tamblo::test;

namespace {

TEST_F(EventBufferTest, FreeListHandsOutIndexesFirstInFirstOut) {
  EventBuffer buffer(4);
  // The time lies far ahead and no check is made, so events leave the lists by removeEvent alone.
  MidiEvent m = midi(0xF8, 0, 0, 100000);
  for (int expected : {0, 1, 2}) EXPECT_EQ(buffer.insert(m), expected);
  buffer.removeEvent(0);
  auto printed = runInChild([&] { buffer.print(); });
  EXPECT_TRUE(printed.exitedWith(0)) << printed;
  EXPECT_EQ(printed.out, "Active elements in event buffer: \n1 2 \n");
  // The free list now holds 3 and then 0, so the slot freed last comes out last, although its
  // index is lower.
  EXPECT_EQ(buffer.insert(m), 3);
  EXPECT_EQ(buffer.insert(m), 0);
  buffer.removeEvent(2);
  buffer.removeEvent(3);
  // Slot 2 is handed out but not activated, so it is missing from the list printed below. The
  // active list goes from 1 2 3 0 to 1 0 after the two removals, and then to 1 0 3.
  EXPECT_EQ(buffer.aquire(), 2);
  EXPECT_EQ(buffer.insert(m), 3);
  printed = runInChild([&] { buffer.print(); });
  EXPECT_EQ(printed.out, "Active elements in event buffer: \n1 0 3 \n");
}

TEST_F(EventBufferTest, PrintBreaksTheListAfterEveryTwentiethIndex) {
  EventBuffer buffer(45);
  for (int i = 0; i < 41; ++i) buffer.insert(midi(0xF8, 0, 0, 100000));
  std::string expected = "Active elements in event buffer: \n";
  for (int i = 0; i < 41; ++i) {
    expected += std::to_string(i) + " ";
    // With 41 events in index order the breaks fall after 19 and 39; index 40 stands on a line of
    // its own, closed by the final newline.
    if (i % 20 == 19) expected += "\n";
  }
  expected += "\n";
  auto printed = runInChild([&] {
    // The indexes must come out in decimal even if the stream was left in hex. The flag is set in
    // the child so that it does not stay on this process's stream.
    std::cout << std::hex;
    buffer.print();
  });
  EXPECT_EQ(printed.out, expected);
}

TEST_F(EventBufferTest, RemovingALinkKeepsTheListWhole) {
  EventBuffer buffer(5);
  for (int i = 0; i < 5; ++i) buffer.insert(midi(0xF8, 0, 0, 100000));
  // Takes out a middle link, then the head, then the tail, so that each kind of relinking happens
  // once. The pool was full, so index 2 also enters an empty free list and is the first handed out
  // again. Its place after 3 shows that the tail was moved back correctly.
  for (int index : {2, 0, 4}) buffer.removeEvent(index);
  auto printed = runInChild([&] { buffer.print(); });
  EXPECT_EQ(printed.out, "Active elements in event buffer: \n1 3 \n");
  EXPECT_EQ(buffer.insert(midi(0xF8, 0, 0, 100000)), 2);
  printed = runInChild([&] { buffer.print(); });
  EXPECT_EQ(printed.out, "Active elements in event buffer: \n1 3 2 \n");
}

TEST_F(EventBufferTest, RemovingAnIndexThatIsNotActiveChangesNothing) {
  EventBuffer buffer(3);
  const int handedOut = buffer.aquire();
  // Slot 0 is neither active nor free here, and removeEvent does not give it back: the free count
  // stays at 2. An acquired slot has to be activated before it can be removed.
  buffer.removeEvent(handedOut);
  buffer.removeEvent(2);  // free
  EXPECT_EQ(buffer.getFreeCount(), 2);
  // Had removing the free index 2 entered it a second time, the free count would be 3 and slot 2
  // could be handed out twice.
  EXPECT_EQ(buffer.aquire(), 1);
  EXPECT_EQ(buffer.aquire(), 2);
}

TEST_F(EventBufferTest, ActivatingAFreeSlotTakesItOutOfTheFreeList) {
  EventBuffer buffer(4);
  const int index = buffer.insert(midi(0xF8, 0, 0, 100000));
  buffer.removeEvent(index);
  // Slot 0 stands at the end of the free list, behind 1, 2 and 3. Activating it has to unlink it
  // there; otherwise a later insert would hand out a slot that is already active.
  buffer.activate(index);
  EXPECT_EQ(buffer.getFreeCount(), 3);
  for (int expected : {1, 2, 3}) EXPECT_EQ(buffer.insert(midi(0xF8, 0, 0, 100000)), expected);
  expectFatal([&] { buffer.aquire(); }, On::out, "Error: no elements in buffer to extract.");
}

TEST_F(EventBufferTest, SlotKeepsTheClassOfTheLastInsertByReference) {
  EventBuffer buffer(1);
  buffer.open();
  int index = buffer.insert(note(0, 60, 100, 0, 0, 10));
  EXPECT_EQ(typeid(buffer[index]), typeid(NoteEvent));
  // Removing an event leaves the object in its slot, class included; it changes when another event
  // is put there or the pool is replaced.
  buffer.removeEvent(index);
  buffer.reset();
  EXPECT_EQ(typeid(buffer[0]), typeid(NoteEvent)) << "reset keeps the class";
  FunctionEvent f;
  index = buffer.insert(f);
  EXPECT_EQ(typeid(buffer[index]), typeid(FunctionEvent));
  buffer.removeEvent(index);
  // The pointer form copies the record alone. The type number 12 comes along, but the slot's class
  // falls back to Event, so overrides of an application class would be lost this way.
  index = buffer.insert(&f);
  EXPECT_EQ(typeid(buffer[index]), typeid(Event)) << "by pointer the slot is a plain event";
  EXPECT_EQ(buffer[index].getType(), 12);
  buffer.removeEvent(index);

  // An application class derived from NoteEvent keeps its class when it is
  // inserted as itself, and when it is seen through NoteEvent or Event.
  struct LoudNote : NoteEvent {};
  LoudNote loud;
  loud.setKey(72);
  loud.setOnDur(0, 10);
  loud.activate();
  index = buffer.insert(loud);
  EXPECT_EQ(typeid(buffer[index]), typeid(LoudNote));
  // Called directly, without a check, to show that the copy in the slot acts as a note. The
  // velocity of 127 was not set above, so it is the default.
  buffer[index].action(buffer);
  EXPECT_EQ(takeMidi(), (Bytes{0x90, 72, 127}));
  buffer.removeEvent(index);
  // The static type is now NoteEvent, but insert goes by the class of the object itself. Copying
  // by the static type would slice LoudNote down to its base.
  const NoteEvent& seen = loud;
  index = buffer.insert(seen);
  EXPECT_EQ(typeid(buffer[index]), typeid(LoudNote));
  const Event& plain = loud;
  buffer.removeEvent(index);
  index = buffer.insert(plain);
  EXPECT_EQ(typeid(buffer[index]), typeid(LoudNote));
  buffer.setBufferSize(1);
  EXPECT_EQ(typeid(buffer[0]), typeid(Event)) << "a new pool is plain";
}

TEST_F(EventBufferTest, KillSwitchesOffTheEventsOfOneGroup) {
  EventBuffer buffer(3);
  buffer.open();
  NoteEvent a = note(0, 60, 100, 50, 0, 1000);
  a.setGroup(3);
  NoteEvent b = note(0, 61, 100, 51, 0, 1000);
  b.setGroup(4);
  buffer.insert(a);
  buffer.insert(b);
  buffer.check(0);
  takeMidi();
  for (int i : {0, 1}) buffer[i].kill(3, buffer);
  EXPECT_EQ(takeMidi(), (Bytes{0x80, 60, 50}));
  // Group -1 is no wildcard: the note in group 4 gets no note-off and keeps its slot. That is why
  // two of the three slots are free after the check, not three.
  for (int i : {0, 1}) buffer[i].kill(-1, &buffer);
  EXPECT_EQ(takeMidi(), Bytes{});
  buffer.check(1);
  EXPECT_EQ(buffer.getFreeCount(), 2);
}

TEST_F(EventBufferTest, CheckPollChecksOncePerPollPeriod) {
  EventBuffer buffer(2);
  buffer.open();
  buffer.setPollPeriod(10000.0);
  EXPECT_EQ(buffer.getPollPeriod(), 10000);
  buffer.insert(midi(0x90, 1, 1, 0));
  // The two polls fall within one period of 10000 ms, so at most one may check. Whether the first
  // does depends on the clock, so the test accepts 0 or 1.
  EXPECT_LE(buffer.checkPoll() + buffer.checkPoll(), 1);
  buffer.setPollPeriod(5.0);
  // checkPoll takes its time from the clock, so the test really has to wait; 20 ms is well over
  // the new period of 5 ms. The bytes are collected after the last poll, so it does not matter
  // which of the three sent them.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(buffer.checkPoll(), 1);
  EXPECT_EQ(takeMidi(), (Bytes{0x90, 1, 1}));
  EXPECT_EQ(buffer.getFreeCount(), 2);
}

TEST_F(EventBufferTest, CheckWithoutTimeUsesTheSharedClock) {
  EventBuffer buffer(2);
  buffer.open();
  SigTimer clock;
  // The event that is not due goes in first, so the pass has to step over it to reach the one that
  // is.
  buffer.insert(midi(0x90, 2, 2, clock.getTime() + 100000));
  buffer.insert(midi(0x90, 1, 1, clock.getTime()));
  buffer.check();
  EXPECT_EQ(takeMidi(), (Bytes{0x90, 1, 1}));
}

TEST_F(EventBufferTest, ResizingDropsActiveEventsSilently) {
  EventBuffer buffer(4);
  buffer.open();
  buffer.insert(note(0, 60, 100, 0, 0, 1000));
  buffer.check(0);
  takeMidi();
  // The note is sounding, yet no note-off goes out, unlike with off(). The later check and off
  // find an empty list, so a caller who wants the notes ended has to call off before resizing.
  buffer.setBufferSize(2);
  EXPECT_EQ(buffer.getBufferSize(), 2);
  EXPECT_EQ(buffer.getFreeCount(), 2);
  EXPECT_EQ(buffer.countEvents(), 0);
  buffer.check(5000);
  buffer.off();
  EXPECT_EQ(takeMidi(), Bytes{});
  buffer.insert(note(0, 60, 100, 0, 0, 1000));
  buffer.reset();
  EXPECT_EQ(buffer.getFreeCount(), 2);
  // Index 0 shows that reset puts the free list back in its first order. Merely freeing the slot
  // would have queued 0 behind 1.
  EXPECT_EQ(buffer.insert(note(0, 60, 100, 0, 0, 1000)), 0);
}

TEST_F(EventBufferTest, FatalMessages) {
  EventBuffer buffer(4);
  // Makes slot 0 the only active one, as the first reactivate case needs. In a pool of four, index
  // 4 is the first past the end.
  buffer.insert(midi(0xF8, 0, 0, 100000));
  const struct {
    const char* what;
    std::function<void()> body;
    // The messages do not share one stream: the activate and poll period errors go to the error
    // stream, the others to standard output.
    On stream;
    const char* message;
  } cases[] = {
      {"size 0", [] { EventBuffer b(0); }, On::out,
       "Error: eventBuffer size cannot be less than 1"},
      {"size -3", [] { EventBuffer b(-3); }, On::out,
       "Error: eventBuffer size cannot be less than 1"},
      {"resize to 0", [&] { buffer.setBufferSize(0); }, On::out, "Invalid EventBuffer size: 0"},
      {"resize to -2", [&] { buffer.setBufferSize(-2); }, On::out, "Invalid EventBuffer size: -2"},
      {"activate -1", [&] { buffer.activate(-1); }, On::err,
       "Error: invalid index in EventBuffer::activate."},
      {"activate 4", [&] { buffer.activate(4); }, On::err,
       "Error: invalid index in EventBuffer::activate."},
      {"reactivate the only active", [&] { buffer.activate(0); }, On::err,
       "Error: trying to reactivate an element in EventBuffer."},
      {"reactivate one of several",
       [&] {
         // These inserts take slots 1 and 2, so slot 1 has a neighbour on both sides. The case
         // before has slot 0 alone, head and tail at once, and it must be recognised as active
         // too.
         buffer.insert(midi(0xF8, 0, 0, 100000));
         buffer.insert(midi(0xF8, 0, 0, 100000));
         buffer.activate(1);
       },
       On::err, "Error: trying to reactivate an element in EventBuffer."},
      {"remove 4", [&] { buffer.removeEvent(4); }, On::out, "Error: cannot remove event 4"},
      {"remove -1", [&] { buffer.removeEvent(-1); }, On::out, "Error: cannot remove event -1"},
      {"slot 4", [&] { buffer[4]; }, On::out, "Error: invalid index for accessing EventBuffer"},
      {"slot -1", [&] { buffer[-1]; }, On::out, "Error: invalid index for accessing EventBuffer"},
      {"poll period 0.5", [&] { buffer.setPollPeriod(0.5); }, On::err,
       "Error: period too small: 0.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectFatal(c.body, c.stream, c.message);
  }
}

}  // namespace

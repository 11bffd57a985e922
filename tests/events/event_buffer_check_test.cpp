// The event buffer on a real virtual sequencer: notes, MIDI events and
// function events scheduled through it, checked by the bytes that reach the
// port after each check(now) at chosen times.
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

// The three ways into a slot: a copy that keeps the class, a copy of the
// record into a plain slot, and filling a handed-out slot.
const struct Entry {
  const char* name;
  // Returns the index of the slot used, so that a test can read the event back through
  // buffer[index].
  std::function<int(EventBuffer&, const Event&)> put;
} entries[] = {
    {"insert by reference", [](EventBuffer& b, const Event& e) { return b.insert(e); }},
    {"insert by pointer", [](EventBuffer& b, const Event& e) { return b.insert(&e); }},
    {"aquire and activate",
     [](EventBuffer& b, const Event& e) {
       // The slot is now off the free list but not yet in the active list; activate(index) puts it
       // there. The record's status comes along with the assignment, so the events passed in carry
       // their own activation.
       const int index = b.aquire();
       b[index] = e;
       b.activate(index);
       return index;
     }},
};

TEST_F(EventBufferTest, NewBufferIsAllFree) {
  EventBuffer buffer(4);
  EXPECT_EQ(buffer.getBufferSize(), 4);
  EXPECT_EQ(buffer.getFreeCount(), 4);
  EXPECT_EQ(buffer.countEvents(), 0);
  EXPECT_EQ(buffer.getPollPeriod(), 10);
  NoteEvent n = note(0, 60, 100, 0, 1000, 10);
  // A fresh pool hands out its slots in index order, so the four inserts return 0, 1, 2 and 3 and
  // leave nothing free. A full buffer neither grows nor overwrites: both ways of asking for a slot
  // below end in the fatal message.
  for (int expected = 0; expected < 4; ++expected) EXPECT_EQ(buffer.insert(n), expected);
  EXPECT_EQ(buffer.getFreeCount(), 0);
  EXPECT_EQ(buffer.countEvents(), 4);
  expectFatal([&] { buffer.insert(n); }, On::out, "Error: no elements in buffer to extract.");
  expectFatal([&] { buffer.aquire(); }, On::out, "Error: no elements in buffer to extract.");
}

TEST_F(EventBufferTest, NoteStartsAtItsTimeAndStopsAfterItsDuration) {
  for (const Entry& entry : entries) {
    EventBuffer buffer(4);
    buffer.open();
    const int index = entry.put(buffer, note(1, 60, 100, 64, 1000, 500));
    // The status counts the stages left: 2 while waiting, 1 while sounding, 0 when done. With time
    // 1000 and duration 500 the note-on goes out at 1000 and the note-off at 1000 + 500 = 1500.
    // The second check at 1000 guards against a repeated start.
    const struct {
      long now;
      Bytes sent;
      int status;
    } steps[] = {
        {999, {}, 2},  {1000, {0x91, 60, 100}, 1}, {1000, {}, 1},
        {1499, {}, 1}, {1500, {0x81, 60, 64}, 0},  {2000, {}, 0},
    };
    for (const auto& step : steps) {
      buffer.check(step.now);
      EXPECT_EQ(takeMidi(), step.sent) << entry.name << " at " << step.now;
      // The record stays readable in the slot after the event has finished, since nothing else has
      // been put there.
      EXPECT_EQ(buffer[index].getStatus(), step.status) << entry.name << " at " << step.now;
    }
    EXPECT_EQ(buffer.getFreeCount(), 4) << entry.name;
  }
}

TEST_F(EventBufferTest, MidiEventSendsOnceAtItsTime) {
  for (const Entry& entry : entries) {
    EventBuffer buffer(2);
    buffer.open();
    entry.put(buffer, midi(0xB2, 7, 100, 300));
    buffer.check(299);
    EXPECT_EQ(takeMidi(), Bytes{}) << entry.name;
    // The waiting event holds one of the two slots. The check that sends it also gives the slot
    // back, so no further check is needed to clear it.
    EXPECT_EQ(buffer.getFreeCount(), 1) << entry.name;
    buffer.check(300);
    EXPECT_EQ(takeMidi(), (Bytes{0xB2, 7, 100})) << entry.name;
    EXPECT_EQ(buffer.getFreeCount(), 2) << entry.name;
    buffer.check(301);
    EXPECT_EQ(takeMidi(), Bytes{}) << entry.name;
  }
}

// Padding a shorter message to three bytes would put stray data bytes on the
// line, read as further messages under running status.
TEST_F(EventBufferTest, MidiEventSendsAsManyBytesAsItsStatusTakes) {
  // The length follows from p0 alone. Statuses 0xC0 to 0xDF take one data byte, so 0xC3 with 5 and
  // 9 sends just 0xC3, 5; 0xF3 also takes one, 0xF8 and 0xFF none. A p0 below 0x80 is no status
  // byte and goes out with both other bytes, as 0x40, 1, 2.
  const struct {
    int p0, p1, p2;
    Bytes sent;
  } cases[] = {
      {0x92, 60, 100, {0x92, 60, 100}},
      {0xB2, 7, 100, {0xB2, 7, 100}},
      {0xE0, 0, 64, {0xE0, 0, 64}},
      {0xC3, 5, 9, {0xC3, 5}},
      {0xDF, 40, 1, {0xDF, 40}},
      {0xF2, 1, 2, {0xF2, 1, 2}},
      {0xF3, 4, 5, {0xF3, 4}},
      {0xF8, 6, 7, {0xF8}},
      {0xFF, 0, 0, {0xFF}},
      {0x40, 1, 2, {0x40, 1, 2}},
  };
  // With a single slot, an event left in the buffer after its check would make the next insert
  // fatal, so the loop also relies on the slot being freed each time.
  EventBuffer buffer(1);
  buffer.open();
  for (const auto& c : cases) {
    buffer.insert(midi(c.p0, c.p1, c.p2, 0));
    buffer.check(0);
    EXPECT_EQ(takeMidi(), c.sent) << std::hex << c.p0;
  }
}

// The pass follows the order of insertion, not of time: at 20 the note on key 64, due at 20, goes
// out before the program change and the note that were due at 10. The ends at 120 follow the same
// rule, key 64 before key 60.
TEST_F(EventBufferTest, DueEventsActInActivationOrder) {
  EventBuffer buffer(8);
  buffer.open();
  buffer.insert(note(0, 64, 90, 0, 20, 100));
  buffer.insert(midi(0xC3, 5, 0, 10));
  buffer.insert(note(0, 60, 80, 0, 10, 100));
  buffer.check(20);
  EXPECT_EQ(takeMidi(), (Bytes{0x90, 64, 90, 0xC3, 5, 0x90, 60, 80}));
  buffer.check(120);
  EXPECT_EQ(takeMidi(), (Bytes{0x80, 64, 0, 0x80, 60, 0}));
}

TEST_F(EventBufferTest, OffStopsSoundingNotesAndDropsOthersSilently) {
  EventBuffer buffer(6);
  buffer.open();
  buffer.insert(note(2, 60, 100, 40, 0, 1000));
  buffer.insert(note(3, 62, 100, 41, 5000, 1000));  // not started yet
  buffer.insert(note(2, 64, 100, 42, 0, 1000));
  buffer.insert(midi(0x90, 70, 70, 5000));
  buffer.check(0);
  EXPECT_EQ(takeMidi(), (Bytes{0x92, 60, 100, 0x92, 64, 100}));
  EXPECT_EQ(buffer.getFreeCount(), 2);
  // Both started notes send a note-off with their own release velocity, 40 and 42, in list order.
  // The unstarted note on channel 3 and the waiting MIDI event leave without a byte. The slots are
  // free at once, with no check in between.
  buffer.off();
  EXPECT_EQ(takeMidi(), (Bytes{0x82, 60, 40, 0x82, 64, 42}));
  EXPECT_EQ(buffer.getFreeCount(), 6);
  EXPECT_EQ(buffer.countEvents(), 0);
  // 10000 lies past the times of all four events, so anything still listed would act here.
  buffer.check(10000);
  EXPECT_EQ(takeMidi(), Bytes{});
}

TEST_F(EventBufferTest, OffOfOneNoteSendsOnlyWhenItSounds) {
  EventBuffer buffer(2);
  buffer.open();
  const int early = buffer.insert(note(1, 60, 100, 64, 100, 500));
  // The note is switched off in its slot but stays in the active list until the next check. So the
  // second note needs the other slot, and check(100) does two things: it clears the first note and
  // starts the second, which leaves one slot free.
  buffer[early].off(buffer);
  EXPECT_EQ(takeMidi(), Bytes{});
  EXPECT_EQ(buffer[early].getStatus(), 0);
  const int sounding = buffer.insert(note(1, 61, 100, 64, 100, 500));
  buffer.check(100);
  EXPECT_EQ(takeMidi(), (Bytes{0x91, 61, 100}));
  EXPECT_EQ(buffer.getFreeCount(), 1) << "the note switched off early is gone";
  // The pointer form works like the reference form above. As the note sounds, its note-off goes
  // out at once instead of at 100 + 500 = 600, and the check at 300 just clears the slot.
  buffer[sounding].off(&buffer);
  EXPECT_EQ(takeMidi(), (Bytes{0x81, 61, 64}));
  buffer.check(300);
  EXPECT_EQ(buffer.getFreeCount(), 2);
  EXPECT_EQ(takeMidi(), Bytes{});
}

// Plays a rising note every 100 ms, four times; the count of calls is kept
// in the event's own data area, so it lives in the slot.
std::vector<int> callTimes;
void risingNotes(FunctionEvent& event, EventBuffer& buffer) {
  callTimes.push_back(event.getTime1());
  // The count starts at 0 in a new event, so the calls see 1 to 4 and play keys 61 to 64 when the
  // event's key is 60.
  const int calls = ++event.intValue(8);
  buffer.play(event.getChannel(), event.getKey() + calls, event.getVelocity());
  if (calls == 4) {
    // Status 0 lets the running check remove the event and free its slot.
    event.setStatus(0);
  } else {
    // The next time is counted from the event's own time, not from that of the check, so a late
    // check does not shift the planned times 1000, 1100, 1200 and 1300.
    event.setTime1(event.getTime1() + 100);
  }
}

TEST_F(EventBufferTest, FunctionEventReschedulesItselfUntilItEnds) {
  for (const Entry& entry : entries) {
    EventBuffer buffer(2);
    buffer.open();
    FunctionEvent f;
    f.setFunction(risingNotes);
    f.setChannel(4);
    f.setKey(60);
    f.setVelocity(90);
    f.setTime1(1000);
    f.activate();
    // The vector is shared by the three entries and must start empty for each.
    callTimes.clear();
    const int index = entry.put(buffer, f);
    Bytes sent;
    for (long now = 0; now <= 2000; now += 10) {
      buffer.check(now);
      const Bytes step = takeMidi();
      sent.insert(sent.end(), step.begin(), step.end());
      // By 1200 the third call has moved the time on to 1300. Reading it from the slot shows that
      // the function changes the event in the buffer, not f itself.
      if (now == 1200) {
        EXPECT_EQ(buffer[index].getTime1(), 1300) << entry.name;
      }
    }
    EXPECT_EQ(callTimes, (std::vector<int>{1000, 1100, 1200, 1300})) << entry.name;
    EXPECT_EQ(sent, (Bytes{0x94, 61, 90, 0x94, 62, 90, 0x94, 63, 90, 0x94, 64, 90})) << entry.name;
    EXPECT_EQ(buffer.getFreeCount(), 2) << entry.name;
    EXPECT_EQ(buffer[index].intValue(8), 4) << entry.name;
  }
}

// The checks at 0 and 49 come too early; those at 50, 50 and 60 each run the function, which gives
// 3. An event whose time is left alone stays due, so a function has to move time1 or set the
// status to 0 to stop being called.
TEST_F(EventBufferTest, FunctionThatLeavesItsTimeRunsAtEveryCheck) {
  EventBuffer buffer(2);
  buffer.open();
  FunctionEvent f;
  f.setFunction([](FunctionEvent& event, EventBuffer&) { ++event.intValue(8); });
  f.setTime1(50);
  f.activate();
  const int index = buffer.insert(f);
  for (long now : {0L, 49L, 50L, 50L, 60L}) buffer.check(now);
  EXPECT_EQ(buffer[index].intValue(8), 3);
  EXPECT_EQ(buffer.getFreeCount(), 1);
}

TEST_F(EventBufferTest, FunctionEventWithoutFunctionStaysActive) {
  EventBuffer buffer(2);
  FunctionEvent f;
  f.activate();
  // With no function to call, acting leaves the status at 2, so check does not remove the event
  // and its slot stays taken.
  const int index = buffer.insert(f);
  buffer.check(100);
  buffer.check(200);
  EXPECT_EQ(buffer[index].getStatus(), 2);
  EXPECT_EQ(buffer.getFreeCount(), 1);
}

TEST_F(EventBufferTest, EventAppendedByAnActionActsInTheSamePass) {
  EventBuffer buffer(3);
  buffer.open();
  FunctionEvent f;
  f.setFunction([](FunctionEvent& event, EventBuffer& b) {
    MidiEvent m;
    m.setP0(0xB0);
    m.setP1(64);
    m.setP2(127);
    // The new event takes the running event's time, 10, and so is already due. It is appended
    // behind the function event, and the pass goes on to the end of the list as it then stands, so
    // one check(10) sends it and clears both slots.
    m.setTime(event.getTime1());
    m.activate();
    b.insert(m);
    event.setStatus(0);
  });
  f.setTime1(10);
  f.activate();
  buffer.insert(f);
  buffer.check(10);
  EXPECT_EQ(takeMidi(), (Bytes{0xB0, 64, 127}));
  EXPECT_EQ(buffer.getFreeCount(), 3);
}

TEST_F(EventBufferTest, FunctionMayResizeTheBufferDuringACheck) {
  for (const Entry& entry : entries) {
    EventBuffer buffer(3);
    FunctionEvent f;
    f.setFunction([](FunctionEvent& event, EventBuffer& b) {
      // The time is set before the resize, while the event's old slot still exists. The 99 must
      // not turn up in the new pool, where slot 0 is expected to read 0.
      event.setTime1(99);
      b.setBufferSize(1);
    });
    f.activate();
    // The two notes push the function event to index 2, which the new pool of one slot does not
    // have, so the pass must not go back to that index once the function returns.
    entry.put(buffer, note(0, 60, 1, 1, 10000, 1));
    entry.put(buffer, note(0, 61, 1, 1, 10000, 1));
    entry.put(buffer, f);
    buffer.check(0);
    EXPECT_EQ(buffer.getBufferSize(), 1) << entry.name;
    EXPECT_EQ(buffer.getFreeCount(), 1) << entry.name;
    EXPECT_EQ(buffer[0].getTime1(), 0) << entry.name << ": the new pool is untouched";
    buffer.check(20000);
    EXPECT_EQ(takeMidi(), Bytes{}) << entry.name;
  }
}

// The function ends everything and starts afresh; in a pool of one slot the
// new event takes the very slot the function event was in.
TEST_F(EventBufferTest, FunctionMaySwitchTheBufferOffAndInsertAnew) {
  for (const Entry& entry : entries) {
    for (int size : {1, 3}) {
      SCOPED_TRACE(std::string(entry.name) + ", size " + std::to_string(size));
      EventBuffer buffer(size);
      buffer.open();
      FunctionEvent f;
      f.setFunction([](FunctionEvent& event, EventBuffer& b) {
        // The time becomes 110 before off empties the list. In the pool of one, a pass that wrote
        // this back after the call would delay the new event, due at 20, and a pass that then
        // removed the old event's index would lose the new one.
        event.setTime1(event.getTime1() + 100);
        b.off();
        b.insert(midi(0xC3, 5, 0, 20));
      });
      f.setTime1(10);
      f.activate();
      entry.put(buffer, f);
      buffer.check(10);
      EXPECT_EQ(buffer.countEvents(), 1);
      EXPECT_EQ(buffer.getFreeCount(), size - 1);
      buffer.check(20);
      EXPECT_EQ(takeMidi(), (Bytes{0xC3, 5}));
      EXPECT_EQ(buffer.countEvents(), 0);
      EXPECT_EQ(buffer.getFreeCount(), size);
    }
  }
}

TEST_F(EventBufferTest, DeadEventIsRemovedAtTheNextCheckEvenIfNeverDue) {
  EventBuffer buffer(2);
  const int index = buffer.insert(note(0, 60, 100, 0, 5000, 10));
  // Setting the status does not touch the lists, so the slot stays taken until check(0) clears it,
  // long before the note's time of 5000.
  buffer[index].setStatus(0);
  EXPECT_EQ(buffer.getFreeCount(), 1);
  buffer.check(0);
  EXPECT_EQ(buffer.getFreeCount(), 2);
  EXPECT_EQ(takeMidi(), Bytes{});
}

// The due times compared with now as the record gives them, at the ends of
// the clock too: an event never due (2,147,483,647) is due once now reaches
// that, a time1 of the most negative int is due from that time on, and a dead
// event goes at any check. A MIDI event's record sends a clock byte when it
// acts, whatever its status; an event of no kind is switched off.
TEST_F(EventBufferTest, DueTimesHoldAtTheEndsOfTheClock) {
  // The bounds are held as long so that intMin - 1 and times beyond the int range can be written
  // without overflow, which takes a long wider than int.
  constexpr long intMax = std::numeric_limits<int>::max();
  constexpr long intMin = std::numeric_limits<int>::min();
  constexpr long longMin = std::numeric_limits<long>::min();
  constexpr long longMax = std::numeric_limits<long>::max();
  const struct {
    const char* name;
    // The two dead rows differ in what they send. With now at the lowest long, time1 of 0 is not
    // reached and the event goes silently; far later it is reached, so 0xF8 goes out as well.
    int type, status, time1;
    long now;
    Bytes sent;
    bool removed;
  } cases[] = {
      {"never due, just before", 0, 3, 0, intMax - 1, {}, false},
      {"never due, at its time", 0, 3, 0, intMax, {}, true},
      {"never due, far later", 0, 3, 0, longMax, {}, true},
      {"earliest time, at it", 9, 2, std::numeric_limits<int>::min(), intMin, {0xF8}, true},
      {"earliest time, before it", 9, 2, std::numeric_limits<int>::min(), intMin - 1, {}, false},
      {"latest time, at it", 9, 2, std::numeric_limits<int>::max(), intMax, {0xF8}, true},
      {"dead, far before", 9, 0, 0, longMin, {}, true},
      {"dead, far later", 9, 0, 0, longMax, {0xF8}, true},
  };
  for (const auto& c : cases) {
    EventBuffer buffer(1);
    buffer.open();
    Event event;
    event.setType(c.type);
    event.setStatus(c.status);
    event.setTime1(c.time1);
    event.setP0(0xF8);
    // Inserted by pointer, the slot holds a plain Event, so the type in the record decides what
    // happens: 9 sends p0, while 0 sends nothing although p0 is set too.
    buffer.insert(&event);
    buffer.check(c.now);
    EXPECT_EQ(takeMidi(), c.sent) << c.name;
    EXPECT_EQ(buffer.getFreeCount() == 1, c.removed) << c.name;
  }
}

TEST_F(EventBufferTest, StageEventOfSubtypeZeroStaysDueAndDoesNothing) {
  EventBuffer buffer(3);
  buffer.open();
  OneStageEvent once;
  once.setTime(10);
  once.activate();
  TwoStageEvent twice;
  twice.setOnDur(10, 5);
  twice.activate();
  buffer.insert(once);
  buffer.insert(twice);
  // The checks run past both stages, 10 and 10 + 5 = 15, yet the two events keep their slots:
  // acting sends nothing and does not bring their status to 0.
  for (long now : {10L, 20L, 30L}) buffer.check(now);
  EXPECT_EQ(buffer.getFreeCount(), 1);
  EXPECT_EQ(takeMidi(), Bytes{});
}

}  // namespace

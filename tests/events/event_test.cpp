// The event record and its classes: the fields and their byte positions, the
// due times by kind and status, the dispatch that lets a plain event act as
// the class its type code names, the data area and its fatal messages, the
// listing.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <typeinfo>

#include "Event.h"
#include "EventBuffer.h"
#include "EventTesting.h"
#include "FunctionEvent.h"
#include "MidiEvent.h"
#include "MultiStageEvent.h"
#include "NoteEvent.h"
#include "OneStageEvent.h"
#include "TwoStageEvent.h"

using namespace tamblo::test;

namespace {

// The largest 32-bit int, which getActionTime returns for an event that has no due time; compared
// with other times, it sorts last.
constexpr int never = 2147483647;

class EventTest : public EventFixture {};

// Assignments through Event& copy the base record and nothing more, so a derived class with a data
// member of its own would lose it there. Equal sizes rule such a member out.
TEST(EventRecord, EveryClassIsExactlyTheRecord) {
  for (std::size_t size : {sizeof(OneStageEvent), sizeof(TwoStageEvent), sizeof(MultiStageEvent),
                           sizeof(NoteEvent), sizeof(FunctionEvent), sizeof(MidiEvent)}) {
    EXPECT_EQ(size, sizeof(Event));
  }
}

// Setters take an int and store what fits the field. The type keeps eight bits, so 10 + 256 reads
// back as 10.
TEST(EventRecord, FieldsKeepTheirLowBits) {
  Event e;
  EXPECT_EQ(e.getType(), 0);
  EXPECT_EQ(e.getStatus(), 0);
  EXPECT_EQ(e.getTime1(), 0);
  EXPECT_EQ(e.intValue(12), 0) << "a new event is all zeros";
  e.setType(10 + 256);
  EXPECT_EQ(e.getType(), 10);
  // getStatus returns the low two bits, so 6 (binary 110) gives 2. isdead looks at those same
  // bits: 4 leaves them zero and counts as dead, while 6 does not.
  e.setStatus(6);
  EXPECT_EQ(e.getStatus(), 2);
  EXPECT_EQ(e.isdead(), 0);
  e.setStatus(4);
  EXPECT_EQ(e.isdead(), 1);
  // The group is an unsigned 16-bit field: 0x12345 loses its top digit, and -1 reads back as
  // 65535.
  e.setGroup(0x12345);
  EXPECT_EQ(e.getGroup(), 0x2345);
  e.setGroup(-1);
  EXPECT_EQ(e.getGroup(), 65535);
  e.setTime1(-5);
  EXPECT_EQ(e.getTime1(), -5);
  e.setTime2(2147483647);
  EXPECT_EQ(e.getTime2(), 2147483647);
  // The four parameters are unsigned bytes, so both 0x1FF and -1 become 255.
  e.setP0(0x1FF);
  e.setP1(-1);
  e.setP2(128);
  e.setP3(7);
  EXPECT_EQ(e.getP0(), 255);
  EXPECT_EQ(e.getP1(), 255);
  EXPECT_EQ(e.getP2(), 128);
  EXPECT_EQ(e.getP3(), 7);
  // p2() and p3() return references into the record, so assigning or incrementing through them
  // must show up in the getters.
  e.p2() = 9;
  ++e.p3();
  EXPECT_EQ(e.getP2(), 9);
  EXPECT_EQ(e.getP3(), 8);
  e.activate();
  EXPECT_EQ(e.getStatus(), 2);
}

// The data area is 16 bytes, addressed by byte offset at every width and without alignment. The
// expected values assume a little-endian machine: 0x04030201 at offset 0 puts 1 in byte 0 and 4 in
// byte 3, and the short at offset 1 covers bytes 2 and 3 of that sequence, giving 0x0302.
TEST(EventRecord, DataAreaIsAddressedByByte) {
  Event e;
  e.intValue(0) = 0x04030201;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e.charValue(i), i + 1);
  EXPECT_EQ(e.shortValue(1), 0x0302);
  // This short straddles two ints: 5 goes to byte 3, the top byte of the first int, and 6 to byte
  // 4, the lowest of the second.
  e.shortValue(3) = 0x0605;
  EXPECT_EQ(e.intValue(0), 0x05030201);
  EXPECT_EQ(e.charValue(4), 6);
  // Offsets 12, 14 and 15 are the last valid ones for an int, a short and a char; all three end on
  // the final byte.
  e.intValue(12) = -1;
  EXPECT_EQ(e.charValue(15), -1);
  EXPECT_EQ(e.shortValue(14), -1);
  e.intValue(12) += 3;
  EXPECT_EQ(e.intValue(12), 2);
  EXPECT_EQ(e.intValue(12)++, 2);
  EXPECT_EQ(--e.intValue(12), 2);
  e.charValue(15) = 'x';
  EXPECT_EQ(e.charValue(15), 'x');
}

// Assigning through the base copies the type code with the other fields, but not the C++ class.
// The target stays a FunctionEvent by typeid while its code says 10, a note, so class and code may
// disagree and dispatch has to go by the code.
TEST(EventRecord, AssignmentCopiesTheWholeRecordAndKeepsTheClass) {
  NoteEvent from;
  from.setGroup(77);
  from.setTime1(1000);
  from.setChannel(3);
  from.setKey(64);
  from.setTime2(250);
  for (int i = 0; i < 16; ++i) from.charValue(i) = static_cast<char>(100 + i);
  FunctionEvent to;
  Event& base = to;
  base = from;
  EXPECT_EQ(typeid(to), typeid(FunctionEvent));
  EXPECT_EQ(base.getType(), 10);
  EXPECT_EQ(base.getGroup(), 77);
  EXPECT_EQ(base.getTime1(), 1000);
  EXPECT_EQ(base.getP0(), 3);
  EXPECT_EQ(base.getP1(), 64);
  // The velocity was not set above; 127 is what NoteEvent's constructor stored.
  EXPECT_EQ(base.getP2(), 127);
  EXPECT_EQ(base.getTime2(), 250);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(base.charValue(i), 100 + i) << i;
  // Self-assignment through a second reference must leave the record intact.
  Event& same = base;
  base = same;
  EXPECT_EQ(base.getTime2(), 250);
}

// The whole value has to fit in the 16 bytes, so the limit depends on the width: a short at 15 or
// an int at 13 would run past byte 15. Negative offsets are rejected too.
TEST(EventRecord, DataIndexOutsideTheAreaEndsTheProcess) {
  const struct {
    std::function<void(Event&)> access;
    const char* message;
  } cases[] = {
      {[](Event& e) { e.charValue(16); }, "Error: to large an index for Event::charValue: 16"},
      {[](Event& e) { e.charValue(-1); }, "Error: to large an index for Event::charValue: -1"},
      {[](Event& e) { e.shortValue(15); }, "Error: to large an index for Event::shortValue: 15"},
      {[](Event& e) { e.shortValue(-2); }, "Error: to large an index for Event::shortValue: -2"},
      {[](Event& e) { e.intValue(13); }, "Error: to large an index for Event::intValue: 13"},
      {[](Event& e) { e.intValue(-1); }, "Error: to large an index for Event::intValue: -1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    expectFatal(
        [&] {
          Event e;
          c.access(e);
        },
        On::out, c.message);
  }
}

// The low three bits of the type are the kind, the bits above them the subtype: 9, 10 and 12 are
// kinds 1, 2 and 4 with subtype 1. Kinds 1 and 4 are due at time 1 whatever the status. Kind 2 is
// due at time 1 while active (2), at 1000 + 250 = 1250 while on (1), and never with status 0 or 3.
// Other kinds are never due.
TEST(EventRecord, DueTimeFollowsKindAndStatus) {
  const struct {
    int type;
    int status;
    int due;
  } cases[] = {
      {1, 2, 1000},  {1, 0, 1000},  {9, 3, 1000},  {4, 0, 1000},  {12, 1, 1000},
      {2, 2, 1000},  {10, 2, 1000}, {2, 1, 1250},  {10, 1, 1250}, {2, 0, never},
      {2, 3, never}, {0, 2, never}, {3, 2, never}, {7, 1, never},
  };
  for (const auto& c : cases) {
    Event e;
    e.setType(c.type);
    e.setStatus(c.status);
    e.setTime1(1000);
    e.setTime2(250);
    EXPECT_EQ(e.getActionTime(), c.due) << "type " << c.type << " status " << c.status;
  }
}

// The status is listed in binary with the bit that getStatus masks out. Of the data area only the
// first eight bytes appear, labelled by their position in the record, which starts at 16.
TEST(EventRecord, PrintListsTheRecordInDecimal) {
  Event e;
  e.setType(10);
  e.setStatus(6);
  e.setGroup(513);
  e.setTime1(-20);
  e.setTime2(300);
  for (int i = 0; i < 16; ++i) e.charValue(i) = static_cast<char>(i * 17);
  const ChildResult printed = runInChild([&] {
    // The listing must stay decimal even if the caller has left the stream in hex mode.
    std::cout << std::hex;
    e.print();
  });
  EXPECT_TRUE(printed.exitedWith(0)) << printed;
  EXPECT_EQ(printed.out,
            "Event Type    = 10\n"
            "Status Byte 1 = 00000110\n"
            "Event Group   = 513\n"
            "Time 1        = -20\n"
            "Time 2        = 300\n"
            "byte[16]      = 0\n"
            "byte[17]      = 17\n"
            "byte[18]      = 34\n"
            "byte[19]      = 51\n"
            "byte[20]      = 68\n"
            "byte[21]      = 85\n"
            "byte[22]      = 102\n"
            "byte[23]      = 119\n");
  const ChildResult concrete = runInChild([&] {
    NoteEvent n;
    static_cast<Event&>(n) = e;
    n.print();
  });
  EXPECT_EQ(concrete.out, printed.out);
}

// The stage classes have subtype 0 and codes 1, 2 and 4; the concrete classes add 8 to the code of
// their stage.
TEST(StageEvents, ConstructorsSetTheTypeCode) {
  EXPECT_EQ(OneStageEvent().getType(), 1);
  EXPECT_EQ(TwoStageEvent().getType(), 2);
  EXPECT_EQ(MultiStageEvent().getType(), 4);
  EXPECT_EQ(MidiEvent().getType(), 9);
  EXPECT_EQ(NoteEvent().getType(), 10);
  EXPECT_EQ(FunctionEvent().getType(), 12);
  // Unlike a plain event, a new note is not all zeros: both velocities start at 127.
  NoteEvent n;
  EXPECT_EQ(n.getChannel(), 0);
  EXPECT_EQ(n.getKey(), 0);
  EXPECT_EQ(n.getVelocity(), 127);
  EXPECT_EQ(n.getOffVelocity(), 127);
  EXPECT_EQ(FunctionEvent().getFunction(), nullptr);
}

// A two-stage event stores its on time and duration, and the off time is derived. setOffDur
// therefore works back to 1250 - 250 = 1000, and setOff(1400) turns into a duration of 400 against
// the on time already stored.
TEST(StageEvents, TimeSetters) {
  TwoStageEvent two;
  two.setOnDur(1000, 250);
  EXPECT_EQ(two.getOffTime(), 1250);
  two.setOffDur(1250, 250);
  EXPECT_EQ(two.getOnTime(), 1000);
  EXPECT_EQ(two.getDuration(), 250);
  two.setOnTime(1000);
  two.setOff(1400);
  EXPECT_EQ(two.getDuration(), 400);
  EXPECT_EQ(two.getDur(), 400);
  two.setDur(7);
  EXPECT_EQ(two.getTime2(), 7);

  // Here the second time is no duration to be added: getOffTime returns the stored 250 itself, not
  // 1250.
  MultiStageEvent multi;
  multi.setOnDur(1000, 250);
  EXPECT_EQ(multi.getOffTime(), 250);
  EXPECT_EQ(multi.getOnTime(), 1000);
  EXPECT_EQ(multi.getActionTime(), 1000);

  OneStageEvent one;
  one.setTime(33);
  EXPECT_EQ(one.getTime(), 33);
  EXPECT_EQ(one.getActionTime(), 33);
  EXPECT_EQ(one.getTime1(), 33);
}

TEST(StageEvents, NoteAndFunctionParameters) {
  NoteEvent n;
  n.setChan(5);
  n.setKeyno(61);
  n.setVel(99);
  n.setOffVel(12);
  EXPECT_EQ(n.getChan() + n.getKeyno() + n.getVel() + n.getOffVel(), 5 + 61 + 99 + 12);
  FunctionEvent f;
  f.setChannel(1);
  f.setKeyno(2);
  f.setVel(3);
  f.setP3(4);
  EXPECT_EQ(f.getChan(), 1);
  EXPECT_EQ(f.getKey(), 2);
  EXPECT_EQ(f.getVelocity(), 3);
  EXPECT_EQ(f.getOffVelocity(), 4);
  EXPECT_EQ(f.getOffVel(), 4);
  auto function = [](FunctionEvent&, EventBuffer&) {};
  f.setFunction(function);
  EXPECT_EQ(f.getFunction(), static_cast<FunctionEvent::Function>(function));
  f.setChannel(9);
  EXPECT_EQ(f.getFunction(), static_cast<FunctionEvent::Function>(function))
      << "parameters and data apart";
}

// A plain event, a stage event and the concrete event holding the same record
// behave alike, through every entry point.
TEST_F(EventTest, PlainEventActsAsItsTypeCodeSays) {
  EventBuffer buffer(1);
  buffer.open();
  NoteEvent model;
  model.setChannel(1);
  model.setKey(60);
  model.setVelocity(100);
  model.setOffVelocity(64);
  Event plain;
  TwoStageEvent staged;
  NoteEvent concrete;
  // Copying the model gives all three objects type code 10, so the same calls must produce the
  // same bytes whatever the C++ class. Reference and pointer overloads are mixed to cover both.
  for (Event* e : {&plain, static_cast<Event*>(&staged), static_cast<Event*>(&concrete)}) {
    SCOPED_TRACE(typeid(*e).name());
    *e = model;
    // The status drives the note: active (2) sends note-on 0x90 + channel 1 and becomes 1, the
    // next action sends note-off 0x81 with the off velocity and becomes 0, and a further action
    // sends nothing.
    e->activate();
    e->action(buffer);
    EXPECT_EQ(takeMidi(), (Bytes{0x91, 60, 100}));
    EXPECT_EQ(e->getStatus(), 1);
    e->action(&buffer);
    EXPECT_EQ(takeMidi(), (Bytes{0x81, 60, 64}));
    EXPECT_EQ(e->getStatus(), 0);
    e->action(buffer);
    EXPECT_EQ(takeMidi(), Bytes{});
    e->activate();
    e->action(buffer);
    // Discards the note-on, so that the next comparison sees only what off sends.
    takeMidi();
    e->off(&buffer);
    EXPECT_EQ(takeMidi(), (Bytes{0x81, 60, 64}));
    e->setStatus(2);
    e->off(buffer);
    EXPECT_EQ(takeMidi(), Bytes{}) << "a note not started sends no note-off";
    EXPECT_EQ(e->getStatus(), 0);
  }

  // P0 holds the complete MIDI status byte, channel included, and goes out unchanged ahead of P1
  // and P2.
  MidiEvent midiModel;
  midiModel.setP0(0xB2);
  midiModel.setP1(7);
  midiModel.setP2(100);
  OneStageEvent oneStaged;
  MidiEvent midi;
  for (Event* e : {&plain, static_cast<Event*>(&oneStaged), static_cast<Event*>(&midi)}) {
    SCOPED_TRACE(typeid(*e).name());
    *e = midiModel;
    e->setStatus(0);  // a MIDI event does not look at its status
    e->action(buffer);
    EXPECT_EQ(takeMidi(), (Bytes{0xB2, 7, 100}));
    e->setStatus(2);
    e->off(buffer);
    EXPECT_EQ(e->getStatus(), 0);
  }
  // off can also be called without a buffer on a MidiEvent, since it sends nothing and only clears
  // the status.
  midi.setStatus(1);
  midi.off();
  EXPECT_EQ(midi.getStatus(), 0);
}

// A counter at namespace scope, because the event holds a plain function pointer, which cannot
// carry captured state.
int calls = 0;
void countCall(FunctionEvent& event, EventBuffer&) {
  ++calls;
  event.setTime1(event.getTime1() + 10);
}

TEST_F(EventTest, FunctionRunsWhileOnOrActive) {
  EventBuffer buffer(1);
  FunctionEvent model;
  model.setFunction(countCall);
  Event plain;
  MultiStageEvent staged;
  FunctionEvent concrete;
  for (Event* e : {&plain, static_cast<Event*>(&staged), static_cast<Event*>(&concrete)}) {
    SCOPED_TRACE(typeid(*e).name());
    *e = model;
    calls = 0;
    // Of these four statuses only 2 and 1 run the function. Each run adds 10 to time 1, which the
    // copied model set to 0, hence 20 at the end.
    for (int status : {2, 1, 3, 0}) {
      e->setStatus(status);
      e->action(buffer);
    }
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(e->getTime1(), 20) << "what the function changes stays in the event";
    e->setStatus(1);
    e->off(buffer);
    EXPECT_EQ(e->getStatus(), 0);
  }
}

// With subtype 0 there is nothing to perform, and action leaves the event active; only off clears
// the status.
TEST_F(EventTest, StageEventsOfSubtypeZeroDoNothingWhenDue) {
  EventBuffer buffer(1);
  buffer.open();
  OneStageEvent one;
  TwoStageEvent two;
  MultiStageEvent multi;
  for (Event* e :
       {static_cast<Event*>(&one), static_cast<Event*>(&two), static_cast<Event*>(&multi)}) {
    SCOPED_TRACE(typeid(*e).name());
    e->activate();
    e->action(buffer);
    EXPECT_EQ(e->getStatus(), 2);
    e->off(buffer);
    EXPECT_EQ(e->getStatus(), 0);
  }
  EXPECT_EQ(takeMidi(), Bytes{});
}

// 8 and 0xF8 carry subtype bits, but their low three bits are zero, so they have no kind, just
// like 0; 3 is not a kind either.
TEST_F(EventTest, EventWithoutKindIsSwitchedOffByActionAndOff) {
  EventBuffer buffer(1);
  for (int type : {0, 3, 8, 0xF8}) {
    Event e;
    e.setType(type);
    e.setStatus(2);
    e.action(buffer);
    EXPECT_EQ(e.getStatus(), 0) << type;
    e.setStatus(1);
    e.off(&buffer);
    EXPECT_EQ(e.getStatus(), 0) << type;
  }
}

TEST_F(EventTest, TwoStageOffFollowsTheSubtype) {
  EventBuffer buffer(1);
  buffer.open();
  TwoStageEvent e;
  e.setP0(2);
  e.setP1(50);
  e.setP3(10);
  e.setStatus(1);
  e.off(buffer);
  EXPECT_EQ(takeMidi(), Bytes{}) << "type 2 only sets the status";
  EXPECT_EQ(e.getStatus(), 0);
  // Changing the code on the same object is enough to make off send a note-off, 0x80 + channel 2,
  // with P1 as key and P3 as velocity.
  e.setType(10);
  e.setStatus(1);
  e.off(buffer);
  EXPECT_EQ(takeMidi(), (Bytes{0x82, 50, 10}));
  EXPECT_EQ(e.getStatus(), 0);
}

// -1 is no wildcard, and the argument is not cut to 16 bits before comparing: 65539 is 65536 + 3,
// which would otherwise match group 3.
TEST_F(EventTest, KillMatchesTheGroupOnly) {
  EventBuffer buffer(1);
  for (int group : {3, 4, -1, 65539}) {
    OneStageEvent e;
    e.setGroup(3);
    e.activate();
    e.kill(group, buffer);
    EXPECT_EQ(e.getStatus(), group == 3 ? 0 : 2) << group;
  }
}

}  // namespace

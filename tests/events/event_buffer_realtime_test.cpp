// Checking the event buffer is a real-time path: it allocates nothing and
// makes no system call but the events' device writes, whether events start,
// stop, call their functions, are removed or are switched off. The
// allocations counted are the calling thread's own (the virtual sequencer's
// thread records as it likes).
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "AllocationCounter.h"
#include "EventBuffer.h"
#include "FunctionEvent.h"
#include "MidiEvent.h"
#include "MultiStageEvent.h"
#include "NoteEvent.h"
#include "SequencerFixture.h"
#include "SystemCallFilter.h"

using namespace tamblo::test;

namespace {

class EventBufferRealTimeTest : public SequencerFixture {};

void twiceAndStop(FunctionEvent& event, EventBuffer& buffer) {
  buffer.cont(event.getChannel(), 7, event.getVelocity());
  event.setTime1(event.getTime1() + 5);
  if (++event.intValue(8) == 2) event.setStatus(0);
}

// A class of the application's own, too large for a slot itself: its object
// lives in the slot's room.
class Pulse : public MultiStageEvent {
 public:
  Pulse() { setType(20); }
  using MultiStageEvent::action;
  void action(EventBuffer& buffer) override {
    buffer.cont(3, 1, values[count]);
    setTime1(getTime1() + 5);
    if (++count == 2) setStatus(0);
  }
  int values[8] = {10, 20};
  int count = 0;
};

// Fills the buffer with notes, MIDI events, function events and pulses due
// between start and start + 40 ms, some of them sounding past it.
void schedule(EventBuffer& buffer, int start) {
  for (int i = 0; i < 4; ++i) {
    NoteEvent note;
    note.setKey(60 + i);
    note.setOnDur(start + 10 * i, 15);
    note.activate();
    buffer.insert(note);
    MidiEvent midi;
    midi.setP0(0xC0 | i);
    midi.setP1(i);
    midi.setTime(start + 10 * i);
    midi.activate();
    buffer.insert(&midi);
    FunctionEvent function;
    function.setFunction(twiceAndStop);
    function.setTime1(start + 10 * i);
    function.activate();
    buffer.insert(function);
    Pulse pulse;
    pulse.setTime1(start + 10 * i);
    pulse.activate();
    buffer.insert(pulse);
  }
}

// Checks through the schedule, switches the rest off and fills the buffer
// again through aquire and activate.
void run(EventBuffer& buffer, int start) {
  for (int now = start; now <= start + 30; now += 5) buffer.check(now);
  buffer.check();
  buffer.checkPoll();
  buffer.off();
  const int index = buffer.aquire();
  buffer[index].setType(10);
  buffer[index].setTime1(start);
  buffer[index].activate();
  buffer.activate(index);
  buffer.check(start);
  buffer.removeEvent(index);
}

TEST_F(EventBufferRealTimeTest, SchedulingAllocatesNothing) {
  EventBuffer buffer(16);
  buffer.open();
  schedule(buffer, 0);
  const long before = allocationsOnThisThread();
  run(buffer, 0);
  EXPECT_EQ(allocationsOnThisThread() - before, 0);
  EXPECT_EQ(buffer.getFreeCount(), 16);
}

TEST_F(EventBufferRealTimeTest, SchedulingMakesNoSystemCallButTheDeviceWrite) {
  if (sanitizerRuntime) GTEST_SKIP() << "a sanitizer runtime makes system calls of its own";
  auto result = inChild([] {
    EventBuffer buffer(16);
    buffer.open();
    schedule(buffer, 0);
    if (!allowOnlyWrites()) {
      std::cout << "no filter";
      return;
    }
    run(buffer, 0);
    ::syscall(SYS_getpid);  // shows that the filter works
    const std::string report =
        std::to_string(buffer.getFreeCount()) + " free, refused:" + refusedCalls();
    ssize_t ignored = ::write(1, report.data(), report.size());
    (void)ignored;
  });
  if (result.out == "no filter") GTEST_SKIP() << "system call filters are not available here";
  EXPECT_TRUE(result.exitedWith(0)) << result;
  EXPECT_EQ(result.out, "16 free, refused: " + std::to_string(SYS_getpid));
}

}  // namespace

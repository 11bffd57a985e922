// The note and controller tracker, fed through the reader thread from the
// virtual sequencer (injected input and the tracker's own output looped back).
#include <gtest/gtest.h>

#include "FrontendTesting.h"
#include "Synthesizer.h"

using namespace tamblo::test;

namespace {

// Feeds messages to a Synthesizer and checks what it keeps: note-ons go to a queue, controller
// values to a short history, and the rest is dropped. Input is injected into a virtual port or
// comes from the tracker's own output on a looped port. The reader thread delivers it in its own
// time, so such tests wait for the expected count, then call processIncomingMessages, and only
// then read results. Messages can also skip the port by way of an orphan buffer or
// interpretMessage.
class SynthesizerTest : public OwnProcessTest {};

TEST_F(SynthesizerTest, EveryNoteOnIsQueuedVelocityZeroIncluded) {
  inOwnProcess(loopedPorts(), [](VirtualSequencer& seq) {
    Synthesizer synth(0, 0);
    inject(seq, 0, {0x91, 60, 100});
    inject(seq, 0, {0x81, 60, 0});
    inject(seq, 0, {0x91, 60, 0});
    // Processing before all three have arrived would file only some of them and make the counts
    // below depend on timing.
    ASSERT_TRUE(waitFor([&] { return synth.getCount(); }, 3));
    synth.processIncomingMessages();
    EXPECT_EQ(synth.getCount(), 0);
    // Two of the three remain: the 0x81 note-off is consumed without being queued.
    EXPECT_EQ(synth.getNoteCount(), 2);
    // Indexing counts back from the newest note, while extractNote takes the oldest, so the two
    // ends of the queue are both checked.
    EXPECT_EQ(synth[0].getP2(), 0) << "the newest";
    MidiMessage first = synth.extractNote();
    EXPECT_EQ(first.getP0(), 0x91);
    EXPECT_EQ(first.getP2(), 100);
    EXPECT_EQ(synth.extractNote().getP2(), 0);
    EXPECT_EQ(synth.getNoteCount(), 0);
  });
}

TEST_F(SynthesizerTest, ControllersKeepTheirLastValuesNewestFirst) {
  inOwnProcess(loopedPorts(), [](VirtualSequencer& seq) {
    Synthesizer synth(0, 0);
    inject(seq, 0, {0xB2, 7, 100});
    inject(seq, 0, {0xB2, 7, 90});
    ASSERT_TRUE(waitFor([&] { return synth.getCount(); }, 2));
    synth.processIncomingMessages();
    EXPECT_EQ(synth.controller(7, 2, 0), 90);
    EXPECT_EQ(synth.controller(7, 2, 1), 100);
    // A place in the history that was never filled reads as 0, the same as a stored zero.
    EXPECT_EQ(synth.controller(7, 2, 2), 0);
    EXPECT_EQ(synth.controller(7, 3, 0), 0);
    synth.zeroControllers();
    EXPECT_EQ(synth.controller(7, 2, 0), 0);
    EXPECT_EQ(synth.controller(7, 2, 1), 0);
  });
}

TEST_F(SynthesizerTest, ItsOwnOutputComesBackAndIsFiled) {
  inOwnProcess(loopedPorts(), [](VirtualSequencer&) {
    Synthesizer synth(1, 1);
    synth.play(5, 64, 80);
    synth.cont(5, 10, 33);
    synth.pc(5, 4);
    synth.pw(5, 0.5);
    synth.play(5, 65, 81);
    // All five messages come back, the program change and pitch wheel included. Those two are
    // consumed by the processing and leave only two notes and one controller value.
    ASSERT_TRUE(waitFor([&] { return synth.getCount(); }, 5));
    synth.processIncomingMessages();
    EXPECT_EQ(synth.getNoteCount(), 2);
    EXPECT_EQ(synth.extractNote().getP1(), 64);
    EXPECT_EQ(synth.extractNote().getP1(), 65);
    EXPECT_EQ(synth.controller(10, 5, 0), 33);
  });
}

TEST_F(SynthesizerTest, OtherMessagesLeaveNoTrace) {
  inOwnProcess(loopedPorts(), [](VirtualSequencer& seq) {
    Synthesizer synth(0, 0);
    inject(seq, 0, {0xC0, 5});
    inject(seq, 0, {0xE0, 0, 64});
    // A system exclusive message counts as one message whatever its length, so the five injections
    // give a count of five.
    inject(seq, 0, {0xF0, 0x43, 0x10, 0xF7});
    inject(seq, 0, {0xA0, 60, 10});
    inject(seq, 0, {0x80, 60, 0});
    ASSERT_TRUE(waitFor([&] { return synth.getCount(); }, 5));
    synth.processIncomingMessages();
    EXPECT_EQ(synth.getCount(), 0);
    EXPECT_EQ(synth.getNoteCount(), 0);
    // Reads the whole history, 16 channels, 128 numbers and 10 places deep; 9 is the last valid
    // place. The assertion stops at the first difference instead of reporting thousands.
    for (int ch = 0; ch < 16; ++ch) {
      for (int number = 0; number < 128; ++number) {
        for (int i = 0; i < 10; ++i) ASSERT_EQ(synth.controller(number, ch, i), 0);
      }
    }
  });
}

TEST_F(SynthesizerTest, AnOrphanBufferFeedsTheTracker) {
  inOwnProcess(loopedPorts(), [](VirtualSequencer& seq) {
    Synthesizer synth(0, 0);
    synth.makeOrphanBuffer(8);
    inject(seq, 0, {0x90, 1, 1});  // to the port's queue, which the tracker no longer reads
    // The last argument is the time, which is read back from the queued note below.
    synth.insert(MidiMessage(0x93, 70, 60, 5));
    synth.insert(MidiMessage(0xB3, 1, 2, 6));
    synth.processIncomingMessages();
    EXPECT_EQ(synth.getNoteCount(), 1);
    EXPECT_EQ(synth[0].getP1(), 70);
    EXPECT_EQ(synth[0].time, 5u);
    EXPECT_EQ(synth.controller(1, 3, 0), 2);
    // Reading returns to the port's queue, where the injected note has been waiting. It joins the
    // one already filed, making two.
    synth.removeOrphanBuffer();
    ASSERT_TRUE(waitFor([&] { return synth.getCount(); }, 1));
    synth.processIncomingMessages();
    EXPECT_EQ(synth.getNoteCount(), 2);
  });
}

TEST_F(SynthesizerTest, ControllerNumbersOutOfRangeAreKeptInside) {
  inOwnProcess(loopedPorts(), [](VirtualSequencer&) {
    Synthesizer synth(0, 0);
    // Called directly, without the reader thread or a queue, so there is nothing to wait for.
    synth.interpretMessage(MidiMessage(0xB0, 200, 9, 0));  // no such controller: dropped
    synth.interpretMessage(MidiMessage(0xB1, 72, 9, 0));
    // Reading masks both numbers: 72 + 128 gives 72, and channel 17 gives 1.
    EXPECT_EQ(synth.controller(72 + 128, 17, 0), 9) << "numbers taken to their 7 and 4 bits";
    // 200 & 0x7F is also 72. The value stays 0, so storing does not mask the number as reading
    // does.
    EXPECT_EQ(synth.controller(200 & 0x7F, 0, 0), 0);
  });
}

TEST_F(SynthesizerTest, ReadingPastTheHistoryOrAnEmptyQueueEndsTheProcess) {
  // Wraps a body so that each child builds its own sequencer and tracker. The body is captured by
  // value because the returned lambda outlives this call, and the sequencer is declared first so
  // that it is destroyed after the tracker using it.
  auto fresh = [](auto body) {
    return [body] {
      VirtualSequencer own(loopedPorts());
      own.install();
      Synthesizer synth;
      body(synth);
    };
  };
  // Place 9 is the last of the ten and unfilled, so it prints 0 and exits normally; place 10 is
  // fatal.
  auto result = runInChild(fresh([](Synthesizer& s) { std::cout << s.controller(64, 0, 9); }));
  EXPECT_TRUE(result.exitedWith(0)) << result;
  EXPECT_EQ(result.out, "0");
  expectFatalOnStderr(fresh([](Synthesizer& s) { s.controller(64, 0, 10); }),
                      "Error:   Invalid access: 10, maximum is 9");
  expectFatalOnStderr(fresh([](Synthesizer& s) { s.extractNote(); }),
                      "Error: no elements in buffer to extract.");
}

}  // namespace

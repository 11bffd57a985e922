// The MIDI input front-end: the orphan buffer beside the port's shared queue,
// which the reader thread fills from the virtual sequencer, and the two
// scaling helpers.
#include <gtest/gtest.h>

#include "FrontendTesting.h"
#include "MidiInput.h"

using namespace tamblo::test;

namespace {

// Each test hands its body to inOwnProcess, so the MidiInput under test, its virtual sequencer and
// the reader thread live in a forked child, and a failed expectation reaches the parent through
// what the child prints. Messages injected on device 0 arrive through the reader thread some time
// later, so the queue tests wait on a count before they read. A MidiInPort_linux on the same port
// gives a second view of the shared queue, which shows whether a call touched that queue or the
// orphan buffer.
class MidiInputTest : public OwnProcessTest {};

// Leaves out the time, so an expected message can carry 0 there whatever time the arrived one
// holds; a test that cares about the time checks it apart.
bool same(const MidiMessage& a, const MidiMessage& b) {
  return a.getP0() == b.getP0() && a.getP1() == b.getP1() && a.getP2() == b.getP2();
}

TEST_F(MidiInputTest, ANewObjectReadsItsPortsQueue) {
  inOwnProcess(oneMidiTwoSynths(), [](VirtualSequencer& seq) {
    MidiInput in(0, 1);
    MidiInPort_linux port(0, 1);
    EXPECT_EQ(in.isOrphan(), 0);
    ASSERT_TRUE(inject(seq, 0, {0x90, 60, 100}));
    ASSERT_TRUE(inject(seq, 0, {0x80, 60, 0}));
    // Both messages must be in before the counts are compared, or the second could arrive between
    // the two getCount calls.
    ASSERT_TRUE(waitFor([&] { return in.getCount(); }, 2));
    EXPECT_EQ(in.getCount(), port.getCount());
    EXPECT_EQ(in.getBufferSize(), port.getBufferSize());
    EXPECT_TRUE(same(in.extract(), MidiMessage(0x90, 60, 100, 0)));
    EXPECT_EQ(port.getCount(), 1) << "one queue for both objects";
    in.insert(MidiMessage(0xC0, 3, 0, 0));
    EXPECT_EQ(port.getCount(), 2);
  });
}

TEST_F(MidiInputTest, AnOrphanBufferIsTheObjectsOwnQueue) {
  inOwnProcess(oneMidiTwoSynths(), [](VirtualSequencer& seq) {
    MidiInput in(0, 1);
    MidiInPort_linux port(0, 1);
    ASSERT_TRUE(inject(seq, 0, {0x90, 60, 100}));
    ASSERT_TRUE(waitFor([&] { return port.getCount(); }, 1));

    // The port already holds one message here, so a count of 0 afterwards proves a separate queue
    // and not merely an idle port.
    in.makeOrphanBuffer(100);
    EXPECT_EQ(in.isOrphan(), 1);
    EXPECT_EQ(in.getBufferSize(), 100);
    EXPECT_EQ(in.getCount(), 0) << "the port's message is not the orphan's";
    in.insert(MidiMessage(0xB1, 7, 90, 12));
    EXPECT_EQ(in.getCount(), 1);
    EXPECT_EQ(port.getCount(), 1);

    // The reader thread never writes into it.
    ASSERT_TRUE(inject(seq, 0, {0x91, 61, 101}));
    // Waiting on the port shows that the reader has delivered; without it the orphan's unchanged
    // count could just mean the check came too early.
    ASSERT_TRUE(waitFor([&] { return port.getCount(); }, 2));
    EXPECT_EQ(in.getCount(), 1);

    MidiMessage back = in.extract();
    EXPECT_TRUE(same(back, MidiMessage(0xB1, 7, 90, 0)));
    EXPECT_EQ(back.time, 12u);

    in.makeOrphanBuffer(500);
    EXPECT_EQ(in.getBufferSize(), 100) << "a second make changes nothing";
    in.setBufferSize(500);
    EXPECT_EQ(in.getBufferSize(), 500);
    EXPECT_EQ(port.getBufferSize(), 1024);

    // Left in the orphan on purpose: if removal moved it to the port's queue, the count below
    // would be 3.
    in.insert(MidiMessage(0xC0, 1, 0, 0));
    in.removeOrphanBuffer();
    EXPECT_EQ(in.isOrphan(), 0);
    EXPECT_EQ(in.getCount(), 2) << "the port's two messages; the orphan's one is gone";
    EXPECT_EQ(in.getBufferSize(), 1024);
    in.removeOrphanBuffer();
    EXPECT_EQ(in.getCount(), 2);
    EXPECT_TRUE(same(in.extract(), MidiMessage(0x90, 60, 100, 0)));
    EXPECT_TRUE(same(in.extract(), MidiMessage(0x91, 61, 101, 0)));
  });
}

TEST_F(MidiInputTest, AnOrphanBufferBehavesAsACircularBuffer) {
  inOwnProcess(oneMidiTwoSynths(), [](VirtualSequencer&) {
    // Full, it does what the circular buffer itself does.
    MidiInput in(0, 1);
    // Three messages go into room for two. The expectations come from a plain CircularBuffer fed
    // the same way, so the test does not itself lay down which message is lost.
    CircularBuffer<MidiMessage> model(2);
    in.makeOrphanBuffer(2);
    for (int key = 1; key <= 3; ++key) {
      in.insert(MidiMessage(0x90, key, 1, 0));
      model.insert(MidiMessage(0x90, key, 1, 0));
    }
    EXPECT_EQ(in.getCount(), model.getCount());
    for (int i = 0; i < 2; ++i) EXPECT_EQ(in.extract().getP1(), model.extract().getP1());
  });
  expectFatalOnStderr(
      [] {
        VirtualSequencer own(oneMidiTwoSynths());
        own.install();
        MidiInput in(0, 1);
        in.makeOrphanBuffer(4);
        in.extract();
      },
      "Error: no elements in buffer to extract.");
}

TEST_F(MidiInputTest, ScaleSplitsTheRangeIntoEqualSteps) {
  inOwnProcess(oneMidiTwoSynths(),
               [](VirtualSequencer&) {
                 MidiInput in(0, 1);
                 // The range counts as max - min + 1 steps: 64 onto 0..100 is 64 x 101 / 127 =
                 // 50.9, cut to 50. In these cases values of 127 and above give max itself; 127
                 // onto 0..10 would otherwise come to 11.
                 const struct {
                   int value, min, max, expected;
                 } cases[] = {
                     {64, 0, 127, 64},   // 64 / 127 x 128 = 64.5
                     {126, 10, 20, 20},  // 10.9 + 10
                     {11, 10, 20, 10},   // 0.95 + 10
                     {127, 0, 10, 10},   {200, 0, 10, 10},
                     {0, 0, 10, 0},      {126, 0, 10, 10},  // 10.9
                     {0, 10, 20, 10},    {64, 0, 100, 50},
                     {85, 0, 380, 255},  // exactly 255: dividing first would give 254
                     {127, 5, -5, -5},   {0, 5, -5, 5},  // max below min: not checked
                     {-127, 0, 10, -11},                 // negative values fall below min
                     {-1, 0, 126, -1},                   // exactly -1
                     {-1, 0, 10, 0},                     // -0.09, truncated toward zero
                 };
                 for (const auto& c : cases) {
                   EXPECT_EQ(in.scale(c.value, c.min, c.max), c.expected)
                       << c.value << " onto " << c.min << ".." << c.max;
                 }
               });
}

TEST_F(MidiInputTest, FscaleMapsTheRangeLinearly) {
  inOwnProcess(oneMidiTwoSynths(), [](VirtualSequencer&) {
    MidiInput in(0, 1);
    EXPECT_DOUBLE_EQ(in.fscale(127, 0.0, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(in.fscale(0, -1.0, 1.0), -1.0);
    // The top is held at max, since 254 / 127 would give 2, but the next line shows no such limit
    // below min.
    EXPECT_DOUBLE_EQ(in.fscale(254, 0.0, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(in.fscale(-127, 0.0, 1.0), -1.0);
    EXPECT_DOUBLE_EQ(in.fscale(126, 0.0, 127.0), 126.0);
    EXPECT_DOUBLE_EQ(in.fscale(63, 10.0, 20.0), 10.0 + 63 / 127.0 * 10.0);
    EXPECT_DOUBLE_EQ(in.fscale(100, 1.0, -1.0), 1.0 - 100 / 127.0 * 2.0);
  });
}

}  // namespace

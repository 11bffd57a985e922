// The virtual sequencer's loopback delivers byte by byte, each after a time
// mark when the sequencer's tick has moved on: a message sent in two parts
// comes back with a time mark inside it, which the reader skips.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "InputFixture.h"
#include "MidiOutPort_linux.h"

using namespace tamblo::test;

namespace {

class MidiInPortLoopbackTest : public InputFixture {};

TEST_F(MidiInPortLoopbackTest, AMessageWithATimeMarkInsideComesBackWhole) {
  device().setLoopback(true);
  MidiInPort_linux in(0, 1);
  MidiOutPort_linux out(0, 1);
  out.rawsend(0x92);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  out.rawsend(61, 99);
  ASSERT_EQ(waitForCount(in, 1), 1);
  MidiMessage m = in.extract();
  EXPECT_EQ(m.data[0], 0x92);
  EXPECT_EQ(m.data[1], 61);
  EXPECT_EQ(m.data[2], 99);
  settle();
  EXPECT_EQ(in.getCount(), 0);
}

}  // namespace

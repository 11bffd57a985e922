// The cases every sequencer device shares (tests/support/DeviceCases.h, also
// run on the kernel's device in tests/kernel), on the virtual sequencer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "DeviceCases.h"
#include "MidiOutPort_linux.h"
#include "SequencerFixture.h"
#include "Sequencer_linux.h"
#include "ports/SequencerDescriptor.h"

using namespace tamblo::test;
namespace cases = tamblo::test::device_cases;

namespace {

// Closing in TearDown covers a test that a failed ASSERT leaves early, and comes before the base
// class's own clean-up, while the virtual sequencer is still installed.
class DeviceCasesTest : public SequencerFixture {
 protected:
  void TearDown() override {
    Sequencer_linux::close();
    SequencerFixture::TearDown();
  }
};

TEST_F(DeviceCasesTest, OutputBecomesThePacketsOfTheTable) {
  // One port serves all the cases, so they run in table order on the same object; takePackets
  // returns only what was written since its last call, which keeps each comparison to its own
  // case.
  MidiOutPort_linux out(0, 1);
  for (const cases::OutputCase& c : cases::outputCases()) {
    SCOPED_TRACE(c.what);
    Bytes copy = c.sent;
    EXPECT_EQ(out.rawsend(copy.data(), static_cast<int>(copy.size())), 1);
    EXPECT_EQ(takePackets(), c.packets);
  }
}

TEST_F(DeviceCasesTest, SynthesizerPacketsAreTakenWholeAndDropped) {
  ASSERT_EQ(Sequencer_linux::open(), 1);
  for (const cases::PacketWriteCase& c : cases::packetWriteCases()) {
    SCOPED_TRACE(c.what);
    // Made anew for each case and released at the end of its round.
    tamblo::detail::DescriptorUse use;
    ASSERT_NE(use.device(), nullptr);
    EXPECT_EQ(use.device()->writePackets(c.written.data(), c.written.size()), c.accepted);
  }
  // Nothing clears the packets between the writes above, so this loop checks those of all the
  // cases together.
  for (const auto& packet : seq->packets()) {
    EXPECT_EQ(seq->decode(packet).target, VirtualSequencer::Decoded::None)
        << hex(packetBytes({packet})[0]);
  }
}

TEST_F(DeviceCasesTest, InputComesWithTheTimeMarksOfTheTable) {
  ASSERT_EQ(Sequencer_linux::open(), 1);
  // The shared cases leave delivery to the caller: here each event enters through device 0.
  cases::checkInputCases(
      [&](const Bytes& event) { seq->inject(0, event.data(), static_cast<int>(event.size())); });
}

}  // namespace

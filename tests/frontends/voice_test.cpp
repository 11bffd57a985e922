// Voice on a real virtual sequencer: one sounding note at a time, released
// by a note-on of velocity 0, with its times on Voice::timer.
#include <gtest/gtest.h>

#include <memory>

#include "FrontendTesting.h"
#include "MidiInput.h"
#include "Voice.h"

using namespace tamblo::test;

namespace {

// Plays notes through Voice objects and checks the bytes sent, the status and the on and off
// times. A voice remembers the note it is sounding apart from the settings for the next one, so a
// release goes to the old key and channel even after the setters were called. Status holds the
// sounding velocity, and 0 means that there is nothing to release. Times are read from one static
// timer, which the timing tests drive with a manual clock. The last test sends through a looped
// port and reads the notes back as input.
class VoiceTest : public SequencerFixture {
 protected:
  Midi sent() { return takeMidi(*seq); }
};

TEST_F(VoiceTest, ANewNoteReleasesTheOldOne) {
  Voice v(2);
  v.play(60, 100);
  EXPECT_EQ(sent(), (Midi{0x92, 60, 100}));
  EXPECT_EQ(v.status(), 100);
  v.play(64, 90);
  EXPECT_EQ(sent(), (Midi{0x92, 60, 0, 0x92, 64, 90}));
  EXPECT_EQ(v.status(), 90);
  // Without arguments the stored key and velocity are played again; the same key is still released
  // first.
  v.play();
  EXPECT_EQ(sent(), (Midi{0x92, 64, 0, 0x92, 64, 90})) << "the stored note again";
  v.play(3, 50, 70);
  // The release goes to channel 2, where the old note sounds, and only the new note uses channel
  // 3.
  EXPECT_EQ(sent(), (Midi{0x92, 64, 0, 0x93, 50, 70}));
  EXPECT_EQ(v.getChannel(), 3);
  EXPECT_EQ(v.getKey(), 50);
  EXPECT_EQ(v.getVel(), 70);
}

TEST_F(VoiceTest, OffReleasesOnceAndASilentVoiceSendsNothing) {
  Voice v(1);
  v.off();
  EXPECT_EQ(sent(), Midi{});
  v.play(60, 100);
  sent();
  v.off();
  EXPECT_EQ(sent(), (Midi{0x91, 60, 0}));
  EXPECT_EQ(v.status(), 0);
  v.off();
  EXPECT_EQ(sent(), Midi{});
}

TEST_F(VoiceTest, PlayingVelocityZeroIsARelease) {
  ManualClock clock;
  // Reset after the manual clock is in place, so that the times below count from its zero.
  Voice::timer.reset();
  Voice v(4);
  clock.advance(30);
  // The message is sent although the voice was silent. It sets the off time to 30 and leaves the
  // on time at 0.
  v.play(60, 0);
  EXPECT_EQ(sent(), (Midi{0x94, 60, 0}));
  EXPECT_EQ(v.status(), 0);
  EXPECT_EQ(v.getOffTime(), 30);
  EXPECT_EQ(v.getOnTime(), 0);
  v.off();
  EXPECT_EQ(sent(), Midi{});
}

TEST_F(VoiceTest, SettersChangeOnlyTheNextNote) {
  Voice v(2);
  v.play(60, 100);
  sent();
  v.setChannel(5);
  v.setKeynum(62);
  v.setVelocity(80);
  EXPECT_EQ(sent(), Midi{});
  // The status still describes the sounding note, not the velocity 80 that was just set.
  EXPECT_EQ(v.status(), 100);
  v.play();
  EXPECT_EQ(sent(), (Midi{0x92, 60, 0, 0x95, 62, 80}));
  v.setChan(6);
  v.setKey(70);
  v.setVel(20);
  EXPECT_EQ(v.getChan(), 6);
  EXPECT_EQ(v.getKeynum(), 70);
  EXPECT_EQ(v.getVelocity(), 20);
  v.off();
  // Channel 6 and key 70 were never played, so the release names channel 5 and key 62.
  EXPECT_EQ(sent(), (Midi{0x95, 62, 0}));
}

TEST_F(VoiceTest, ChannelOperationsUseTheVoicesChannel) {
  // 18 & 15 is 2, which gives the status bytes 0xC2 and 0xB2.
  Voice v(18);  // masked when sent
  EXPECT_EQ(v.pc(7), 1);
  EXPECT_EQ(v.cont(10, 64), 1);
  EXPECT_EQ(v.sustain(1), 1);
  EXPECT_EQ(sent(), (Midi{0xC2, 7, 0xB2, 10, 64, 0xB2, 64, 127}));
}

TEST_F(VoiceTest, ACopyIsSilentAndHasItsOwnOutput) {
  // Held by pointer so that it can be destroyed at a chosen point, after the copy is gone.
  auto original = std::make_unique<Voice>(3);
  original->play(60, 100);
  sent();
  const int outputs = MidiOutput::objectCount;
  {
    Voice copy(*original);
    EXPECT_EQ(MidiOutput::objectCount, outputs + 1);
    // The copy takes over the settings but not the sounding note. Otherwise its destructor would
    // release a note that the original still holds.
    EXPECT_EQ(copy.status(), 0);
    EXPECT_EQ(copy.getChannel(), 3);
    EXPECT_EQ(copy.getKeynum(), 60);
    EXPECT_EQ(copy.getVelocity(), 100);
  }
  EXPECT_EQ(sent(), Midi{}) << "destroying the silent copy sends nothing";
  original.reset();
  EXPECT_EQ(sent(), (Midi{0x93, 60, 0})) << "destroying a sounding voice releases its note";
}

TEST_F(VoiceTest, TimesComeFromTheSharedVoiceTimer) {
  ManualClock clock;
  Voice::timer.reset();
  Voice a(0), b(1);
  EXPECT_EQ(a.getOnTime(), 0);
  EXPECT_EQ(a.getOffTime(), 0);
  clock.advance(1500);
  a.play(60, 100);
  EXPECT_EQ(a.getOnTime(), 1500);
  clock.advance(250);
  b.play(61, 100);
  EXPECT_EQ(b.getOnTime(), 1750);
  a.play(62, 100);
  // Replacing a note sets both times in one call: the old note ends and the new one starts at 1500
  // + 250 = 1750.
  EXPECT_EQ(a.getOffTime(), 1750) << "the old note's release";
  EXPECT_EQ(a.getOnTime(), 1750);
  clock.advance(10);
  a.off();
  EXPECT_EQ(a.getOffTime(), 1760);
  EXPECT_EQ(a.getOnTime(), 1750);
}

class VoiceInputTest : public OwnProcessTest {};

// What a voice sends, read back through the reader thread from a looped port.
TEST_F(VoiceInputTest, AMelodyReadBackAsInput) {
  inOwnProcess(loopedPorts(), [](VirtualSequencer&) {
    MidiInput in(1, 1);
    // The last output object closes the shared device; this one keeps it open.
    MidiOutput keeper(0, 1);
    {
      Voice v(2);
      // Must come before the first note, since the input listens on port 1.
      v.setPort(1);
      v.play(60, 100);
      v.play(64, 90);
      v.setChannel(5);
      v.play(67, 80);
    }  // destruction releases the last note
    // Every note is followed by its release. The one for 64 stays on channel 2 although the
    // channel was set to 5 before it, and the last comes from the destructor.
    const int expected[][3] = {{0x92, 60, 100}, {0x92, 60, 0},  {0x92, 64, 90},
                               {0x92, 64, 0},   {0x95, 67, 80}, {0x95, 67, 0}};
    // The reader thread delivers the messages, so extraction starts only when all six are there.
    ASSERT_TRUE(waitFor([&] { return in.getCount(); }, 6));
    for (const auto& e : expected) {
      MidiMessage m = in.extract();
      EXPECT_EQ(m.getP0(), e[0]);
      EXPECT_EQ(m.getP1(), e[1]);
      EXPECT_EQ(m.getP2(), e[2]);
    }
    EXPECT_EQ(in.getCount(), 0);
  });
}

}  // namespace

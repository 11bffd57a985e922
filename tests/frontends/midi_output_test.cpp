// The MIDI output front-end on a real virtual sequencer: the bytes of every
// channel message, whole-channel operations, the parameter messages and
// their shared tables, and the class's object counting.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "FrontendTesting.h"
#include "MidiOutput.h"

using namespace tamblo::test;

namespace {

// Calls MidiOutput operations on a virtual sequencer and compares the exact bytes that arrive with
// literal lists. A test usually builds one output, calls an operation, checks its result of 1 or 0
// and then drains the port. The object count and the two tables of selected parameter numbers are
// static, so they outlive one call and are shared by the objects alive at the time. What a
// parameter message sends therefore depends on the calls before it. Tests that end the process or
// alter the object count run in a child.
class MidiOutputTest : public SequencerFixture {
 protected:
  // Draining is part of the check: each call returns only what arrived since the last one. A bare
  // sent() in a test discards the bytes of its setup.
  Midi sent() { return takeMidi(*seq); }
};

// One row of the table below. The lambda fixes the overload by the type of its literals, so pw(0,
// 0) takes the integer form and pw(0, 0.0) the real one.
struct SendCase {
  const char* what;
  std::function<int(MidiOutput&)> send;
  Midi bytes;
};

TEST_F(MidiOutputTest, ChannelMessagesSendTheirBytesWithTheChannelMasked) {
  // Channels keep their low four bits: 17 gives 1 and -1 gives 15. Data bytes are cut to eight
  // bits, not seven, so 0x1FF arrives as 0xFF. Pitch wheel data goes out low seven bits first:
  // 8192 is 64 * 128 + 0, hence 0x00, 0x40. The real 0.5 becomes 12287.75, truncated to 12287 = 95
  // * 128 + 127, hence 0x7F, 0x5F.
  const SendCase cases[] = {
      {"play", [](MidiOutput& o) { return o.play(1, 60, 100); }, {0x91, 60, 100}},
      {"play on channel 17", [](MidiOutput& o) { return o.play(17, 60, 100); }, {0x91, 60, 100}},
      {"play on channel -1", [](MidiOutput& o) { return o.play(-1, 60, 100); }, {0x9F, 60, 100}},
      {"off", [](MidiOutput& o) { return o.off(2, 61, 64); }, {0x82, 61, 64}},
      {"cont", [](MidiOutput& o) { return o.cont(15, 7, 127); }, {0xBF, 7, 127}},
      {"cont, data passed on",
       [](MidiOutput& o) { return o.cont(0, 0x101, 0x1FF); },
       {0xB0, 1, 0xFF}},
      {"pc is two bytes", [](MidiOutput& o) { return o.pc(0, 5); }, {0xC0, 5}},
      {"pc on channel 31", [](MidiOutput& o) { return o.pc(31, 127); }, {0xCF, 127}},
      {"pw msb, lsb", [](MidiOutput& o) { return o.pw(0, 64, 0); }, {0xE0, 0x00, 0x40}},
      {"pw msb, lsb unchanged", [](MidiOutput& o) { return o.pw(3, 1, 2); }, {0xE3, 2, 1}},
      {"pw 8192", [](MidiOutput& o) { return o.pw(0, 8192); }, {0xE0, 0x00, 0x40}},
      {"pw 0", [](MidiOutput& o) { return o.pw(0, 0); }, {0xE0, 0, 0}},
      {"pw 16383", [](MidiOutput& o) { return o.pw(0, 16383); }, {0xE0, 0x7F, 0x7F}},
      {"pw 16384 wraps to 0", [](MidiOutput& o) { return o.pw(0, 16384); }, {0xE0, 0, 0}},
      {"pw 0.0", [](MidiOutput& o) { return o.pw(0, 0.0); }, {0xE0, 0x00, 0x40}},
      {"pw -1.0", [](MidiOutput& o) { return o.pw(0, -1.0); }, {0xE0, 0, 0}},
      {"pw 1.0", [](MidiOutput& o) { return o.pw(0, 1.0); }, {0xE0, 0x7F, 0x7F}},
      {"pw 0.5", [](MidiOutput& o) { return o.pw(18, 0.5); }, {0xE2, 0x7F, 0x5F}},  // 12287.75
      {"sustain on", [](MidiOutput& o) { return o.sustain(3, 5); }, {0xB3, 64, 127}},
      {"sustain off", [](MidiOutput& o) { return o.sustain(3, 0); }, {0xB3, 64, 0}},
      {"reset is three bytes", [](MidiOutput& o) { return o.reset(); }, {0xFF, 0x00, 0x00}},
      {"send one byte", [](MidiOutput& o) { return o.send(0xF8); }, {0xF8}},
      {"send two bytes", [](MidiOutput& o) { return o.send(0xD1, 33); }, {0xD1, 33}},
  };
  // One object serves the whole table, so neighbouring rows with the same status byte also show
  // that it is repeated and not left out as running status.
  MidiOutput out(0, 1);
  for (const auto& c : cases) {
    EXPECT_EQ(c.send(out), 1) << c.what;
    EXPECT_EQ(sent(), c.bytes) << c.what;
  }
}

// Both pointer types are covered, unsigned char and char. The length argument alone decides how
// much is sent; no 0xF0 or 0xF7 is added around the second buffer.
TEST_F(MidiOutputTest, SysexGoesOutUnchanged) {
  MidiOutput out(0, 1);
  unsigned char data[] = {0xF0, 0x43, 0x10, 0x4C, 0xF7};
  char text[] = {'\x41', '\x42'};  // not even a system exclusive message: sent as it is
  EXPECT_EQ(out.sysex(data, 5), 1);
  EXPECT_EQ(out.sysex(text, 2), 1);
  // Drained once after both calls, so the order of the two buffers is checked along with their
  // contents.
  EXPECT_EQ(sent(), (Midi{0xF0, 0x43, 0x10, 0x4C, 0xF7, 0x41, 0x42}));
}

// The real form accepts -1.0 to 1.0 and treats anything else, NaN included, as fatal. Each value
// needs its own child because the call does not return.
TEST_F(MidiOutputTest, PitchWheelOutsideTheRangeEndsTheProcess) {
  const struct {
    double value;
    // The value as the error message prints it, which is compared literally.
    const char* text;
  } cases[] = {
      {1.0001, "1.0001"},
      {-1.5, "-1.5"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& c : cases) {
    auto result = inChild([&] {
      MidiOutput out(0, 1);
      out.pw(0, c.value);
      // Reached only if pw returns, which would leave this text in the child's output.
      std::cout << "went on";
    });
    EXPECT_TRUE(
        endedFatally(result, Stream::Err,
                     std::string("Error: pitch wheel data is out of range: ") + c.text + "\n"))
        << c.text << ": " << result;
  }
  EXPECT_EQ(sent(), Midi{}) << "nothing is sent before the check";
}

// Silence is made of note-ons with velocity 0, not note-offs: 16 channels times 128 keys is 2048
// messages, or 6144 bytes.
TEST_F(MidiOutputTest, SilenceOfEveryChannelIs2048NoteOnsInOrder) {
  MidiOutput out(0, 1);
  // Here -1 means every channel. It is not masked to channel 15 as play(-1, ...) is.
  out.silence(-1);
  Midi expected;
  for (int ch = 0; ch < 16; ++ch) {
    for (int key = 0; key < 128; ++key) expected.insert(expected.end(), {0x90 | ch, key, 0});
  }
  Midi bytes = sent();
  EXPECT_EQ(bytes.size(), 2048u * 3);
  EXPECT_EQ(bytes, expected);
}

// 18 & 15 is 2, so both rounds expect the status 0x92. Any other channel than the one asked for
// must stay untouched.
TEST_F(MidiOutputTest, SilenceOfOneChannelMasksIt) {
  MidiOutput out(0, 1);
  for (int channel : {2, 18}) {
    out.silence(channel);
    Midi expected;
    for (int key = 0; key < 128; ++key) expected.insert(expected.end(), {0x92, key, 0});
    EXPECT_EQ(sent(), expected) << channel;
  }
}

// Port 1 is read by its number, since sent() does not look there. The three messages make eight
// bytes because a program change has only one data byte.
TEST_F(MidiOutputTest, ToASynthesizerTheSameMessages) {
  MidiOutput synth(1, 1);
  EXPECT_EQ(synth.play(4, 60, 100), 1);
  EXPECT_EQ(synth.pw(4, 1.0), 1);
  EXPECT_EQ(synth.pc(4, 9), 1);
  EXPECT_EQ(takeMidi(*seq, 1), (Midi{0x94, 60, 100, 0xE4, 0x7F, 0x7F, 0xC4, 9}));
}

TEST_F(MidiOutputTest, AClosedDeviceAcceptsNothingAndTheResultSaysSo) {
  MidiOutput out(0, 1);
  // Closes the device while the object lives on, so the static tables still exist and can be read
  // at the end of the test.
  out.closeAll();
  EXPECT_EQ(out.play(0, 60, 100), 0);
  // The result is 0 although the call has a selection and a data message to send: a failure in the
  // sequence is not hidden.
  EXPECT_EQ(out.pbRange(0, 2), 0);
  EXPECT_EQ(sent(), Midi{});
  // The selection was remembered although it was not sent.
  EXPECT_EQ(MidiOutput::rpn_msb_status[0][0], 0);
  EXPECT_EQ(MidiOutput::rpn_lsb_status[0][0], 0);
}

// ---- object counting and the parameter tables ----

TEST_F(MidiOutputTest, TheFirstObjectBuildsTheTablesAndTheLastFreesThem) {
  // The count must start at zero and return to it, so the test needs a process in which no other
  // output object exists.
  auto result = inChild([] {
    // The parent looks at the child's output, so a failed check prints its name there. Empty
    // output at the end means that every check held.
    auto check = [](bool ok, const char* what) {
      if (!ok) std::cout << what << "; ";
    };
    check(MidiOutput::objectCount == 0 && !MidiOutput::rpn_msb_status, "fresh");
    {
      MidiOutput first(0, 1);
      // The addresses are kept to tell the same tables from rebuilt ones: a second object must
      // neither replace them nor free them when it goes.
      Array<int>* msb = MidiOutput::rpn_msb_status;
      Array<int>* lsb = MidiOutput::rpn_lsb_status;
      check(msb && lsb && MidiOutput::objectCount == 1, "built");
      {
        // A default-constructed object counts like any other, taking the count from 1 to 2 and
        // back.
        MidiOutput second;
        check(MidiOutput::rpn_msb_status == msb && MidiOutput::rpn_lsb_status == lsb, "once");
        check(MidiOutput::objectCount == 2, "two");
      }
      check(MidiOutput::rpn_msb_status == msb && MidiOutput::objectCount == 1, "kept");
      // There is one array per port with one entry per channel. The start value 127/127 is the
      // null parameter, so the first real selection differs from it and is sent.
      for (int port = 0; port < MidiOutput::getNumPorts(); ++port) {
        check(msb[port].getSize() == 16, "16 channels");
        for (int ch = 0; ch < 16; ++ch) check(msb[port][ch] == 127 && lsb[port][ch] == 127, "127");
      }
    }
    // The inner scope has ended, so the count fell from 1 to 0. The pointers must be null again,
    // because the next first object decides by them or the count whether to build.
    check(!MidiOutput::rpn_msb_status && !MidiOutput::rpn_lsb_status, "freed");
    check(MidiOutput::objectCount == 0, "none");
  });
  EXPECT_TRUE(result.exitedWith(0)) << result;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

TEST_F(MidiOutputTest, OneDestructionTooManyIsReportedAndTheProcessGoesOn) {
  auto result = inChild([] {
    {
      MidiOutput out;
      // Forces the error path: the destructor of the living object takes the count from 0 to -1.
      MidiOutput::objectCount = 0;
    }
    std::cout << "|went on " << MidiOutput::objectCount;
    // Puts the count back to zero before the child finishes.
    MidiOutput::objectCount = 0;
  });
  EXPECT_TRUE(result.exitedWith(0)) << result;
  // The report goes to standard output ahead of the test's own text, and the count stays at -1.
  // The message is compared letter for letter, spelling included.
  EXPECT_EQ(result.out, "Error in MidiOutput decontruction\n|went on -1");
  EXPECT_EQ(result.err, "");
}

// ---- registered and non-registered parameters ----

TEST_F(MidiOutputTest, ASelectedParameterIsNotSelectedAgain) {
  // A parameter message is a selection, controllers 101 and 100, followed by data on controller 6.
  // Each half of the selection is left out when the table already holds its number for that
  // channel.
  MidiOutput out(0, 1);
  EXPECT_EQ(out.pbRange(0, 2), 1);
  EXPECT_EQ(sent(), (Midi{0xB0, 101, 0, 0xB0, 100, 0, 0xB0, 6, 2}));
  EXPECT_EQ(out.pbRange(0, 12), 1);
  // The table holds 0/0 for channel 0 from the call before, so only the data goes out.
  EXPECT_EQ(sent(), (Midi{0xB0, 6, 12}));
  EXPECT_EQ(out.fineTune(3, 0), 1);
  // Channel 3 has its own entry, still 127/127, so both halves are sent. Tuning data is centred on
  // 64, which makes 0 arrive as 64.
  EXPECT_EQ(sent(), (Midi{0xB3, 101, 0, 0xB3, 100, 1, 0xB3, 6, 64}));
  EXPECT_EQ(out.coarseTune(3, -2), 1);
  // Going from 0/1 to 0/2 changes only the low half, so controller 101 is not repeated. The data
  // is -2 + 64 = 62.
  EXPECT_EQ(sent(), (Midi{0xB3, 100, 2, 0xB3, 6, 62}));
}

// The table stores the two numbers but not whether they were registered or non-registered, so
// equal numbers of either kind count as already selected.
TEST_F(MidiOutputTest, RegisteredAndNonRegisteredShareOneTable) {
  MidiOutput out(0, 1);
  out.pbRange(0, 2);
  sent();
  EXPECT_EQ(out.NRPN(0, 0, 0, 5), 1);
  EXPECT_EQ(sent(), (Midi{0xB0, 6, 5})) << "the numbers 0/0 are taken as selected";
  EXPECT_EQ(out.NRPN_attack(0, 3), 1);
  // Attack is parameter 1/99, selected with controllers 99 and 98. Both halves differ from the
  // stored 0/0, and the data is 3 + 64 = 67.
  EXPECT_EQ(sent(), (Midi{0xB0, 99, 1, 0xB0, 98, 99, 0xB0, 6, 67}));
  EXPECT_EQ(out.RPN(0, 1, 99, 7), 1);
  // 1/99 is what attack stored, so the registered form sends no 101 or 100.
  EXPECT_EQ(sent(), (Midi{0xB0, 6, 7}));
}

TEST_F(MidiOutputTest, TheTableIsPerPortAndChannelAndSharedByObjects) {
  // Two objects share port 0 and one has port 1. A selection made through one of the first two is
  // seen by the other, while the third starts from its own row.
  MidiOutput a(0, 1), b(0, 1), synth(1, 1);
  a.pbRange(5, 2);
  sent();
  EXPECT_EQ(b.pbRange(5, 3), 1);
  EXPECT_EQ(sent(), (Midi{0xB5, 6, 3})) << "another object on the same port";
  EXPECT_EQ(b.pbRange(21, 4), 1);
  EXPECT_EQ(sent(), (Midi{0xB5, 6, 4})) << "channel 21 is channel 5";
  EXPECT_EQ(a.pbRange(6, 2), 1);
  EXPECT_EQ(sent(), (Midi{0xB6, 101, 0, 0xB6, 100, 0, 0xB6, 6, 2})) << "another channel";
  EXPECT_EQ(synth.pbRange(5, 2), 1);
  EXPECT_EQ(takeMidi(*seq, 1), (Midi{0xB5, 101, 0, 0xB5, 100, 0, 0xB5, 6, 2})) << "another port";
}

TEST_F(MidiOutputTest, TheNullParameterSelectsWithoutData) {
  MidiOutput out(0, 1);
  // Nothing has to be sent here, and that still counts as success.
  EXPECT_EQ(out.RPN_null(5), 1);
  EXPECT_EQ(sent(), Midi{}) << "the tables start at 127 / 127";
  out.pbRange(5, 2);
  sent();
  EXPECT_EQ(out.RPN_null(5), 1);
  EXPECT_EQ(sent(), (Midi{0xB5, 101, 127, 0xB5, 100, 127}));
  EXPECT_EQ(out.RPN_null(5), 1);
  EXPECT_EQ(sent(), Midi{});
  // Selects 1/8 on channel 7 so that the null call has something to undo. The non-registered form
  // uses 99 and 98 where RPN_null uses 101 and 100.
  out.NRPN_vibratoRate(7, 0);
  sent();
  EXPECT_EQ(out.NRPN_null(7), 1);
  EXPECT_EQ(sent(), (Midi{0xB7, 99, 127, 0xB7, 98, 127}));
  out.pbRange(5, 2);
  EXPECT_EQ(sent(), (Midi{0xB5, 101, 0, 0xB5, 100, 0, 0xB5, 6, 2})) << "selected again after null";
  // Channel 0 still holds 127/127, so the low half already matches and only 101 goes out. The data
  // 10 is dropped because one half of the parameter is 127.
  EXPECT_EQ(out.RPN(0, 0, 127, 10), 1);
  EXPECT_EQ(sent(), (Midi{0xB0, 101, 0})) << "one half 127: selected, no data";
}

TEST_F(MidiOutputTest, NullOfEveryChannelGoesInChannelOrder) {
  MidiOutput out(0, 1);
  // Selects on channels 0, 5, 10 and 15 only. The other twelve stay at 127/127 and must add
  // nothing to the output of RPN_null().
  for (int ch = 0; ch < 16; ch += 5) out.tuningBank(ch, 1);
  sent();
  EXPECT_EQ(out.RPN_null(), 1);
  Midi expected;
  for (int ch = 0; ch < 16; ch += 5) {
    expected.insert(expected.end(), {0xB0 | ch, 101, 127, 0xB0 | ch, 100, 127});
  }
  EXPECT_EQ(sent(), expected);
  out.closeAll();
  // The closed device sends nothing, but the table still records the selection. Without that,
  // RPN_null() would have nothing to send and would report success.
  out.tuningBank(3, 1);
  EXPECT_EQ(out.RPN_null(), 0) << "a failed send shows in the result";
}

TEST_F(MidiOutputTest, GeneralFormsMaskAndSendTheirData) {
  MidiOutput out(0, 1);
  // Parameter numbers and data keep seven bits, so 0x80 gives 0 and 0x86 gives 6; channel 16 gives
  // 0. A fifth argument adds the low data byte on controller 38.
  EXPECT_EQ(out.RPN(16, 0x80, 0x81, 0x85, 0x86), 1);
  EXPECT_EQ(sent(), (Midi{0xB0, 101, 0, 0xB0, 100, 1, 0xB0, 6, 5, 0xB0, 38, 6}));
  EXPECT_EQ(out.NRPN(-1, 3, 4, 10, 20), 1);
  EXPECT_EQ(sent(), (Midi{0xBF, 99, 3, 0xBF, 98, 4, 0xBF, 6, 10, 0xBF, 38, 20}));
  // Channel 15 is the same entry that -1 reached, and 3/4 is already selected there, so only the
  // data is left.
  EXPECT_EQ(out.NRPN(15, 3, 4, 11), 1);
  EXPECT_EQ(sent(), (Midi{0xBF, 6, 11})) << "the four-argument form has no LSB";
}

// Unlike the pitch wheel, real parameter data out of range is clamped and NaN becomes the centre,
// 64/0. For -0.5 the fourteen-bit value is 4096 = 32 * 128 + 0.
TEST_F(MidiOutputTest, RealValuesAreClampedFourteenBitData) {
  const struct {
    double value;
    int msb, lsb;
  } cases[] = {
      {0.0, 64, 0},    {1.0, 127, 127},
      {2.0, 127, 127}, {-1.0, 0, 0},
      {-7.5, 0, 0},    {0.5, 95, 127},
      {-0.5, 32, 0},   {std::numeric_limits<double>::quiet_NaN(), 64, 0},
  };
  MidiOutput out(0, 1);
  // Selects both parameters beforehand, 1/99 being the one NRPN_attack uses, so that the loop sees
  // data bytes alone.
  out.NRPN(0, 1, 99, 0);
  out.RPN(1, 0, 5, 0);
  sent();
  for (const auto& c : cases) {
    EXPECT_EQ(out.NRPN_attack(0, c.value), 1) << c.value;
    EXPECT_EQ(sent(), (Midi{0xB0, 6, c.msb, 0xB0, 38, c.lsb})) << c.value;
    EXPECT_EQ(out.RPN(1, 0, 5, c.value), 1) << c.value;
    EXPECT_EQ(sent(), (Midi{0xB1, 6, c.msb, 0xB1, 38, c.lsb})) << c.value;
  }
}

// Every named operation on fresh tables: its selection and data.
TEST_F(MidiOutputTest, EveryNamedParameter) {
  struct Named {
    const char* what;
    std::function<int(MidiOutput&)> send;
    // The channel expected on the wire, the controller of the selection's high half (101
    // registered, 99 non-registered) and the two parameter numbers. The low half's controller is
    // one less and is derived in the loop.
    int channel, selectMsb, msb, lsb;
    Midi data;  // controller, value pairs
  };
  // Signed settings are centred, so -64, 0 and 63 give 0, 64 and 127; ranges, programs, banks,
  // reverb, chorus and drum variation pass their integer as it is. Real values add controller 38.
  // The drum operations take a key instead of a channel: they go to channel 9 with the key, cut to
  // seven bits, as the low parameter number, so 200 gives 72.
  const Named cases[] = {
      {"pbRange", [](MidiOutput& o) { return o.pbRange(2, 12); }, 2, 101, 0, 0, {6, 12}},
      {"fineTune", [](MidiOutput& o) { return o.fineTune(2, -64); }, 2, 101, 0, 1, {6, 0}},
      {"tuneFine", [](MidiOutput& o) { return o.tuneFine(2, 63); }, 2, 101, 0, 1, {6, 127}},
      {"coarseTune", [](MidiOutput& o) { return o.coarseTune(2, 1); }, 2, 101, 0, 2, {6, 65}},
      {"tuneCoarse", [](MidiOutput& o) { return o.tuneCoarse(2, 0); }, 2, 101, 0, 2, {6, 64}},
      {"tuningProgram", [](MidiOutput& o) { return o.tuningProgram(2, 7); }, 2, 101, 0, 3, {6, 7}},
      {"tuningBank", [](MidiOutput& o) { return o.tuningBank(2, 8); }, 2, 101, 0, 4, {6, 8}},
      {"vibratoRate", [](MidiOutput& o) { return o.NRPN_vibratoRate(4, 1); }, 4, 99, 1, 8, {6, 65}},
      {"vibratoDepth",
       [](MidiOutput& o) { return o.NRPN_vibratoDepth(4, 2); },
       4,
       99,
       1,
       9,
       {6, 66}},
      {"vibratoDelay",
       [](MidiOutput& o) { return o.NRPN_vibratoDelay(4, 3); },
       4,
       99,
       1,
       10,
       {6, 67}},
      {"filterCutoff",
       [](MidiOutput& o) { return o.NRPN_filterCutoff(4, -1); },
       4,
       99,
       1,
       32,
       {6, 63}},
      {"attack", [](MidiOutput& o) { return o.NRPN_attack(4, -2); }, 4, 99, 1, 99, {6, 62}},
      {"decay", [](MidiOutput& o) { return o.NRPN_decay(4, -3); }, 4, 99, 1, 100, {6, 61}},
      {"release", [](MidiOutput& o) { return o.NRPN_release(4, 0); }, 4, 99, 1, 102, {6, 64}},
      {"release, real",
       [](MidiOutput& o) { return o.NRPN_release(4, -1.0); },
       4,
       99,
       1,
       102,
       {6, 0, 38, 0}},
      {"vibratoRate, real",
       [](MidiOutput& o) { return o.NRPN_vibratoRate(4, 1.0); },
       4,
       99,
       1,
       8,
       {6, 127, 38, 127}},
      {"drumFilterCutoff",
       [](MidiOutput& o) { return o.NRPN_drumFilterCutoff(36, 1); },
       9,
       99,
       20,
       36,
       {6, 65}},
      {"drumFilterResonance",
       [](MidiOutput& o) { return o.NRPN_drumFilterResonance(36, 2); },
       9,
       99,
       21,
       36,
       {6, 66}},
      {"drumAttack",
       [](MidiOutput& o) { return o.NRPN_drumAttack(37, 0); },
       9,
       99,
       22,
       37,
       {6, 64}},
      {"drumDecay", [](MidiOutput& o) { return o.NRPN_drumDecay(37, 0); }, 9, 99, 23, 37, {6, 64}},
      {"drumPitch", [](MidiOutput& o) { return o.NRPN_drumPitch(37, -64); }, 9, 99, 24, 37, {6, 0}},
      {"drumLevel",
       [](MidiOutput& o) { return o.NRPN_drumLevel(37, 63); },
       9,
       99,
       26,
       37,
       {6, 127}},
      {"drumPan", [](MidiOutput& o) { return o.NRPN_drumPan(38, 0); }, 9, 99, 28, 38, {6, 64}},
      {"drumReverb",
       [](MidiOutput& o) { return o.NRPN_drumReverb(38, 100); },
       9,
       99,
       29,
       38,
       {6, 100}},
      {"drumChorus", [](MidiOutput& o) { return o.NRPN_drumChorus(38, 0); }, 9, 99, 30, 38, {6, 0}},
      {"drumVariation",
       [](MidiOutput& o) { return o.NRPN_drumVariation(38, 5); },
       9,
       99,
       31,
       38,
       {6, 5}},
      {"drumVariation, real",
       [](MidiOutput& o) { return o.NRPN_drumVariation(38, 0.0); },
       9,
       99,
       31,
       38,
       {6, 64, 38, 0}},
      {"drumPan, real",
       [](MidiOutput& o) { return o.NRPN_drumPan(200, 1.0); },
       9,
       99,
       28,
       200 & 0x7F,
       {6, 127, 38, 127}},
  };
  for (const auto& c : cases) {
    MidiOutput out(0, 1);  // the only object: fresh tables
    EXPECT_EQ(c.send(out), 1) << c.what;
    const int status = 0xB0 | c.channel;
    Midi expected{status, c.selectMsb, c.msb, status, c.selectMsb - 1, c.lsb};
    // The data holds pairs, and each becomes a message with the same status: one pair for
    // integers, two for real values.
    for (size_t i = 0; i < c.data.size(); i += 2)
      expected.insert(expected.end(), {status, c.data[i], c.data[i + 1]});
    EXPECT_EQ(sent(), expected) << c.what;
  }
}

TEST_F(MidiOutputTest, APortTheDatabaseGainedLaterGetsItsOwnRow) {
  // The tables are built for the ports known at this moment; port 4 comes later.
  MidiOutput out(0, 1);
  out.pbRange(0, 2);
  // The device changes under the living object: five MIDI ports now.
  Sequencer_linux::close();
  VirtualSequencer::Config bigger;
  bigger.midiPorts = {"A", "B", "C", "D", "E"};
  // The order matters: the device is closed before its sequencer is replaced, and the database is
  // rebuilt before opening, so that port 4 is known when the next object asks for it.
  seq = std::make_unique<VirtualSequencer>(bigger);
  seq->install();
  Sequencer_linux::rebuildInfoDatabase();
  ASSERT_EQ(Sequencer_linux::open(), 1);
  MidiOutput late(4, 1);
  EXPECT_EQ(late.pbRange(0, 2), 1);
  // Both halves are sent, so the new row starts at the null parameter like the others.
  EXPECT_EQ(takeMidi(*seq, 4), (Midi{0xB0, 101, 0, 0xB0, 100, 0, 0xB0, 6, 2}));
  EXPECT_EQ(late.pbRange(0, 3), 1);
  EXPECT_EQ(takeMidi(*seq, 4), (Midi{0xB0, 6, 3}));
  EXPECT_EQ(out.pbRange(0, 4), 1);
  EXPECT_EQ(takeMidi(*seq, 0), (Midi{0xB0, 6, 4})) << "the rows of the first ports are kept";
}

}  // namespace

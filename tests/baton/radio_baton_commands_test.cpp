// What the baton is sent, byte for byte on the device's output, and the
// settings that go with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "BatonFixture.h"
#include "RadioBaton.h"

namespace tamblo::test {
namespace {

using Baton = RadioBaton;

// stoprunningstatus() sends exactly these three bytes. They also lead each expected command,
// because a status byte other than 0xA0 ends MIDI running status, so the 0xA0 that follows must be
// sent in full.
const Bytes breakStatus = {0xAF, 0, 0};

// Builds the six bytes of one command by appending to a copy of breakStatus, so the constant keeps
// its three bytes. For example, command(0x0E, 3) gives AF 00 00 A0 0E 03.
Bytes command(int code, int value) {
  Bytes bytes = breakStatus;
  bytes.insert(bytes.end(),
               {0xA0, static_cast<unsigned char>(code), static_cast<unsigned char>(value)});
  return bytes;
}

// The left side is taken by value, so adding to reportingOff or another constant leaves that
// constant alone. Sums chain from left to right: three commands of six bytes give 18.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Must stay below breakStatus: namespace constants in one source file are initialized in order of
// definition, and command() copies breakStatus while this line is being initialized.
const Bytes reportingOn = command(0x11, 0x7F);
const Bytes reportingOff = command(0x11, 0);

// One row of the table: the state before, the call, and what must be seen afterwards. The bytes
// are the whole output of the call, so one byte too many fails as surely as one too few.
struct CommandCase {
  const char* name;
  int reportingBefore;
  std::function<int(Baton&)> operation;  // returns the operation's result, or -2 for none
  Bytes bytes;
  // -2 cannot be mistaken for the 0 or 1 that the rows with a real return value expect.
  int result;
  int reportingAfter;
};

class Commands : public BatonFixture, public ::testing::WithParamInterface<CommandCase> {};

// The status is read three ways after the call, by the field and by both getters, so a getter that
// drifts away from the field is caught too.
TEST_P(Commands, SendExactBytes) {
  const CommandCase& c = GetParam();
  // Set through the field because positionReportingOn() and positionReportingOff() send bytes
  // themselves, and those would show up in sent().
  baton->positionReporting = c.reportingBefore;
  EXPECT_EQ(c.operation(*baton), c.result);
  EXPECT_EQ(sent(), c.bytes);
  EXPECT_EQ(baton->positionReporting, c.reportingAfter);
  EXPECT_EQ(baton->getReportStatus(), c.reportingAfter);
  EXPECT_EQ(baton->getPositionReporting(), c.reportingAfter);
}

// Adapts a void operation without arguments to the table's int result. Operations that take an
// argument, such as setReportStatus(5), need a lambda of their own that ends in return -2.
int none(void (Baton::*op)(), Baton& b) {
  (b.*op)();
  return -2;
}

// The rows show that positionReportingOn() and positionReportingOff() return the status from
// before the call and send their command even when nothing changes: onFromOn expects 1 and still
// reportingOn. setReportStatus() takes any nonzero value as on, so 5 and -1 both leave the status
// at 1. popReportingStatus() sends only when the status really changes, which is why pushThenPop
// expects no bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, Commands,
    ::testing::Values(
        CommandCase{"stoprunningstatus", 0, [](Baton& b) { return none(&Baton::stoprunningstatus, b); },
                    breakStatus, -2, 0},
        CommandCase{"onFromOff", 0, [](Baton& b) { return b.positionReportingOn(); }, reportingOn, 0, 1},
        CommandCase{"onFromOn", 1, [](Baton& b) { return b.positionReportingOn(); }, reportingOn, 1, 1},
        CommandCase{"offFromOn", 1, [](Baton& b) { return b.positionReportingOff(); }, reportingOff, 1, 0},
        CommandCase{"offFromOff", 0, [](Baton& b) { return b.positionReportingOff(); }, reportingOff, 0, 0},
        CommandCase{"toggleOn", 0, [](Baton& b) { return none(&Baton::togglePositionReporting, b); },
                    reportingOn, -2, 1},
        CommandCase{"toggleOff", 1, [](Baton& b) { return none(&Baton::togglePositionReporting, b); },
                    reportingOff, -2, 0},
        CommandCase{"setReportStatus0", 1, [](Baton& b) { b.setReportStatus(0); return -2; },
                    reportingOff, -2, 0},
        CommandCase{"setReportStatus5", 1, [](Baton& b) { b.setReportStatus(5); return -2; },
                    reportingOn, -2, 1},
        CommandCase{"setReportStatusNegative", 0, [](Baton& b) { b.setReportStatus(-1); return -2; },
                    reportingOn, -2, 1},
        CommandCase{"setStickLevels", 0, [](Baton& b) { return none(&Baton::setStickLevels, b); },
                    command(0x0E, 3), -2, 0},
        CommandCase{"centerStick1", 0, [](Baton& b) { return none(&Baton::centerStick1, b); },
                    command(0x0E, 4), -2, 0},
        CommandCase{"centerStick2", 1, [](Baton& b) { return none(&Baton::centerStick2, b); },
                    command(0x0E, 5), -2, 1},
        CommandCase{"increaseZ", 0, [](Baton& b) { return none(&Baton::increaseZSensitivity, b); },
                    command(0x0E, 6), -2, 0},
        CommandCase{"decreaseZ", 0, [](Baton& b) { return none(&Baton::decreaseZSensitivity, b); },
                    command(0x0E, 7), -2, 0},
        CommandCase{"increaseXY", 0, [](Baton& b) { return none(&Baton::increaseXYSensitivity, b); },
                    command(0x0E, 8), -2, 0},
        CommandCase{"decreaseXY", 0, [](Baton& b) { return none(&Baton::decreaseXYSensitivity, b); },
                    command(0x0E, 9), -2, 0},
        CommandCase{"sendMessage1", 0, [](Baton& b) { b.sendMessage(1); return -2; },
                    command(0x0E, 1), -2, 0},
        CommandCase{"sendMessage127", 0, [](Baton& b) { b.sendMessage(127); return -2; },
                    command(0x0E, 127), -2, 0},
        CommandCase{"requestCalibration", 0, [](Baton& b) { return none(&Baton::requestCalibration, b); },
                    command(0x10, 0), -2, 0},
        CommandCase{"pushThenPop", 1, [](Baton& b) { b.pushReportingStatus(); b.popReportingStatus(); return -2; },
                    Bytes{}, -2, 1},
        CommandCase{"popRestoresOn", 1,
                    [](Baton& b) { b.pushReportingStatus(); b.positionReportingOff(); b.popReportingStatus(); return -2; },
                    reportingOff + reportingOn, -2, 1},
        CommandCase{"popRestoresOff", 0,
                    [](Baton& b) { b.pushReportingStatus(); b.positionReportingOn(); b.popReportingStatus(); return -2; },
                    reportingOn + reportingOff, -2, 0},
        CommandCase{"secondPushOverwrites", 1,
                    [](Baton& b) {
                      b.pushReportingStatus();
                      b.positionReportingOff();
                      // Saves 0, the status after the switch-off, in place of the 1 saved first.
                      // Were this push ignored, the pop would go back to 1 and add reportingOn to
                      // the output.
                      b.pushReportingStatus();
                      // The saved status and the current one are both 0 here, so nothing is sent
                      // and reportingOff from the second step remains the only output.
                      b.popReportingStatus();
                      return -2;
                    },
                    reportingOff, -2, 0},
        CommandCase{"settingsSendNothing", 0,
                    [](Baton& b) {
                      // Switched on here and toggled back on the next line, so getError() ends at
                      // 0, which is the result this row expects instead of -2.
                      b.setError(1);
                      b.toggleError();
                      b.setXaxisDirection(-1);
                      b.toggleYAxisDirection();
                      b.setZaxisDirection(0);
                      b.checkCalibration();
                      return b.getError();
                    },
                    Bytes{}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

class BatonCommands : public BatonFixture {};

// One call asks for all 16 buf entries, index 0 to 15, and each request carries its own three
// breaking bytes: 16 times 6 makes 96.
TEST_F(BatonCommands, RequestBufDataBreaksRunningStatusBeforeEachRequest) {
  baton->requestBufData();
  Bytes expected;
  for (int i = 0; i < 16; ++i) expected = expected + command(0x0F, i);
  // Kept in a variable because sent() hands out only what was sent since the last call; a second
  // call in the next check would find nothing.
  const Bytes bytes = sent();
  EXPECT_EQ(bytes.size(), 96u);
  EXPECT_EQ(bytes, expected);
}

// Message 0 gives the same bytes as testBaton(): reporting off, the query, then the status from
// before. The loop covers both starting states, and the field must come back to its old value in
// each.
TEST_F(BatonCommands, SendMessageZeroTestsTheBaton) {
  for (int reporting : {0, 1}) {
    baton->positionReporting = reporting;
    baton->sendMessage(0);
    // The parentheses are needed because ?: binds more loosely than +. With reporting 0 the
    // expected output is off, query, off, since the last command is sent even if it changes
    // nothing.
    EXPECT_EQ(sent(), reportingOff + command(0x0E, 0) + (reporting ? reportingOn : reportingOff));
    EXPECT_EQ(baton->positionReporting, reporting);
  }
}

// Both waiting messages miss the answer by one byte, so a search that compared only the status, or
// only the first data byte, would wrongly return 1. Both must still be in the queue afterwards.
TEST_F(BatonCommands, TestBatonWithoutAnAnswer) {
  baton->insert(MidiMessage(0xA0, 14, 1, 5));  // not the answer: the second byte differs
  baton->insert(MidiMessage(0xB0, 14, 0, 5));  // nor another status
  EXPECT_EQ(baton->testBaton(), 0);
  // The closing reportingOff is sent although the status was 0 all along, unlike
  // popReportingStatus(), which stays silent when there is nothing to change.
  EXPECT_EQ(sent(), reportingOff + command(0x0E, 0) + reportingOff);
  EXPECT_EQ(baton->getCount(), 2);
}

// The answer is found wherever it waits, and nothing is taken out.
TEST_F(BatonCommands, TestBatonFindsTheAnswerAnywhereAndLeavesTheInput) {
  // Puts the answer at the oldest place, the newest and those between, so a search that leaves out
  // either end fails.
  for (int place = 0; place < 5; ++place) {
    SCOPED_TRACE(place);
    // The time stamp i numbers the messages, so the extraction below can tell that their order is
    // unchanged.
    for (int i = 0; i < 5; ++i) {
      baton->insert(i == place ? MidiMessage(0xA0, 14, 0, i) : MidiMessage(0xA0, 8, i, i));
    }
    // Reporting is on for places 1 and 3 and off for 0, 2 and 4, which also exercises both ways of
    // restoring the status.
    baton->positionReporting = place % 2;
    EXPECT_EQ(baton->testBaton(), 1);
    EXPECT_EQ(sent(), reportingOff + command(0x0E, 0) + (place % 2 ? reportingOn : reportingOff));
    // Stops the test if a message was taken, since the loop below extracts exactly five. That loop
    // also leaves the queue empty for the next place.
    ASSERT_EQ(baton->getCount(), 5);
    for (int i = 0; i < 5; ++i) {
      const MidiMessage m = baton->extract();
      EXPECT_EQ(m.time, static_cast<unsigned>(i));
      EXPECT_EQ(m.getP1(), i == place ? 14 : 8);
    }
  }
}

TEST_F(BatonCommands, TestBatonSeesAnAnswerFromTheDevice) {
  const unsigned char noise[3] = {0xA0, 8, 3};
  const unsigned char answer[3] = {0xA0, 14, 0};
  ASSERT_TRUE(device().inject(0, noise, 3));
  ASSERT_TRUE(device().inject(0, answer, 3));
  ASSERT_TRUE(device().inject(0, noise, 3));
  // The messages arrive through the reader thread, so all three must be waiting before testBaton()
  // searches the queue.
  waitForInput(3);
  EXPECT_EQ(baton->testBaton(), 1);
  EXPECT_EQ(baton->getCount(), 3);
  // The answer then passes through the interpreter unnoticed.
  logHooks();
  baton->processIncomingMessages();
  EXPECT_EQ(baton->getCount(), 0);
  // The two noise messages are x parts of stick 1, and an x part alone already stores its time.
  // Without y and z no position is completed, so no hook runs.
  EXPECT_EQ(baton->p1timeHistory.getCount(), 2);
  EXPECT_TRUE(HookLog::calls().empty());
}

TEST_F(BatonCommands, TestBatonLooksOnlyAtWhatTheQueueStillHolds) {
  // More messages than the queue holds: the oldest are overwritten and the
  // count runs past the capacity.
  baton->setBufferSize(8);
  // After 20 inserts into a queue of 8 only the last eight messages, times 12 to 19, are still
  // held. A search that trusted the running count would go past them.
  for (int i = 0; i < 20; ++i) baton->insert(MidiMessage(0xA0, 8, i, i));
  EXPECT_EQ(baton->testBaton(), 0);
  baton->insert(MidiMessage(0xA0, 14, 0, 99));
  EXPECT_EQ(baton->testBaton(), 1);
  baton->setBufferSize(1024);
}

// Runs the same steps for x, y and z through member pointers, so a setter or toggle wired to
// another axis shows up: each axis must still be at 1 when its turn comes.
TEST_F(BatonCommands, AxisDirections) {
  struct Axis {
    void (Baton::*set)(int);
    int (Baton::*toggle)();
    int (Baton::*get)() const;
    int Baton::*member;
  };
  for (const Axis& axis : {Axis{&Baton::setXaxisDirection, &Baton::toggleXAxisDirection,
                                &Baton::getXaxisDirection, &Baton::xaxisDirection},
                           Axis{&Baton::setYaxisDirection, &Baton::toggleYAxisDirection,
                                &Baton::getYaxisDirection, &Baton::yaxisDirection},
                           Axis{&Baton::setZaxisDirection, &Baton::toggleZAxisDirection,
                                &Baton::getZaxisDirection, &Baton::zaxisDirection}}) {
    Baton& b = *baton;
    EXPECT_EQ((b.*axis.get)(), 1);
    // Zero counts as negative here: 0, -1 and -100 all store -1. A positive value such as 7 stores
    // 1, so the field holds nothing but 1 or -1.
    for (int d : {0, -1, -100}) {
      (b.*axis.set)(d);
      EXPECT_EQ((b.*axis.get)(), -1) << d;
    }
    // The toggle returns the new direction, not the old one: from -1 it gives 1, and the next call
    // gives -1.
    EXPECT_EQ((b.*axis.toggle)(), 1);
    EXPECT_EQ(b.*axis.member, 1);
    EXPECT_EQ((b.*axis.toggle)(), -1);
    (b.*axis.set)(7);
    EXPECT_EQ((b.*axis.get)(), 1);
  }
  EXPECT_TRUE(sent().empty());
}

TEST_F(BatonCommands, ErrorReportingSwitch) {
  EXPECT_EQ(baton->getError(), 0);
  // Any nonzero value is stored as 1, so toggling it gives 0 and then 1 again, never 42.
  baton->setError(42);
  EXPECT_EQ(baton->getError(), 1);
  baton->toggleError();
  EXPECT_EQ(baton->errorReporting, 0);
  baton->toggleError();
  EXPECT_EQ(baton->getError(), 1);
  baton->setError(0);
  EXPECT_EQ(baton->getError(), 0);
}

// A row edits a calibration that starts out valid, so only the entries it touches can decide the
// verdict. checkCalibration() and sendCalibration() must both return that verdict.
struct CalibrationCase {
  const char* name;
  std::function<void(std::int16_t*)> change;
  int valid;
};

class CalibrationRule : public BatonFixture,
                        public ::testing::WithParamInterface<CalibrationCase> {};

TEST_P(CalibrationRule, DecidesWhatIsSent) {
  const std::vector<int> values = validCalibration();
  std::copy(values.begin(), values.end(), baton->calib);
  GetParam().change(baton->calib);
  EXPECT_EQ(baton->checkCalibration(), GetParam().valid);
  EXPECT_EQ(baton->sendCalibration(), GetParam().valid);
  const Bytes bytes = sent();
  if (GetParam().valid) {
    // The expected messages are built from calib itself, because the row may have changed it since
    // values was copied in.
    EXPECT_EQ(bytes,
              flatten(calibrationMessages(std::vector<int>(baton->calib, baton->calib + 22))));
  } else {
    EXPECT_TRUE(bytes.empty());
  }
}

// Together the rows fix the rule: entries 10 to 20 must rise strictly and may not pass 2047, while
// 0 to 9 and 21 may hold anything. In "falling", entry 14 becomes 100 after the 200 in entry 13.
// Entry 10 has no lower limit of its own, so -32768 is valid.
INSTANTIATE_TEST_SUITE_P(
    Table, CalibrationRule,
    ::testing::Values(CalibrationCase{"valid", [](std::int16_t*) {}, 1},
                      CalibrationCase{"equalAtTen", [](std::int16_t* c) { c[11] = c[10]; }, 0},
                      CalibrationCase{"equalAtTwenty", [](std::int16_t* c) { c[19] = c[20]; }, 0},
                      CalibrationCase{"falling", [](std::int16_t* c) { c[14] = 100; }, 0},
                      CalibrationCase{"above2047",
                                      [](std::int16_t* c) {
                                        // These six values still rise, from 333 in entry 14
                                        // through 2048 to 2053, so only the upper limit can reject
                                        // the row.
                                        c[15] = 2048;
                                        c[16] = 2049;
                                        c[17] = 2050;
                                        c[18] = 2051;
                                        c[19] = 2052;
                                        c[20] = 2053;
                                      },
                                      0},
                      CalibrationCase{"lastAbove2047", [](std::int16_t* c) { c[20] = 2048; }, 0},
                      CalibrationCase{"tenIsFree", [](std::int16_t* c) { c[10] = -32768; }, 1},
                      CalibrationCase{"signedComparison",
                                      [](std::int16_t* c) {
                                        // -300, -200, -1, then 200 in entry 13 rise as signed
                                        // numbers. Read as unsigned 16-bit values, -1 would be
                                        // 65535 and the row would fail.
                                        c[10] = -300;
                                        c[11] = -200;
                                        c[12] = -1;
                                      },
                                      1},
                      CalibrationCase{"tenAboveEleven", [](std::int16_t* c) { c[10] = 5000; }, 0},
                      CalibrationCase{"othersAreFree",
                                      [](std::int16_t* c) {
                                        // Falls from -1 to -9001, an order that entries 10 to 20
                                        // would not be allowed to have.
                                        for (int i = 0; i < 10; ++i)
                                          c[i] = static_cast<std::int16_t>(-1 - 1000 * i);
                                        c[21] = 32767;
                                      },
                                      1},
                      CalibrationCase{"allZero", [](std::int16_t* c) { std::fill(c, c + 22, 0); },
                                      0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatonCommands, SendCalibrationSendsEachIndexByNibbles) {
  const std::vector<int> values = validCalibration();
  std::copy(values.begin(), values.end(), baton->calib);
  // Entries 0 and 1 lie outside the checked range, so these values leave the calibration valid.
  // 0x1234 goes out as nibbles 1, 2, 3, 4, highest first, under the statuses 0xA1 to 0xA4.
  baton->calib[0] = 0x1234;
  baton->calib[1] = -2;  // 0xFFFE
  ASSERT_EQ(baton->sendCalibration(), 1);
  const Bytes bytes = sent();
  // 22 entries of four messages make 88 messages of three bytes, 264 bytes in all. The size must
  // be right before the fixed ranges below are read.
  ASSERT_EQ(bytes.size(), 88u * 3);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 24),
            (Bytes{0xA1, 0, 1,   0xA2, 0, 2,   0xA3, 0, 3,   0xA4, 0, 4,
                   0xA1, 1, 0xF, 0xA2, 1, 0xF, 0xA3, 1, 0xF, 0xA4, 1, 0xE}));
  // Steps by message. At i = 12, the fifth message, (12 / 3) % 4 is 0, so the status is 0xA1
  // again, and 12 / 12 gives index 1.
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    EXPECT_EQ(bytes[i], 0xA1 + (i / 3) % 4);
    EXPECT_EQ(bytes[i + 1], i / 12);
    EXPECT_LE(bytes[i + 2], 0xF);
  }
}

// What sendCalibration sends, interpreted, gives the same values back.
TEST_F(BatonCommands, CalibrationSentIsTheCalibrationReceived) {
  const std::vector<int> values = validCalibration();
  std::copy(values.begin(), values.end(), baton->calib);
  ASSERT_EQ(baton->sendCalibration(), 1);
  const Bytes bytes = sent();
  // A second baton whose calib starts at zero, so a match at the end can come only from the
  // interpreted messages.
  RadioBaton other;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    other.interpretCommand(MidiMessage(bytes[i], bytes[i + 1], bytes[i + 2], 0));
  }
  EXPECT_TRUE(std::equal(std::begin(other.calib), std::end(other.calib), std::begin(baton->calib)));
}

}  // namespace
}  // namespace tamblo::test

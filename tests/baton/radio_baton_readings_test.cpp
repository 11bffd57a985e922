// The interpreter of the baton's reports: the scaled readings and their
// histories, calibration and buf nibbles, the sequence check, other status
// bytes, and whole sessions through the device's input.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "BatonFixture.h"
#include "ChildProcess.h"
#include "RadioBaton.h"
#include "TempDir.h"

namespace tamblo::test {
namespace {

using Baton = RadioBaton;

// Adds nothing to the fixture but the name the tests are grouped under. Each test starts with a
// new baton and an empty hook log. Most tests pass reports straight to the interpreter with
// interpret(); the last two send bytes through the device and the reader thread.
class BatonInterpreter : public BatonFixture {};

// The 42 readings: each stem's three forms read the stem's own value and,
// for the change, its own history.
struct Reading {
  const char* stem;
  // Pointers to members, so one row works on whichever baton object the test binds it to.
  unsigned short Baton::*value;
  CircularBuffer<unsigned char> Baton::*history;
  int (Baton::*scaled)(int, int);
  // Takes no previous value as an argument: it finds that in entry 1 of the stem's history.
  int (Baton::*change)(int, int);
  double (Baton::*real)(double, double);
};

// Pastes the suffixes onto the stem: x1p yields x1p, x1pHistory, x1ps, x1pc and x1psf. The
// initializers are positional, so their order must stay that of the fields of Reading.
#define TAMBLO_TEST_READING(stem)                                                                  \
  Reading {                                                                                        \
#stem, &Baton::stem, &Baton::stem##History, &Baton::stem##s, &Baton::stem##c, &Baton::stem##sf \
  }

// Fourteen stems with three forms each give the 42 readings. w1t and w2t have histories too but no
// row here.
const Reading readings[] = {
    TAMBLO_TEST_READING(x1p), TAMBLO_TEST_READING(y1p), TAMBLO_TEST_READING(z1p),
    TAMBLO_TEST_READING(x2p), TAMBLO_TEST_READING(y2p), TAMBLO_TEST_READING(z2p),
    TAMBLO_TEST_READING(d1p), TAMBLO_TEST_READING(d2p), TAMBLO_TEST_READING(d3p),
    TAMBLO_TEST_READING(d4p), TAMBLO_TEST_READING(x1t), TAMBLO_TEST_READING(y1t),
    TAMBLO_TEST_READING(x2t), TAMBLO_TEST_READING(y2t)};
#undef TAMBLO_TEST_READING

TEST_F(BatonInterpreter, EveryReadingFollowsItsOwnValueAndHistory) {
  // Distinct values and previous entries for every stem.
  int n = 0;
  // The 2n goes in first and the 100 second, so entry 0 is 100 and entry 1 is 2n. A change that
  // took the current value from the history instead of the field would use 100 and fail. For n = 3
  // the value is 29 and the previous entry 6.
  for (const Reading& r : readings) {
    baton.get()->*r.value = static_cast<unsigned short>(5 + 8 * n);
    (baton.get()->*r.history).insert(static_cast<unsigned char>(2 * n));
    (baton.get()->*r.history).insert(static_cast<unsigned char>(100));
    ++n;
  }
  n = 0;
  for (const Reading& r : readings) {
    SCOPED_TRACE(r.stem);
    const int value = 5 + 8 * n;
    const int previous = 2 * n;
    Baton& b = *baton;
    EXPECT_EQ((b.*r.scaled)(0, 127), b.scale(value, 0, 127));
    EXPECT_EQ((b.*r.scaled)(-50, 50), b.scale(value, -50, 50));
    // Both ends are scaled first and then subtracted; scaling the difference would wrongly add the
    // lower bound of a range such as 10 to 20.
    EXPECT_EQ((b.*r.change)(0, 127), b.scale(value, 0, 127) - b.scale(previous, 0, 127));
    EXPECT_EQ((b.*r.change)(10, 20), b.scale(value, 10, 20) - b.scale(previous, 10, 20));
    // Computed here without fscale, so that an error in fscale cannot hide on both sides of the
    // comparison.
    EXPECT_DOUBLE_EQ((b.*r.real)(0.0, 1.0), value / 127.0);
    EXPECT_DOUBLE_EQ((b.*r.real)(-2.0, 2.0), b.fscale(value, -2.0, 2.0));
    ++n;
  }
}

TEST_F(BatonInterpreter, RealDialReadingsReachBothEnds) {
  // First parameters 4 to 7 select dials 1 to 4, and the second is the position: 127 must give
  // exactly the upper bound and 0 exactly the lower.
  interpret({{0xA0, 4, 0, 1}, {0xA0, 5, 64, 1}, {0xA0, 6, 32, 1}, {0xA0, 7, 127, 1}});
  EXPECT_DOUBLE_EQ(baton->d4psf(0.0, 1.0), 1.0);
  EXPECT_DOUBLE_EQ(baton->d1psf(0.0, 1.0), 0.0);
  EXPECT_DOUBLE_EQ(baton->d2psf(0.0, 1.0), 64 / 127.0);
  EXPECT_DOUBLE_EQ(baton->d3psf(0.0, 1.0), 32 / 127.0);
  EXPECT_EQ(baton->d4ps(0, 10), 10);
  EXPECT_EQ(baton->d1ps(0, 10), 0);
}

TEST_F(BatonInterpreter, ChangeComparesWithThePreviousReport) {
  // A position takes three reports, x, y and z. Two full rounds are needed so that entry 1 of the
  // history holds the 20 of the first one.
  interpret({{0xA0, 8, 20, 1}, {0xA0, 9, 0, 1}, {0xA0, 10, 0, 1}});
  interpret({{0xA0, 8, 100, 2}, {0xA0, 9, 0, 2}, {0xA0, 10, 0, 2}});
  EXPECT_EQ(baton->x1pc(0, 127), 100 - 20);
  EXPECT_EQ(baton->y1pc(0, 127), 0);
  // Inside a dial hook, the change compares with the entry before the previous.
  logHooks();
  int inHook = 0;
  // The hook runs after d1p is set but before the value enters the history. At the third report
  // d1p is 90 and the history holds 50, 10, so entry 1 is 10. Once the report is done, 90 has been
  // inserted and entry 1 is 50. Each call overwrites inHook, which leaves the result of the last.
  HookLog::probe() = [&](const std::string&) { inHook = baton->d1pc(0, 127); };
  interpret({{0xA0, 4, 10, 1}, {0xA0, 4, 50, 1}, {0xA0, 4, 90, 1}});
  EXPECT_EQ(inHook, 90 - 10);
  EXPECT_EQ(baton->d1pc(0, 127), 90 - 50);
}

TEST_F(BatonInterpreter, ChangeWithAOnePlaceHistoryEndsTheProcess) {
  // With one place, entry 0 is the highest index, while the change needs entry 1.
  baton->setStateSize(1);
  expectFatalOnStderr([&] { baton->x1pc(0, 127); }, "Error:   Invalid access: 1, maximum is 0");
}

TEST_F(BatonInterpreter, StateSizeResizesAndEmptiesEveryHistory) {
  // Fills some position, button and dial histories first, so that the zero counts below show they
  // were emptied.
  interpret({{0xA0, 8, 1, 1}, {0xA0, 9, 1, 1}, {0xA0, 10, 1, 1}, {0xA0, 3, 0, 1}, {0xA0, 4, 1, 1}});
  baton->setStateSize(3);
  Baton& b = *baton;
  for (CircularBuffer<long>* h :
       {&b.p1timeHistory, &b.p2timeHistory, &b.t1timeHistory, &b.t2timeHistory, &b.b1timeHistory,
        &b.b2timeHistory, &b.f1ontimeHistory, &b.f1offtimeHistory, &b.f2ontimeHistory,
        &b.f2offtimeHistory}) {
    EXPECT_EQ(h->getSize(), 3);
    EXPECT_EQ(h->getCount(), 0);
  }
  for (CircularBuffer<unsigned char>* h :
       {&b.x1pHistory, &b.y1pHistory, &b.z1pHistory, &b.x2pHistory, &b.y2pHistory, &b.z2pHistory,
        &b.d1pHistory, &b.d2pHistory, &b.d3pHistory, &b.d4pHistory, &b.x1tHistory, &b.y1tHistory,
        &b.w1tHistory, &b.x2tHistory, &b.y2tHistory, &b.w2tHistory}) {
    EXPECT_EQ(h->getSize(), 3);
    EXPECT_EQ(h->getCount(), 0);
  }
  // Five values go into three places: 0 and 1 are pushed out, leaving 4, 3, 2 from the newest to
  // the oldest.
  for (int i = 0; i < 5; ++i) interpret({{0xA0, 4, i, i}});
  EXPECT_EQ(baton->d1pHistory[0], 4);
  EXPECT_EQ(baton->d1pHistory[2], 2);
}

TEST_F(BatonInterpreter, StateSizeBelowOneEndsTheProcess) {
  expectFatalOnStderr([&] { baton->setStateSize(0); }, "Error: state size too small: 0");
  expectFatalOnStderr([&] { baton->setStateSize(-7); }, "Error: state size too small: -7");
}

TEST_F(BatonInterpreter, CalibrationNibblesReplaceOnlyTheirOwnBits) {
  // Statuses 0xA1 to 0xA4 carry the nibbles from the highest to the lowest, and the first
  // parameter is the index.
  interpret({{0xA1, 10, 0x1}, {0xA2, 10, 0x2}, {0xA3, 10, 0x3}, {0xA4, 10, 0x4}});
  EXPECT_EQ(baton->calib[10], 0x1234);
  // Higher bits of the data byte are ignored; the other nibbles stay.
  interpret({{0xA3, 10, 0x7F}});
  EXPECT_EQ(baton->calib[10], 0x12F4);
  interpret({{0xA1, 0, 0xF}, {0xA2, 0, 0xF}, {0xA3, 0, 0xF}, {0xA4, 0, 0xF}});
  // The entries are signed 16-bit values, so four nibbles of 0xF read as -1.
  EXPECT_EQ(baton->calib[0], -1);
  interpret({{0xA1, 21, 0x8}});
  EXPECT_EQ(baton->calib[21], static_cast<std::int16_t>(0x8000));
}

TEST_F(BatonInterpreter, NibblesForIndexesOutsideTheTablesAreIgnored) {
  const std::int16_t before[22] = {};
  // 22 is the first index past the calibration table, as 16 is for buf below. 128 and 255 do not
  // fit a MIDI data byte and can be tried because interpret() bypasses the device.
  for (int index : {22, 23, 100, 127, 128, 255}) {
    interpret({{0xA1, index, 1}, {0xA2, index, 2}, {0xA3, index, 3}, {0xA4, index, 4}});
  }
  for (int index : {16, 17, 127, 200, 255}) {
    interpret({{0xA5, index, 1}, {0xA6, index, 2}, {0xA7, index, 3}, {0xA8, index, 4}});
    EXPECT_EQ(baton->getBuf(0), -1);
  }
  EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(baton->calib)));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(baton->bufValid[i], 0);
}

TEST_F(BatonInterpreter, BufEntryIsValidOnlyAfterItsLastNibble) {
  TempDir dir;
  baton->recordStateStart(dir.file("state").c_str());
  interpret({{0xA5, 5, 0xA}, {0xA6, 5, 0xB}, {0xA7, 5, 0xC}});
  EXPECT_EQ(baton->getBuf(5), -1);
  interpret({{0xA8, 5, 0xD}});
  EXPECT_EQ(baton->getBuf(5), 0xABCD);
  EXPECT_EQ(baton->bufValid[5], 1);
  // A new first nibble makes the entry incomplete again.
  interpret({{0xA5, 5, 0x1}});
  // The first nibble clears the valid mark but replaces just its own four bits, so 0xABCD becomes
  // 0x1BCD and getBuf withholds the mixed value.
  EXPECT_EQ(baton->getBuf(5), -1);
  EXPECT_EQ(baton->buf[5], 0x1BCD);
  // The last nibble alone completes an entry; the other bits are still zero, so the values
  // recorded are 2 and 3.
  interpret({{0xA8, 6, 0x2}, {0xA8, 15, 0x3}});
  baton->recordStateStop();
  const std::string lines = readFile(dir.file("state"));
  // Labelled by index (5 is e4, a5 follows), timed by the output timer.
  EXPECT_EQ(lines.substr(0, 10), "0\te4\t" + std::to_string(0xABCD));
  EXPECT_NE(lines.find("\ta5\t2\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("\tc2\t3\n"), std::string::npos) << lines;
}

TEST_F(BatonInterpreter, BufIndexOutsideTheTableIsReported) {
  for (int index : {-1, 16, 1000}) {
    testing::internal::CaptureStderr();
    // An incomplete entry also yields -1, so the message is checked as well.
    EXPECT_EQ(baton->getBuf(index), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Invalid array index for buf: " + std::to_string(index) + "\n");
  }
}

TEST_F(BatonInterpreter, UnrecognizedReportIsPrintedOnlyWhenAsked) {
  testing::internal::CaptureStderr();
  interpret({{0xA0, 0, 5}, {0xA0, 19, 1}, {0xA0, 127, 2}});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  baton->setError(1);
  testing::internal::CaptureStderr();
  // The final report, 14, is missing from the expected text: it counts as recognized.
  interpret({{0xA0, 0, 5}, {0xA0, 19, 1}, {0xA0, 127, 127}, {0xA0, 14, 0}});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Baton command not recognized: 0xa0, param1 = 0, param2 = 5\n"
            "Baton command not recognized: 0xa0, param1 = 19, param2 = 1\n"
            "Baton command not recognized: 0xa0, param1 = 127, param2 = 127\n");
}

TEST_F(BatonInterpreter, SequenceCheckCountsGaps) {
  interpret({{0xAA, 0, 1}, {0xAA, 0, 2}, {0xAB, 0, 3}});
  // Number 0 sets seqValue but is neither counted nor taken as a gap, and seqLast keeps 3.
  interpret({{0xAA, 0, 0}});
  EXPECT_EQ(baton->seqValue, 0);
  EXPECT_EQ(baton->seqLast, 3);
  EXPECT_EQ(baton->seqCount, 3);
  EXPECT_EQ(baton->seqErrors, 0);
  // 5 does not follow 3, which is one error; checking goes on from 5.
  interpret({{0xAA, 9, 5}});
  EXPECT_EQ(baton->seqErrors, 1);
  EXPECT_EQ(baton->seqLast, 5);
  EXPECT_EQ(baton->seqCount, 4);
  EXPECT_EQ(baton->seqValue, 5);
  // 6 follows 5, but the repeated 6 is a second error. Both are counted.
  interpret({{0xAB, 0, 6}, {0xAA, 0, 6}});
  EXPECT_EQ(baton->seqErrors, 2);
  EXPECT_EQ(baton->seqCount, 6);
}

TEST_F(BatonInterpreter, OtherStatusBytesChangeNothing) {
  logHooks();
  // With printing on, the empty output shows that these statuses do not even reach the
  // unrecognized-report message.
  baton->setError(1);
  testing::internal::CaptureStderr();
  for (int status :
       {0x00, 0x40, 0x80, 0x90, 0x9F, 0xA9, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xF0, 0xFF}) {
    // These parameters have a meaning under 0xA0 or are valid table indexes, so a status mistaken
    // for a known one would leave a trace.
    for (int p1 : {0, 1, 3, 8, 10, 21}) interpret({{status, p1, 1, 9}});
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(HookLog::calls().empty());
  EXPECT_EQ(baton->p1timeHistory.getCount(), 0);
  // The OR is zero only if all three entries are.
  EXPECT_EQ(baton->calib[0] | baton->calib[21] | baton->buf[0], 0);
  EXPECT_EQ(baton->seqCount, 0);
  EXPECT_EQ(baton->t1new, 0);
}

TEST_F(BatonInterpreter, TheQueryAnswerIsIgnored) {
  logHooks();
  // Without this the silence would prove nothing, since unrecognized reports are not printed by
  // default.
  baton->setError(1);
  testing::internal::CaptureStderr();
  interpret({{0xA0, 14, 0}, {0xA0, 14, 9}});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(HookLog::calls().empty());
}

TEST_F(BatonInterpreter, AssemblyStepsCanBeCalledDirectly) {
  logHooks();
  // The start call supplies the time, and the data calls fill places 0 to 2. Places 3 and -1 are
  // ignored without disturbing the assembly, and the hook runs after place 2.
  baton->s2ps(77);
  baton->s2pd(0, 1);
  baton->s2pd(3, 9);
  baton->s2pd(-1, 9);
  baton->s2pd(1, 2);
  baton->s2pd(2, 3);
  baton->s1ts(88);
  // A trigger's place 2 arrives first, so here it is place 1 that completes the assembly and runs
  // the hook.
  baton->s1td(2, 50);
  baton->s1td(7, 1);
  baton->s1td(0, 5);
  baton->s1td(1, 6);
  EXPECT_EQ(HookLog::calls(), (std::vector<std::string>{"position2", "trigger1"}));
  EXPECT_EQ(baton->p2timeHistory[0], 77);
  EXPECT_EQ(baton->t1timeHistory[0], 88);
  EXPECT_EQ(baton->w1tHistory[0], 50);
}

// The same session through the device's input and the reader thread.
TEST_F(BatonInterpreter, ScriptedBatonThroughTheDeviceInput) {
  logHooks();
  TempDir dir;
  baton->recordStateStart(dir.file("state").c_str());
  Script script = {{0xA0, 8, 10}, {0xA0, 9, 20},  {0xA0, 10, 30},  // stick 1 position
                   {0xA0, 2, 99}, {0xA0, 17, 40}, {0xA0, 18, 50},  // stick 2 trigger
                   {0xA0, 3, 0},  {0xA0, 3, 2},   {0xA0, 6, 66},   // b1, f1 on, dial 3
                   {0xA5, 2, 1},  {0xA6, 2, 2},   {0xA7, 2, 3},   {0xA8, 2, 4},
                   {0xAA, 0, 1},  {0xAA, 0, 3},   {0xA0, 14, 0}};
  // Sends all 16 reports and waits for the reader thread to queue them before interpreting, so no
  // hook can run early.
  deliver(script);
  baton->recordStateStop();
  EXPECT_EQ(baton->getCount(), 0);
  EXPECT_EQ(HookLog::calls(),
            (std::vector<std::string>{"position1", "trigger2", "b1", "f1on", "d3"}));
  EXPECT_EQ(baton->x1pHistory[0], 10);
  EXPECT_EQ(baton->z1p, 30);
  EXPECT_EQ(baton->w2tHistory[0], 99);
  EXPECT_EQ(baton->y2t, 50);
  EXPECT_EQ(baton->d3p, 66);
  EXPECT_EQ(baton->getBuf(2), 0x1234);
  // The numbers 1 and 3 make two counted reports with one gap.
  EXPECT_EQ(baton->seqErrors, 1);
  EXPECT_EQ(baton->seqCount, 2);
  EXPECT_EQ(baton->getWhack2Time(), baton->t2timeHistory[0]);
  // Labels and values in order, offsets from the input's time stamps.
  const std::string lines = readFile(dir.file("state"));
  // Everything up to the first tab is dropped, because the offsets depend on when the input was
  // stamped. 4660 is 0x1234 in decimal; the trigger line ends with 99 although that report came
  // first.
  std::vector<std::string> labels;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);)
    labels.push_back(line.substr(line.find('\t') + 1));
  EXPECT_EQ(labels, (std::vector<std::string>{"p1\t10\t20\t30", "t2\t40\t50\t99", "b1", "f1\t1",
                                              "d3\t66", "a2\t4660"}));
  EXPECT_EQ(lines.substr(0, 2), "0\t");
}

// The baton may leave out repeated status bytes (running status).
TEST_F(BatonInterpreter, ReportsUnderRunningStatusThroughTheDeviceInput) {
  logHooks();
  // One status byte followed by six pairs of data bytes, hence the six messages awaited below.
  // deliver() cannot be used, as it repeats the status in every message.
  const unsigned char bytes[] = {0xA0, 8, 10, 9, 20, 10, 30, 1, 70, 15, 40, 16, 50};
  ASSERT_TRUE(device().inject(0, bytes, sizeof bytes));
  waitForInput(6);
  ASSERT_EQ(baton->getCount(), 6);
  baton->processIncomingMessages();
  EXPECT_EQ(HookLog::calls(), (std::vector<std::string>{"position1", "trigger1"}));
  EXPECT_EQ(baton->z1pHistory[0], 30);
  EXPECT_EQ(baton->w1tHistory[0], 70);
  EXPECT_EQ(baton->y1tHistory[0], 50);
}

}  // namespace
}  // namespace tamblo::test

// The interpreter of the baton's reports: assembly of positions and
// triggers, buttons, switches and dials, axis directions and the hooks.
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

class BatonInterpreter : public BatonFixture {};

TEST_F(BatonInterpreter, StartsWithDefinedStateAndSendsNothing) {
  const Baton& b = *baton;
  // Each hook starts as the same do-nothing function rather than null, so a fresh baton has
  // something to call for these events.
  for (void (*hook)() :
       {b.trigger1Behavior, b.trigger2Behavior, b.position1Behavior, b.position2Behavior,
        b.b1Behavior, b.b2Behavior, b.f1offBehavior, b.f1onBehavior, b.f2offBehavior,
        b.f2onBehavior, b.d1Behavior, b.d2Behavior, b.d3Behavior, b.d4Behavior}) {
    EXPECT_EQ(hook, &RadioBatonEmptyBehavior);
  }
  for (long value : {b.p1time, b.p2time, b.t1time, b.t2time, b.b1time, b.b2time, b.f1ontime,
                     b.f1offtime, b.f2ontime, b.f2offtime}) {
    EXPECT_EQ(value, 0);
  }
  for (int value : {b.x1p, b.y1p, b.z1p, b.x2p, b.y2p, b.z2p, b.d1p, b.d2p, b.d3p, b.d4p, b.x1t,
                    b.y1t, b.w1t, b.x2t, b.y2t, b.w2t}) {
    EXPECT_EQ(value, 0);
  }
  for (int value :
       {b.t1new, b.t2new, b.x1tnew, b.y1tnew, b.x2tnew, b.y2tnew, b.seqLast, b.seqValue,
        b.seqErrors, b.seqCount, b.t1parts, b.t2parts, b.p1parts, b.p2parts, b.writeCalibPending,
        b.positionReporting, b.errorReporting, b.recordingState, b.savedReportStatus}) {
    EXPECT_EQ(value, 0);
  }
  for (int i = 0; i < 22; ++i) EXPECT_EQ(b.calib[i], 0);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(b.buf[i], 0);
    EXPECT_EQ(b.bufValid[i], 0);
  }
  EXPECT_EQ(b.recordStartTime, -1);
  EXPECT_EQ(b.calibFileName, "calib.def");
  EXPECT_FALSE(b.stateFile.is_open());
  EXPECT_EQ(b.xaxisDirection, 1);
  EXPECT_EQ(b.yaxisDirection, 1);
  EXPECT_EQ(b.zaxisDirection, 1);
  // getSize is the capacity and getCount the entries held, so a fresh history reports 100 and 0.
  EXPECT_EQ(baton->x1pHistory.getSize(), 100);
  EXPECT_EQ(baton->f2offtimeHistory.getSize(), 100);
  EXPECT_EQ(baton->p1timeHistory.getCount(), 0);
  EXPECT_TRUE(sent().empty());

  RadioBaton second;
  EXPECT_EQ(second.w2tHistory.getSize(), 100);
  EXPECT_EQ(second.recordStartTime, -1);
  EXPECT_TRUE(sent().empty());
}

// Position parts of stick 1 by their first data byte: 8 x, 9 y, 10 z.
struct Assembly {
  const char* name;
  std::vector<int> parts;
  int completions;
  int firstParts;  // entries the time history receives
};

class PositionAssembly : public BatonFixture, public ::testing::WithParamInterface<Assembly> {};

// Plays the same order of parts for both sticks in turn on one baton, so the second round also
// runs with the first stick's state left over. The call log is emptied between rounds; the
// histories need no emptying, since each stick has its own.
TEST_P(PositionAssembly, CompletesOnlyInOrder) {
  const Assembly& a = GetParam();
  logHooks();
  for (int stick = 0; stick < 2; ++stick) {
    HookLog::calls().clear();
    Script script;
    // Stick 2 uses the next three report numbers: 8, 9 and 10 become 11, 12 and 13.
    for (int part : a.parts) script.push_back({0xA0, part + 3 * stick, 64, 1000});
    interpret(script);
    const std::vector<std::string> expected(a.completions, stick == 0 ? "position1" : "position2");
    EXPECT_EQ(HookLog::calls(), expected) << "stick " << stick + 1;
    // Values reach their histories when z completes the set, but the time is stored as soon as x
    // arrives. For x, x, y, z that gives one value entry and two time entries, so equal indexes in
    // the two histories need not belong to one position.
    EXPECT_EQ((stick == 0 ? baton->x1pHistory : baton->x2pHistory).getCount(), a.completions);
    EXPECT_EQ((stick == 0 ? baton->z1pHistory : baton->z2pHistory).getCount(), a.completions);
    EXPECT_EQ((stick == 0 ? baton->p1timeHistory : baton->p2timeHistory).getCount(), a.firstParts);
  }
}

// A new x restarts the assembly, so xyxyz completes. A repeated y spoils it: in xyyz the final z
// no longer completes anything. After a completion a further z does not count as another one,
// while a whole new set does.
INSTANTIATE_TEST_SUITE_P(Orders, PositionAssembly,
                         ::testing::Values(Assembly{"xyz", {8, 9, 10}, 1, 1},
                                           Assembly{"xzy", {8, 10, 9}, 0, 1},
                                           Assembly{"xyyz", {8, 9, 9, 10}, 0, 1},
                                           Assembly{"yz", {9, 10}, 0, 0},
                                           Assembly{"xxyz", {8, 8, 9, 10}, 1, 2},
                                           Assembly{"xyxyz", {8, 9, 8, 9, 10}, 1, 2},
                                           Assembly{"xyzz", {8, 9, 10, 10}, 1, 1},
                                           Assembly{"twice", {8, 9, 10, 8, 9, 10}, 2, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Trigger parts of stick 1: 1 the trigger (strength), 15 x, 16 y.
class TriggerAssembly : public BatonFixture, public ::testing::WithParamInterface<Assembly> {};

TEST_P(TriggerAssembly, CompletesOnlyInOrder) {
  const Assembly& a = GetParam();
  logHooks();
  for (int stick = 0; stick < 2; ++stick) {
    HookLog::calls().clear();
    Script script;
    // Trigger reports are neighbours, 1 for stick 1 and 2 for stick 2, whereas the coordinates
    // come in pairs, 15 and 16 then 17 and 18; hence the two formulas.
    for (int part : a.parts)
      script.push_back({0xA0, part == 1 ? 1 + stick : part + 2 * stick, 64, 7});
    interpret(script);
    const std::vector<std::string> expected(a.completions, stick == 0 ? "trigger1" : "trigger2");
    EXPECT_EQ(HookLog::calls(), expected) << "stick " << stick + 1;
    // Unlike a position's time, a trigger's time enters its history at completion, so time and
    // strength entries keep the same count.
    EXPECT_EQ((stick == 0 ? baton->t1timeHistory : baton->t2timeHistory).getCount(), a.completions);
    EXPECT_EQ((stick == 0 ? baton->w1tHistory : baton->w2tHistory).getCount(), a.completions);
    // The flag follows the trigger report itself, not the completed set: tyx does not call the
    // hook yet leaves the flag at 1, and xy leaves it at 0.
    EXPECT_EQ(stick == 0 ? baton->t1new : baton->t2new, a.firstParts > 0 ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, TriggerAssembly,
                         ::testing::Values(Assembly{"txy", {1, 15, 16}, 1, 1},
                                           Assembly{"tyx", {1, 16, 15}, 0, 1},
                                           Assembly{"txxy", {1, 15, 15, 16}, 0, 1},
                                           Assembly{"xy", {15, 16}, 0, 0},
                                           Assembly{"ttxy", {1, 1, 15, 16}, 1, 2},
                                           Assembly{"twice", {1, 15, 16, 1, 15, 16}, 2, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatonInterpreter, PositionReportStoresTimeAtXAndValuesAtCompletion) {
  interpret({{0xA0, 8, 10, 500}, {0xA0, 9, 20, 501}});
  EXPECT_EQ(baton->p1time, 500);
  EXPECT_EQ(baton->p1timeHistory[0], 500);
  EXPECT_EQ(baton->x1p, 10);
  EXPECT_EQ(baton->y1p, 20);
  EXPECT_EQ(baton->x1pHistory.getCount(), 0);
  interpret({{0xA0, 10, 30, 502}});
  EXPECT_EQ(baton->z1p, 30);
  // p1parts keeps 21 after the completion instead of returning to zero; from this state a further
  // z must not complete the position again.
  EXPECT_EQ(baton->p1parts, 21);
  EXPECT_EQ(baton->x1pHistory[0], 10);
  EXPECT_EQ(baton->y1pHistory[0], 20);
  EXPECT_EQ(baton->z1pHistory[0], 30);
  EXPECT_EQ(baton->p1time, 500);
  EXPECT_EQ(baton->x2pHistory.getCount(), 0);

  interpret({{0xA0, 11, 1, 600}, {0xA0, 12, 2, 601}, {0xA0, 13, 3, 602}});
  EXPECT_EQ(baton->p2time, 600);
  EXPECT_EQ(baton->x2pHistory[0], 1);
  EXPECT_EQ(baton->y2pHistory[0], 2);
  EXPECT_EQ(baton->z2pHistory[0], 3);
  EXPECT_EQ(baton->p1timeHistory.getCount(), 1);
}

TEST_F(BatonInterpreter, TriggerKeepsItsOwnTimeAndStrength) {
  // The three times differ so that they can be told apart: the trigger's 123456 must survive the
  // later 123460 and 123470.
  interpret({{0xA0, 1, 90, 123456}, {0xA0, 15, 40, 123460}, {0xA0, 16, 50, 123470}});
  EXPECT_EQ(baton->t1time, 123456);
  EXPECT_EQ(baton->w1t, 90);
  EXPECT_EQ(baton->x1t, 40);
  EXPECT_EQ(baton->y1t, 50);
  EXPECT_EQ(baton->t1timeHistory[0], 123456);
  EXPECT_EQ(baton->w1tHistory[0], 90);
  EXPECT_EQ(baton->x1tHistory[0], 40);
  EXPECT_EQ(baton->y1tHistory[0], 50);
  EXPECT_EQ(baton->getWhack1Time(), 123456);
  EXPECT_EQ(baton->t1new, 1);
  EXPECT_EQ(baton->x1tnew, 1);
  EXPECT_EQ(baton->y1tnew, 1);
  EXPECT_EQ(baton->x2tnew, 0);

  interpret({{0xA0, 2, 11, 200000}, {0xA0, 17, 12, 200001}, {0xA0, 18, 13, 200002}});
  EXPECT_EQ(baton->getWhack2Time(), 200000);
  EXPECT_EQ(baton->t2timeHistory[0], 200000);
  EXPECT_EQ(baton->w2t, 11);
  EXPECT_EQ(baton->x2tHistory[0], 12);
  EXPECT_EQ(baton->y2tHistory[0], 13);
  EXPECT_EQ(baton->x2tnew + baton->y2tnew + baton->t2new, 3);
}

TEST_F(BatonInterpreter, FlagsStaySetUntilTheApplicationClearsThem) {
  interpret({{0xA0, 1, 90, 1}});
  // Clearing the flag by hand shows what sets it: the x report that follows raises x1tnew but not
  // t1new, which returns to 1 with the next trigger report.
  baton->t1new = 0;
  interpret({{0xA0, 15, 4, 2}});
  EXPECT_EQ(baton->t1new, 0);
  EXPECT_EQ(baton->x1tnew, 1);
  interpret({{0xA0, 16, 4, 3}, {0xA0, 1, 5, 4}});
  EXPECT_EQ(baton->t1new, 1);
}

struct Flip {
  const char* name;
  int report;  // first data byte
  unsigned short Baton::*value;
  void (Baton::*setDirection)(int);
};

class AxisFlip : public BatonFixture, public ::testing::WithParamInterface<Flip> {};

TEST_P(AxisFlip, NegativeDirectionStoresTheComplement) {
  const Flip& f = GetParam();
  for (int direction : {1, -1}) {
    (baton.get()->*f.setDirection)(direction);
    // A single report is enough, because the field is written on arrival without waiting for a
    // complete set. Reversed, the four values give 127, 126, 63 and 0, so both ends of the range
    // swap.
    for (int data : {0, 1, 64, 127}) {
      interpret({{0xA0, f.report, data, 10}});
      EXPECT_EQ(baton.get()->*f.value, direction == -1 ? 127 - data : data)
          << "direction " << direction << " data " << data;
    }
  }
}

// One setter serves an axis for both sticks and for positions and triggers alike:
// setXaxisDirection governs x1p, x2p, x1t and x2t. There is no z row for triggers, whose set
// consists of strength, x and y.
INSTANTIATE_TEST_SUITE_P(Axes, AxisFlip,
                         ::testing::Values(Flip{"x1p", 8, &Baton::x1p, &Baton::setXaxisDirection},
                                           Flip{"y1p", 9, &Baton::y1p, &Baton::setYaxisDirection},
                                           Flip{"z1p", 10, &Baton::z1p, &Baton::setZaxisDirection},
                                           Flip{"x2p", 11, &Baton::x2p, &Baton::setXaxisDirection},
                                           Flip{"y2p", 12, &Baton::y2p, &Baton::setYaxisDirection},
                                           Flip{"z2p", 13, &Baton::z2p, &Baton::setZaxisDirection},
                                           Flip{"x1t", 15, &Baton::x1t, &Baton::setXaxisDirection},
                                           Flip{"y1t", 16, &Baton::y1t, &Baton::setYaxisDirection},
                                           Flip{"x2t", 17, &Baton::x2t, &Baton::setXaxisDirection},
                                           Flip{"y2t", 18, &Baton::y2t, &Baton::setYaxisDirection}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatonInterpreter, StrengthsAndDialsAreNeverFlipped) {
  // All three axes are reversed first, so a value that passed through a flip would show as its
  // complement, for instance 27 instead of 100.
  baton->setXaxisDirection(-1);
  baton->setYaxisDirection(-1);
  baton->setZaxisDirection(-1);
  interpret({{0xA0, 1, 100, 1}, {0xA0, 2, 101, 1}, {0xA0, 4, 3, 1}, {0xA0, 7, 120, 1}});
  EXPECT_EQ(baton->w1t, 100);
  EXPECT_EQ(baton->w2t, 101);
  EXPECT_EQ(baton->d1p, 3);
  EXPECT_EQ(baton->d4p, 120);
}

TEST_F(BatonInterpreter, HighBitOfADataByteCannotPushAValueOutOfRange) {
  baton->setXaxisDirection(-1);
  // The top bit is dropped: 0xC0 becomes 0x40, and on the reversed x axis 127 - 64 = 63. Unmasked,
  // 127 - 192 would be -65, which an unsigned short field holds as a huge number.
  interpret({{0xA0, 8, 0xC0, 1},
             {0xA0, 9, 0xFF, 1},
             {0xA0, 10, 0x85, 1},
             {0xA0, 5, 0x90, 1},
             {0xA0, 1, 0xFF, 1}});
  EXPECT_EQ(baton->x1p, 127 - 0x40);
  EXPECT_EQ(baton->y1p, 0x7F);
  EXPECT_EQ(baton->z1p, 0x05);
  EXPECT_EQ(baton->d2p, 0x10);
  EXPECT_EQ(baton->w1t, 0x7F);
  EXPECT_EQ(baton->x1pHistory[0], 127 - 0x40);
}

// An application may hand interpretCommand any byte: the report and the
// switch event are chosen by the low seven bits, as on the device's input.
TEST_F(BatonInterpreter, ReportAndSwitchAreChosenByTheLowSevenBits) {
  logHooks();
  baton->setError(1);
  testing::internal::CaptureStderr();
  // The masked numbers are 4, then 3 with event 0, 3 with event 2, then 1, 15 and 16 as one full
  // trigger, and last 127, which names no report and gives the message. The message prints the
  // masked 127, not 255.
  interpret({{0xA0, 0x84, 20, 1},
             {0xA0, 0x83, 0x80, 2},
             {0xA0, 3, 0x82, 3},
             {0xA0, 0x81, 90, 4},
             {0xA0, 0x8F, 10, 4},
             {0xA0, 0x90, 11, 4},
             {0xA0, 0xFF, 1, 5}});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Baton command not recognized: 0xa0, param1 = 127, param2 = 1\n");
  EXPECT_EQ(baton->d1p, 20);
  EXPECT_EQ(baton->b1time, 2);
  EXPECT_EQ(baton->f1ontime, 3);
  EXPECT_EQ(baton->w1t, 90);
  EXPECT_EQ(baton->x1t, 10);
  EXPECT_EQ(baton->y1t, 11);
  EXPECT_EQ(HookLog::calls(), (std::vector<std::string>{"d1", "b1", "f1on", "trigger1"}));
}

// Buttons and switches: the second data byte picks the event.
struct SwitchCase {
  const char* name;
  int p2;
  long Baton::*time;
  CircularBuffer<long> Baton::*history;
  const char* hook;
  const char* line;   // recorded line after the offset
  int historyInHook;  // entries the history holds while the hook runs
};

class SwitchEvents : public BatonFixture, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchEvents, StoreTimeRecordAndCallTheHook) {
  const SwitchCase& c = GetParam();
  TempDir dir;
  logHooks();
  // Starts at -1 so that a hook that did not run cannot pass for one that saw an empty history.
  int inHook = -1;
  HookLog::probe() = [&](const std::string&) { inHook = (baton.get()->*c.history).getCount(); };
  baton->recordStateStart(dir.file("state").c_str());
  interpret({{0xA0, 3, c.p2, 5000}});
  baton->recordStateStop();
  EXPECT_EQ(baton.get()->*c.time, 5000);
  ASSERT_EQ((baton.get()->*c.history).getCount(), 1);
  EXPECT_EQ((baton.get()->*c.history)[0], 5000);
  EXPECT_EQ(HookLog::calls(), std::vector<std::string>{c.hook});
  EXPECT_EQ(inHook, c.historyInHook);
  // Offsets count from the first recorded event, so the event at 5000 is written with offset 0.
  EXPECT_EQ(readFile(dir.file("state")), std::string("0\t") + c.line + "\n");
}

// The second data bytes 0 to 5 cover the known events. For b2 the hook runs before the history
// receives the time, for the other five after it, and the last column pins that order.
INSTANTIATE_TEST_SUITE_P(
    Events, SwitchEvents,
    ::testing::Values(
        SwitchCase{"b1", 0, &Baton::b1time, &Baton::b1timeHistory, "b1", "b1", 1},
        SwitchCase{"b2", 1, &Baton::b2time, &Baton::b2timeHistory, "b2", "b2", 0},
        SwitchCase{"f1on", 2, &Baton::f1ontime, &Baton::f1ontimeHistory, "f1on", "f1\t1", 1},
        SwitchCase{"f1off", 3, &Baton::f1offtime, &Baton::f1offtimeHistory, "f1off", "f1\t0", 1},
        SwitchCase{"f2on", 4, &Baton::f2ontime, &Baton::f2ontimeHistory, "f2on", "f2\t1", 1},
        SwitchCase{"f2off", 5, &Baton::f2offtime, &Baton::f2offtimeHistory, "f2off", "f2\t0", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatonInterpreter, SwitchOnIsRecordedWithItsOwnTime) {
  TempDir dir;
  baton->recordStateStart(dir.file("state").c_str());
  // The off event comes first and sets the origin at 4000; the on event is then written at 5000 -
  // 4000 = 1000. Taking the off time for both would give 0 in the second line.
  interpret({{0xA0, 3, 5, 4000}, {0xA0, 3, 4, 5000}});
  baton->recordStateStop();
  EXPECT_EQ(baton->f2ontime, 5000);
  EXPECT_EQ(baton->f2offtime, 4000);
  EXPECT_EQ(readFile(dir.file("state")), "0\tf2\t0\n1000\tf2\t1\n");
}

TEST_F(BatonInterpreter, UnknownSwitchEventsAreIgnoredSilently) {
  logHooks();
  baton->setError(1);
  testing::internal::CaptureStderr();
  // 6 is the first number past the known events, and 255 is 127 after masking. Error reporting is
  // on, so the empty capture shows that these are passed over silently, unlike an unknown report
  // number.
  interpret({{0xA0, 3, 6, 1}, {0xA0, 3, 127, 1}, {0xA0, 3, 255, 1}});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(HookLog::calls().empty());
  EXPECT_EQ(baton->b1timeHistory.getCount() + baton->f2offtimeHistory.getCount(), 0);
}

TEST_F(BatonInterpreter, DialHookRunsBeforeItsHistoryHoldsTheValue) {
  logHooks();
  std::vector<int> seen;
  HookLog::probe() = [&](const std::string& name) {
    if (name == "d3") seen = {baton->d3p, baton->d3pHistory.getCount()};
  };
  interpret({{0xA0, 6, 77, 1}});
  // The hook sees the new value in d3p but an empty history, so a dial hook must take the current
  // value from the field and not from the history.
  EXPECT_EQ(seen, (std::vector<int>{77, 0}));
  EXPECT_EQ(baton->d3pHistory[0], 77);
  interpret({{0xA0, 4, 1, 1}, {0xA0, 5, 2, 1}, {0xA0, 7, 4, 1}});
  EXPECT_EQ(HookLog::calls(), (std::vector<std::string>{"d3", "d1", "d2", "d4"}));
  EXPECT_EQ(baton->d1p, 1);
  EXPECT_EQ(baton->d2p, 2);
  EXPECT_EQ(baton->d3p, 77);
  EXPECT_EQ(baton->d4p, 4);
}

TEST_F(BatonInterpreter, HooksRunOnCompletionAfterTheHistories) {
  logHooks();
  std::vector<int> seen;
  // Both hooks write to the same vector, so it is checked after each set. The data differ within a
  // set, 9 8 7 and then 9 8 6, so a mixed-up coordinate would show.
  HookLog::probe() = [&](const std::string& name) {
    if (name == "position2") seen = {baton->x2pHistory[0], baton->z2pHistory.getCount()};
    if (name == "trigger1") seen = {baton->y1tHistory[0], baton->t1timeHistory.getCount()};
  };
  interpret({{0xA0, 11, 9, 1}, {0xA0, 12, 8, 1}, {0xA0, 13, 7, 1}});
  EXPECT_EQ(seen, (std::vector<int>{9, 1}));
  interpret({{0xA0, 1, 9, 1}, {0xA0, 15, 8, 1}, {0xA0, 16, 6, 1}});
  EXPECT_EQ(seen, (std::vector<int>{6, 1}));
}

TEST_F(BatonInterpreter, ClearedHookIsSkipped) {
  // A null hook disables just the call; the event is still stored and the position still
  // completes.
  baton->b1Behavior = nullptr;
  baton->position1Behavior = nullptr;
  interpret({{0xA0, 3, 0, 1}, {0xA0, 8, 1, 1}, {0xA0, 9, 1, 1}, {0xA0, 10, 1, 1}});
  EXPECT_EQ(baton->b1timeHistory.getCount(), 1);
  EXPECT_EQ(baton->x1pHistory.getCount(), 1);
}

}  // namespace
}  // namespace tamblo::test

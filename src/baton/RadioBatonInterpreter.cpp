// The interpreter of the Radio Baton's reports: positions and triggers
// assembled from their three parts, buttons, switches, dials, the
// calibration and buf nibbles and the sequence check.
#include "RadioBaton.h"

#include <cstdint>
#include <sstream>

#include "Diagnostic.h"
#include "baton/BatonProtocol.h"
#include "baton/CalibrationFile.h"

using tamblo::detail::kBufCount;
using tamblo::detail::kBufFirst;
using tamblo::detail::kBufLast;
using tamblo::detail::kCalibrationCompleteIndex;
using tamblo::detail::kCalibrationCount;
using tamblo::detail::kCalibrationFirst;
using tamblo::detail::kCalibrationLast;
using tamblo::detail::kDataMask;
using tamblo::detail::kReportStatus;
using tamblo::detail::kSequenceStatus;
using tamblo::detail::kSequenceStatusToo;

namespace {

using Baton = RadioBaton;
using Behavior = void (*)();
using TimeHistory = CircularBuffer<long>;
using ValueHistory = CircularBuffer<unsigned char>;
using tamblo::Diagnostic;

// The first data byte of the 0xA0 reports.
enum Report {
  kTrigger1Report = 1,
  kTrigger2Report = 2,
  kSwitchReport = 3,
  // Just the ends of the run are named: dials 2 and 3 report as 5 and 6. The run must stay
  // unbroken, as interpretCommand subtracts its start to index kDials.
  kDial1Report = 4,
  kDial4Report = 7,
  // Each stick's reports run x, y, z, so 9 and 12 are the unnamed y reports, and interpretCommand
  // finds the axis as (report - 8) % 3.
  kStick1xReport = 8,
  kStick1zReport = 10,
  kStick2xReport = 11,
  kStick2zReport = 13,
  kQueryReport = 14,
  kTrigger1xReport = 15,
  kTrigger1yReport = 16,
  kTrigger2xReport = 17,
  kTrigger2yReport = 18
};

// Weights of a report's three parts (x, y, z of a position; the trigger
// itself, its x, its y): only first, second, third in this order sum to 21.
constexpr int kPartWeight[3] = {1, 4, 16};
// A position sums x 1, y 4 and z 16. Without y the sum at z is 17, with y twice 25, and neither
// completes. The functions below test the sum only when the 16 is added, so a 4 that comes late
// and brings 17 up to 21 completes nothing either.
constexpr int kReportComplete = 21;

// The members of one stick, so both sticks share one assembly.
struct Stick {
  long Baton::*positionTime;
  TimeHistory Baton::*positionTimeHistory;
  unsigned short Baton::*position[3];
  ValueHistory Baton::*positionHistory[3];
  int Baton::*positionParts;
  Behavior Baton::*positionBehavior;
  const char* positionLabel;

  long Baton::*triggerTime;
  TimeHistory Baton::*triggerTimeHistory;
  unsigned short Baton::*triggerX;
  unsigned short Baton::*triggerY;
  unsigned short Baton::*strength;
  ValueHistory Baton::*triggerXHistory;
  ValueHistory Baton::*triggerYHistory;
  ValueHistory Baton::*strengthHistory;
  // The functions below only ever set these three flags to 1, each as its part arrives, so a 1
  // does not mean that the trigger is complete.
  int Baton::*triggerNew;
  int Baton::*triggerXNew;
  int Baton::*triggerYNew;
  int Baton::*triggerParts;
  Behavior Baton::*triggerBehavior;
  const char* triggerLabel;
};

// The initializers go by position and must follow the field order of Stick. Many fields share a
// type, so swapping two of them, such as x1t and y1t, still compiles.
const Stick kStick1 = {&Baton::p1time,
                       &Baton::p1timeHistory,
                       {&Baton::x1p, &Baton::y1p, &Baton::z1p},
                       {&Baton::x1pHistory, &Baton::y1pHistory, &Baton::z1pHistory},
                       &Baton::p1parts,
                       &Baton::position1Behavior,
                       "p1",
                       &Baton::t1time,
                       &Baton::t1timeHistory,
                       &Baton::x1t,
                       &Baton::y1t,
                       &Baton::w1t,
                       &Baton::x1tHistory,
                       &Baton::y1tHistory,
                       &Baton::w1tHistory,
                       &Baton::t1new,
                       &Baton::x1tnew,
                       &Baton::y1tnew,
                       &Baton::t1parts,
                       &Baton::trigger1Behavior,
                       "t1"};

const Stick kStick2 = {&Baton::p2time,
                       &Baton::p2timeHistory,
                       {&Baton::x2p, &Baton::y2p, &Baton::z2p},
                       {&Baton::x2pHistory, &Baton::y2pHistory, &Baton::z2pHistory},
                       &Baton::p2parts,
                       &Baton::position2Behavior,
                       "p2",
                       &Baton::t2time,
                       &Baton::t2timeHistory,
                       &Baton::x2t,
                       &Baton::y2t,
                       &Baton::w2t,
                       &Baton::x2tHistory,
                       &Baton::y2tHistory,
                       &Baton::w2tHistory,
                       &Baton::t2new,
                       &Baton::x2tnew,
                       &Baton::y2tnew,
                       &Baton::t2parts,
                       &Baton::trigger2Behavior,
                       "t2"};

constexpr int Baton::*kAxisDirection[3] = {&Baton::xaxisDirection, &Baton::yaxisDirection,
                                           &Baton::zaxisDirection};

struct Dial {
  unsigned short Baton::*value;
  ValueHistory Baton::*history;
  Behavior Baton::*behavior;
  const char* label;
};

const Dial kDials[4] = {{&Baton::d1p, &Baton::d1pHistory, &Baton::d1Behavior, "d1"},
                        {&Baton::d2p, &Baton::d2pHistory, &Baton::d2Behavior, "d2"},
                        {&Baton::d3p, &Baton::d3pHistory, &Baton::d3Behavior, "d3"},
                        {&Baton::d4p, &Baton::d4pHistory, &Baton::d4Behavior, "d4"}};

// The buttons and kSwitches, by the second data byte of their report. The
// kSwitches record 1 for on and 0 for off; the b2 hook runs before its
// history holds the new time.
struct Switch {
  long Baton::*time;
  TimeHistory Baton::*history;
  Behavior Baton::*behavior;
  const char* label;
  int recordedValue;  // -1: none
  bool historyAfterHookQ;
};

// The on and off entries of a switch share a label; the record tells them apart by the value 1 or
// 0. An entry inserted in between would shift the numbers of those after it.
const Switch kSwitches[6] = {
    {&Baton::b1time, &Baton::b1timeHistory, &Baton::b1Behavior, "b1", -1, false},
    {&Baton::b2time, &Baton::b2timeHistory, &Baton::b2Behavior, "b2", -1, true},
    {&Baton::f1ontime, &Baton::f1ontimeHistory, &Baton::f1onBehavior, "f1", 1, false},
    {&Baton::f1offtime, &Baton::f1offtimeHistory, &Baton::f1offBehavior, "f1", 0, false},
    {&Baton::f2ontime, &Baton::f2ontimeHistory, &Baton::f2onBehavior, "f2", 1, false},
    {&Baton::f2offtime, &Baton::f2offtimeHistory, &Baton::f2offBehavior, "f2", 0, false}};

// Indexed by the first data byte of the buf nibbles. The labels do not simply count up: e4 stands
// at 5, so a5 is at 6.
constexpr const char* kBufLabels[kBufCount] = {"a0", "a1", "a2", "a3", "a4", "e4", "a5", "a6",
                                               "a7", "a8", "a9", "e1", "e2", "e3", "c1", "c2"};

// An application may have cleared a hook; that reads as doing nothing.
void call(Behavior behavior) {
  if (behavior != nullptr) behavior();
}

// A data byte keeps its seven bits, so a stray high bit cannot push a value
// out of the 0..127 that the histories hold.
int flip(int value, int direction) {
  // Only -1 mirrors; other directions pass the data through. For example, 0x8A masks to 10 and
  // mirrors to 127 - 10 = 117.
  const int data = value & kDataMask;
  return direction == -1 ? kDataMask - data : data;
}

// Places the low four bits of nibble at shift and keeps the other twelve.
std::uint16_t withNibble(std::uint16_t word, int shift, int nibble) {
  // With word 0x1234, shift 8 and nibble 0xF the mask is 0x0F00 and the result 0x1F34.
  const unsigned mask = 0xFu << shift;
  return static_cast<std::uint16_t>((word & ~mask) |
                                    ((static_cast<unsigned>(nibble) & 0xFu) << shift));
}

// Begins a position at its x part. The time enters its history now, not at completion, so a
// position whose y or z never arrives still leaves a time there.
void startPosition(Baton& baton, const Stick& stick, long time) {
  baton.*stick.positionTime = time;
  (baton.*stick.positionTimeHistory).insert(time);
  baton.*stick.positionParts = 0;
}

// The histories are filled before the hook, so the hook finds the new position in them.
// recordState reads the members after the hook, so a time or coordinate the hook changes is
// recorded as changed.
void completePosition(Baton& baton, const Stick& stick) {
  for (int axis = 0; axis < 3; ++axis) {
    (baton.*stick.positionHistory[axis])
        .insert(static_cast<unsigned char>(baton.*stick.position[axis]));
  }
  call(baton.*stick.positionBehavior);
  baton.recordState(baton.*stick.positionTime, stick.positionLabel, baton.*stick.position[0],
                    baton.*stick.position[1], baton.*stick.position[2]);
}

void storePosition(Baton& baton, const Stick& stick, int which, unsigned char value) {
  if (which < 0 || which > 2) return;
  baton.*stick.position[which] =
      static_cast<unsigned short>(flip(value, baton.*kAxisDirection[which]));
  int& parts = baton.*stick.positionParts;
  parts += kPartWeight[which];
  if (which == 2 && parts == kReportComplete) completePosition(baton, stick);
}

// Opens a trigger; clearing the sum drops one left unfinished. The time waits for completeTrigger
// to enter its history, so the four trigger histories grow together.
void startTrigger(Baton& baton, const Stick& stick, long time) {
  baton.*stick.triggerNew = 1;
  baton.*stick.triggerTime = time;
  baton.*stick.triggerParts = 0;
}

void completeTrigger(Baton& baton, const Stick& stick) {
  (baton.*stick.triggerTimeHistory).insert(baton.*stick.triggerTime);
  (baton.*stick.strengthHistory).insert(static_cast<unsigned char>(baton.*stick.strength));
  (baton.*stick.triggerXHistory).insert(static_cast<unsigned char>(baton.*stick.triggerX));
  (baton.*stick.triggerYHistory).insert(static_cast<unsigned char>(baton.*stick.triggerY));
  call(baton.*stick.triggerBehavior);
  baton.recordState(baton.*stick.triggerTime, stick.triggerLabel, baton.*stick.triggerX,
                    baton.*stick.triggerY, baton.*stick.strength);
}

// which: 0 x, 1 y, 2 strength. The strength is the trigger message's own
// part (the first), x the second and y the third.
void storeTrigger(Baton& baton, const Stick& stick, int which, unsigned char value) {
  int& parts = baton.*stick.triggerParts;
  switch (which) {
    case 0:
      baton.*stick.triggerX = static_cast<unsigned short>(flip(value, baton.xaxisDirection));
      baton.*stick.triggerXNew = 1;
      parts += kPartWeight[1];
      break;
    case 1:
      baton.*stick.triggerY = static_cast<unsigned short>(flip(value, baton.yaxisDirection));
      baton.*stick.triggerYNew = 1;
      parts += kPartWeight[2];
      // Tested only with y, so y must come last; strength and x give 5 in either order.
      if (parts == kReportComplete) completeTrigger(baton, stick);
      break;
    case 2:
      baton.*stick.strength = static_cast<unsigned short>(value & kDataMask);
      parts += kPartWeight[0];
      break;
    default:
      break;
  }
}

// Records the event before the hook, unlike sticks and dials, which record after it. While the b2
// hook runs, b2time is already the new time and the history does not hold it yet, so the hook can
// compare it with the time before.
void interpretSwitch(Baton& baton, int which, long time) {
  if (which < 0 || which >= static_cast<int>(sizeof kSwitches / sizeof kSwitches[0])) return;
  const Switch& item = kSwitches[which];
  baton.*item.time = time;
  if (!item.historyAfterHookQ) (baton.*item.history).insert(time);
  if (item.recordedValue < 0) {
    baton.recordState(time, item.label);
  } else {
    baton.recordState(time, item.label, item.recordedValue);
  }
  call(baton.*item.behavior);
  if (item.historyAfterHookQ) (baton.*item.history).insert(time);
}

void interpretDial(Baton& baton, const Dial& dial, int data, long time) {
  const int value = data & kDataMask;
  baton.*dial.value = static_cast<unsigned short>(value);
  // The hook sees the new value but a history without it. If it changes the member, the record
  // shows the change while the history still takes the value received.
  call(baton.*dial.behavior);
  baton.recordState(time, dial.label, baton.*dial.value);
  (baton.*dial.history).insert(static_cast<unsigned char>(value));
}

void reportUnrecognized(int status, int p1, int p2) {
  std::ostringstream hex;
  hex << std::hex << status;
  Diagnostic::warningParts(Diagnostic::Err, "Baton command not recognized: 0x", hex.str(),
                           ", param1 = ", p1, ", param2 = ", p2);
}

}  // namespace

// Takes messages until none are left, including any that arrive meanwhile. Hooks run inside this
// call, so a slow one holds up the messages behind it.
void RadioBaton::processIncomingMessages() {
  while (getCount() > 0) interpretCommand(extract());
}

void RadioBaton::interpretCommand(MidiMessage message) {
  const int status = message.getCommand();
  const int p1 = message.getP1();
  const int p2 = message.getP2();
  const long time = static_cast<long>(message.time);

  if (status == kReportStatus) {
    // Dispatched on seven bits, as the bytes of the device are, whatever an
    // application hands in.
    const int report = p1 & kDataMask;
    if (report == kTrigger1Report || report == kTrigger2Report) {
      const Stick& stick = report == kTrigger1Report ? kStick1 : kStick2;
      // The start must precede the store: it zeroes the sum to which the strength adds 1.
      startTrigger(*this, stick, time);
      storeTrigger(*this, stick, 2, static_cast<unsigned char>(p2));
    } else if (report == kSwitchReport) {
      interpretSwitch(*this, p2 & kDataMask, time);
    } else if (report >= kDial1Report && report <= kDial4Report) {
      interpretDial(*this, kDials[report - kDial1Report], p2, time);
    } else if (report >= kStick1xReport && report <= kStick2zReport) {
      const Stick& stick = report < kStick2xReport ? kStick1 : kStick2;
      // Report 12 gives stick 2 and (12 - 8) % 3 = 1, its y.
      const int which = (report - kStick1xReport) % 3;
      if (which == 0) startPosition(*this, stick, time);
      storePosition(*this, stick, which, static_cast<unsigned char>(p2));
    } else if (report == kQueryReport) {
      // The answer to testBaton, which looks for it in the input itself.
    } else if (report >= kTrigger1xReport && report <= kTrigger2yReport) {
      const Stick& stick = report < kTrigger2xReport ? kStick1 : kStick2;
      storeTrigger(*this, stick, (report - kTrigger1xReport) % 2, static_cast<unsigned char>(p2));
    } else if (errorReporting != 0) {
      reportUnrecognized(status, report, p2);
    }
  } else if (status >= kCalibrationFirst && status <= kCalibrationLast) {
    if (p1 >= tamblo::detail::kCalibrationCount) return;
    // The highest nibble comes first: 0xA1 shifts by 12, 0xA2 by 8, 0xA3 by 4 and 0xA4 by 0. The
    // value is built in place, so until 0xA4 it mixes old nibbles with new.
    const int shift = 12 - 4 * (status - kCalibrationFirst);
    calib[p1] =
        static_cast<std::int16_t>(withNibble(static_cast<std::uint16_t>(calib[p1]), shift, p2));
    // Index 21 is the last of the table, so its lowest nibble is taken as the end of the
    // calibration. The other values are not counted, so this relies on them having come before.
    if (status == kCalibrationLast && p1 == kCalibrationCompleteIndex && writeCalibPending != 0) {
      completeCalibration();
    }
  } else if (status >= kBufFirst && status <= kBufLast) {
    if (p1 >= kBufCount) return;
    // Zero from the first nibble to the last, so a reader can tell a word still being built.
    // Nibbles 1, 2, 3, 4 on 0xA5 to 0xA8 give 0x1234.
    if (status == kBufFirst) bufValid[p1] = 0;
    buf[p1] = withNibble(buf[p1], 12 - 4 * (status - kBufFirst), p2);
    if (status == kBufLast) {
      bufValid[p1] = 1;
      // Stamped with the timer's current time, not with the message's as the reports are.
      recordState(MidiOutput::timer.getTime(), kBufLabels[p1], buf[p1]);
    }
  } else if (status == kSequenceStatus || status == kSequenceStatusToo) {
    seqValue = p2;
    if (p2 != 0) {
      // A gap counts once, whatever its size: after 5, an 8 adds one error and becomes seqLast, so
      // 9 is in order again. Zero touches only seqValue.
      if (p2 != seqLast + 1) ++seqErrors;
      seqLast = p2;
      ++seqCount;
    }
  }
}

// Direct entries to the assembly that interpretCommand uses. Call the start first, then the data
// parts 0, 1, 2 for x, y, z.
void RadioBaton::s1ps(long time) { startPosition(*this, kStick1, time); }
void RadioBaton::s2ps(long time) { startPosition(*this, kStick2, time); }
void RadioBaton::s1pd(int which, unsigned char value) {
  storePosition(*this, kStick1, which, value);
}
void RadioBaton::s2pd(int which, unsigned char value) {
  storePosition(*this, kStick2, which, value);
}
void RadioBaton::s1ts(long time) { startTrigger(*this, kStick1, time); }
void RadioBaton::s2ts(long time) { startTrigger(*this, kStick2, time); }
// Here 2 is the strength, not a z. For a complete trigger call s1ts, then this with 2 and 0, and
// with 1 last.
void RadioBaton::s1td(int which, unsigned char value) {
  storeTrigger(*this, kStick1, which, value);
}
void RadioBaton::s2td(int which, unsigned char value) {
  storeTrigger(*this, kStick2, which, value);
}

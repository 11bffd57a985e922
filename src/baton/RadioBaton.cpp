#include "RadioBaton.h"

#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "Diagnostic.h"
#include "MidiInPort_linux.h"
#include "MidiOutPort_linux.h"
#include "MidiOutput.h"
#include "baton/CalibrationFile.h"
#include "foundation/DiagnosticHook.h"

void RadioBatonEmptyBehavior() {}

namespace {

using Baton = RadioBaton;
using Behavior = void (*)();
using TimeHistory = CircularBuffer<long>;
using ValueHistory = CircularBuffer<unsigned char>;
using tamblo::Diagnostic;

constexpr int defaultStateSize = 100;
constexpr const char* defaultCalibrationFile = "calib.def";
constexpr useconds_t answerWait = 20000;

// Status bytes. The baton reports on 0xA0; 0xA1..0xA4 carry calibration
// nibbles, 0xA5..0xA8 buf nibbles, 0xAA and 0xAB its sequence counter. Every
// command of ours on 0xA0 follows 0xAF, which breaks running status.
constexpr int reportStatus = 0xA0;
constexpr int calibrationFirst = 0xA1;
constexpr int calibrationLast = 0xA4;
constexpr int bufFirst = 0xA5;
constexpr int bufLast = 0xA8;
constexpr int sequenceStatus = 0xAA;
constexpr int sequenceStatusToo = 0xAB;
constexpr int breakStatus = 0xAF;

// The first data byte of the 0xA0 reports.
enum Report {
  trigger1Report = 1,
  trigger2Report = 2,
  switchReport = 3,
  dial1Report = 4,
  dial4Report = 7,
  stick1xReport = 8,
  stick1zReport = 10,
  stick2xReport = 11,
  stick2zReport = 13,
  queryReport = 14,
  trigger1xReport = 15,
  trigger1yReport = 16,
  trigger2xReport = 17,
  trigger2yReport = 18
};

// The first data byte of our 0xA0 commands.
constexpr int messageCommand = 0x0E;
constexpr int bufRequest = 0x0F;
constexpr int calibrationRequest = 0x10;
constexpr int reportingCommand = 0x11;
constexpr int reportingOnValue = 0x7F;
constexpr int queryCode = 0;
constexpr int stickLevelsCode = 3;

constexpr int bufCount = 16;
constexpr int calibrationCompleteIndex = 21;
constexpr int dataMask = 0x7F;

// Weights of a report's three parts (x, y, z of a position; the trigger
// itself, its x, its y): only first, second, third in this order sum to 21.
constexpr int partWeight[3] = {1, 4, 16};
constexpr int reportComplete = 21;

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
  int Baton::*triggerNew;
  int Baton::*triggerXNew;
  int Baton::*triggerYNew;
  int Baton::*triggerParts;
  Behavior Baton::*triggerBehavior;
  const char* triggerLabel;
};

const Stick stick1 = {&Baton::p1time,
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

const Stick stick2 = {&Baton::p2time,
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

constexpr int Baton::*axisDirection[3] = {&Baton::xaxisDirection, &Baton::yaxisDirection,
                                          &Baton::zaxisDirection};

struct Dial {
  unsigned short Baton::*value;
  ValueHistory Baton::*history;
  Behavior Baton::*behavior;
  const char* label;
};

const Dial dials[4] = {{&Baton::d1p, &Baton::d1pHistory, &Baton::d1Behavior, "d1"},
                       {&Baton::d2p, &Baton::d2pHistory, &Baton::d2Behavior, "d2"},
                       {&Baton::d3p, &Baton::d3pHistory, &Baton::d3Behavior, "d3"},
                       {&Baton::d4p, &Baton::d4pHistory, &Baton::d4Behavior, "d4"}};

// The buttons and switches, by the second data byte of their report. The
// switches record 1 for on and 0 for off; the b2 hook runs before its
// history holds the new time.
struct Switch {
  long Baton::*time;
  TimeHistory Baton::*history;
  Behavior Baton::*behavior;
  const char* label;
  int recordedValue;  // -1: none
  bool historyAfterHook;
};

const Switch switches[6] = {
    {&Baton::b1time, &Baton::b1timeHistory, &Baton::b1Behavior, "b1", -1, false},
    {&Baton::b2time, &Baton::b2timeHistory, &Baton::b2Behavior, "b2", -1, true},
    {&Baton::f1ontime, &Baton::f1ontimeHistory, &Baton::f1onBehavior, "f1", 1, false},
    {&Baton::f1offtime, &Baton::f1offtimeHistory, &Baton::f1offBehavior, "f1", 0, false},
    {&Baton::f2ontime, &Baton::f2ontimeHistory, &Baton::f2onBehavior, "f2", 1, false},
    {&Baton::f2offtime, &Baton::f2offtimeHistory, &Baton::f2offBehavior, "f2", 0, false}};

constexpr const char* bufLabels[bufCount] = {"a0", "a1", "a2", "a3", "a4", "e4", "a5", "a6",
                                             "a7", "a8", "a9", "e1", "e2", "e3", "c1", "c2"};

TimeHistory Baton::*const timeHistories[] = {&Baton::p1timeHistory,   &Baton::p2timeHistory,
                                             &Baton::t1timeHistory,   &Baton::t2timeHistory,
                                             &Baton::b1timeHistory,   &Baton::b2timeHistory,
                                             &Baton::f1ontimeHistory, &Baton::f1offtimeHistory,
                                             &Baton::f2ontimeHistory, &Baton::f2offtimeHistory};

ValueHistory Baton::*const valueHistories[] = {
    &Baton::x1pHistory, &Baton::y1pHistory, &Baton::z1pHistory, &Baton::x2pHistory,
    &Baton::y2pHistory, &Baton::z2pHistory, &Baton::d1pHistory, &Baton::d2pHistory,
    &Baton::d3pHistory, &Baton::d4pHistory, &Baton::x1tHistory, &Baton::y1tHistory,
    &Baton::w1tHistory, &Baton::x2tHistory, &Baton::y2tHistory, &Baton::w2tHistory};

static_assert(sizeof timeHistories / sizeof timeHistories[0] +
                      sizeof valueHistories / sizeof valueHistories[0] ==
                  26,
              "every history is sized");

// An application may have cleared a hook; that reads as doing nothing.
void call(Behavior behavior) {
  if (behavior != nullptr) behavior();
}

// A data byte keeps its seven bits, so a stray high bit cannot push a value
// out of the 0..127 that the histories hold.
int flip(int value, int direction) {
  const int data = value & dataMask;
  return direction == -1 ? dataMask - data : data;
}

// Places the low four bits of nibble at shift and keeps the other twelve.
std::uint16_t withNibble(std::uint16_t word, int shift, int nibble) {
  const unsigned mask = 0xFu << shift;
  return static_cast<std::uint16_t>((word & ~mask) |
                                    ((static_cast<unsigned>(nibble) & 0xFu) << shift));
}

void startPosition(Baton& baton, const Stick& stick, long time) {
  baton.*stick.positionTime = time;
  (baton.*stick.positionTimeHistory).insert(time);
  baton.*stick.positionParts = 0;
}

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
      static_cast<unsigned short>(flip(value, baton.*axisDirection[which]));
  int& parts = baton.*stick.positionParts;
  parts += partWeight[which];
  if (which == 2 && parts == reportComplete) completePosition(baton, stick);
}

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
      parts += partWeight[1];
      break;
    case 1:
      baton.*stick.triggerY = static_cast<unsigned short>(flip(value, baton.yaxisDirection));
      baton.*stick.triggerYNew = 1;
      parts += partWeight[2];
      if (parts == reportComplete) completeTrigger(baton, stick);
      break;
    case 2:
      baton.*stick.strength = static_cast<unsigned short>(value & dataMask);
      parts += partWeight[0];
      break;
    default:
      break;
  }
}

void interpretSwitch(Baton& baton, int which, long time) {
  if (which < 0 || which >= static_cast<int>(sizeof switches / sizeof switches[0])) return;
  const Switch& item = switches[which];
  baton.*item.time = time;
  if (!item.historyAfterHook) (baton.*item.history).insert(time);
  if (item.recordedValue < 0) {
    baton.recordState(time, item.label);
  } else {
    baton.recordState(time, item.label, item.recordedValue);
  }
  call(baton.*item.behavior);
  if (item.historyAfterHook) (baton.*item.history).insert(time);
}

void interpretDial(Baton& baton, const Dial& dial, int data, long time) {
  const int value = data & dataMask;
  baton.*dial.value = static_cast<unsigned short>(value);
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

// The library ends a process without destructors (a fatal message, the end
// of a performance); the lines not yet written out go to the file first.
void flushStateAtEnd(void* baton) { static_cast<Baton*>(baton)->stateFile.flush(); }

// Starts a line of the state recording; false while recording is off.
bool startLine(Baton& baton, long t, const char* label) {
  if (baton.recordingState == 0) return false;
  if (baton.recordStartTime == -1) baton.recordStartTime = t;
  baton.stateFile << t - baton.recordStartTime << '\t' << (label != nullptr ? label : "");
  return true;
}

}  // namespace

RadioBaton::RadioBaton() : MidiIO() { initializeState(); }

RadioBaton::RadioBaton(int outputPort, int inputPort) : MidiIO(outputPort, inputPort) {
  initializeState();
}

RadioBaton::~RadioBaton() {
  if (recordingState == 1) recordStateStop();
  tamblo::detail::removeEndFinish(this);
}

void RadioBaton::initializeState() {
  for (Behavior RadioBaton::*hook :
       {&RadioBaton::trigger1Behavior, &RadioBaton::trigger2Behavior,
        &RadioBaton::position1Behavior, &RadioBaton::position2Behavior, &RadioBaton::b1Behavior,
        &RadioBaton::b2Behavior, &RadioBaton::f1offBehavior, &RadioBaton::f1onBehavior,
        &RadioBaton::f2offBehavior, &RadioBaton::f2onBehavior, &RadioBaton::d1Behavior,
        &RadioBaton::d2Behavior, &RadioBaton::d3Behavior, &RadioBaton::d4Behavior}) {
    this->*hook = RadioBatonEmptyBehavior;
  }
  p1time = p2time = t1time = t2time = 0;
  x1p = y1p = z1p = x2p = y2p = z2p = 0;
  d1p = d2p = d3p = d4p = 0;
  x1t = y1t = w1t = x2t = y2t = w2t = 0;
  b1time = b2time = f1ontime = f1offtime = f2ontime = f2offtime = 0;
  std::fill(std::begin(calib), std::end(calib), 0);
  calibFileName = defaultCalibrationFile;
  writeCalibPending = 0;
  std::fill(std::begin(buf), std::end(buf), 0);
  std::fill(std::begin(bufValid), std::end(bufValid), 0);
  positionReporting = 0;
  errorReporting = 0;
  t1new = t2new = 0;
  seqLast = seqValue = seqErrors = seqCount = 0;
  x1tnew = y1tnew = x2tnew = y2tnew = 0;
  recordStartTime = -1;
  recordingState = 0;
  savedReportStatus = 0;
  t1parts = t2parts = p1parts = p2parts = 0;
  xaxisDirection = yaxisDirection = zaxisDirection = 1;
  setStateSize(defaultStateSize);
}

void RadioBaton::setStateSize(int size) {
  if (size < 1) {
    Diagnostic::fatalParts(Diagnostic::Err, "Error: state size too small: ", size);
  }
  for (TimeHistory RadioBaton::*history : timeHistories) (this->*history).setSize(size);
  for (ValueHistory RadioBaton::*history : valueHistories) (this->*history).setSize(size);
}

// ---------------------------------------------------------------------------
// Input

void RadioBaton::processIncomingMessages() {
  while (getCount() > 0) interpretCommand(extract());
}

void RadioBaton::interpretCommand(MidiMessage message) {
  const int status = message.getCommand();
  const int p1 = message.getP1();
  const int p2 = message.getP2();
  const long time = static_cast<long>(message.time);

  if (status == reportStatus) {
    // Dispatched on seven bits, as the bytes of the device are, whatever an
    // application hands in.
    const int report = p1 & dataMask;
    if (report == trigger1Report || report == trigger2Report) {
      const Stick& stick = report == trigger1Report ? stick1 : stick2;
      startTrigger(*this, stick, time);
      storeTrigger(*this, stick, 2, static_cast<unsigned char>(p2));
    } else if (report == switchReport) {
      interpretSwitch(*this, p2 & dataMask, time);
    } else if (report >= dial1Report && report <= dial4Report) {
      interpretDial(*this, dials[report - dial1Report], p2, time);
    } else if (report >= stick1xReport && report <= stick2zReport) {
      const Stick& stick = report < stick2xReport ? stick1 : stick2;
      const int which = (report - stick1xReport) % 3;
      if (which == 0) startPosition(*this, stick, time);
      storePosition(*this, stick, which, static_cast<unsigned char>(p2));
    } else if (report == queryReport) {
      // The answer to testBaton, which looks for it in the input itself.
    } else if (report >= trigger1xReport && report <= trigger2yReport) {
      const Stick& stick = report < trigger2xReport ? stick1 : stick2;
      storeTrigger(*this, stick, (report - trigger1xReport) % 2, static_cast<unsigned char>(p2));
    } else if (errorReporting != 0) {
      reportUnrecognized(status, report, p2);
    }
  } else if (status >= calibrationFirst && status <= calibrationLast) {
    if (p1 >= tamblo::detail::calibrationCount) return;
    const int shift = 12 - 4 * (status - calibrationFirst);
    calib[p1] =
        static_cast<std::int16_t>(withNibble(static_cast<std::uint16_t>(calib[p1]), shift, p2));
    if (status == calibrationLast && p1 == calibrationCompleteIndex && writeCalibPending != 0) {
      completeCalibration();
    }
  } else if (status >= bufFirst && status <= bufLast) {
    if (p1 >= bufCount) return;
    if (status == bufFirst) bufValid[p1] = 0;
    buf[p1] = withNibble(buf[p1], 12 - 4 * (status - bufFirst), p2);
    if (status == bufLast) {
      bufValid[p1] = 1;
      recordState(MidiOutput::timer.getTime(), bufLabels[p1], buf[p1]);
    }
  } else if (status == sequenceStatus || status == sequenceStatusToo) {
    seqValue = p2;
    if (p2 != 0) {
      if (p2 != seqLast + 1) ++seqErrors;
      seqLast = p2;
      ++seqCount;
    }
  }
}

void RadioBaton::s1ps(long time) { startPosition(*this, stick1, time); }
void RadioBaton::s2ps(long time) { startPosition(*this, stick2, time); }
void RadioBaton::s1pd(int which, unsigned char value) {
  storePosition(*this, stick1, which, value);
}
void RadioBaton::s2pd(int which, unsigned char value) {
  storePosition(*this, stick2, which, value);
}
void RadioBaton::s1ts(long time) { startTrigger(*this, stick1, time); }
void RadioBaton::s2ts(long time) { startTrigger(*this, stick2, time); }
void RadioBaton::s1td(int which, unsigned char value) { storeTrigger(*this, stick1, which, value); }
void RadioBaton::s2td(int which, unsigned char value) { storeTrigger(*this, stick2, which, value); }

// ---------------------------------------------------------------------------
// Readings: three accessors for every value that has a history.

#define TAMBLO_BATON_READINGS(X) \
  X(x1p) X(y1p) X(z1p) X(x2p) X(y2p) X(z2p) X(d1p) X(d2p) X(d3p) X(d4p) X(x1t) X(y1t) X(x2t) X(y2t)

#define TAMBLO_BATON_ACCESSORS(stem)                                          \
  int RadioBaton::stem##s(int min, int max) { return scale(stem, min, max); } \
  int RadioBaton::stem##c(int min, int max) {                                 \
    return scale(stem, min, max) - scale(stem##History[1], min, max);         \
  }                                                                           \
  double RadioBaton::stem##sf(double min, double max) { return fscale(stem, min, max); }

TAMBLO_BATON_READINGS(TAMBLO_BATON_ACCESSORS)

#undef TAMBLO_BATON_ACCESSORS
#undef TAMBLO_BATON_READINGS

long RadioBaton::getWhack1Time() const { return t1time; }
long RadioBaton::getWhack2Time() const { return t2time; }

int RadioBaton::getBuf(int index) {
  if (index < 0 || index >= bufCount) {
    Diagnostic::warningParts(Diagnostic::Err, "Invalid array index for buf: ", index);
    return -1;
  }
  return bufValid[index] == 1 ? buf[index] : -1;
}

// ---------------------------------------------------------------------------
// Commands

void RadioBaton::stoprunningstatus() { MidiOutPort_linux::rawsend(breakStatus, 0, 0); }

void RadioBaton::sendCommand(int code, int value) {
  stoprunningstatus();
  MidiOutPort_linux::rawsend(reportStatus, code, value);
}

void RadioBaton::onSequence() {
  sendCommand(reportingCommand, reportingOnValue);
  positionReporting = 1;
}

void RadioBaton::offSequence() {
  sendCommand(reportingCommand, 0);
  positionReporting = 0;
}

int RadioBaton::positionReportingOn() {
  const int before = positionReporting;
  onSequence();
  return before;
}

int RadioBaton::positionReportingOff() {
  const int before = positionReporting;
  offSequence();
  return before;
}

void RadioBaton::togglePositionReporting() {
  if (positionReporting != 0) {
    offSequence();
  } else {
    onSequence();
  }
}

void RadioBaton::setReportStatus(int state) {
  if (state == 0) {
    offSequence();
  } else {
    onSequence();
  }
}

int RadioBaton::getReportStatus() const { return positionReporting; }
int RadioBaton::getPositionReporting() const { return positionReporting; }

void RadioBaton::pushReportingStatus() { savedReportStatus = positionReporting; }

void RadioBaton::popReportingStatus() {
  if (savedReportStatus == positionReporting) return;
  togglePositionReporting();
}

void RadioBaton::sendMessage(int code) {
  if (code == queryCode) {
    testBaton();
  } else {
    sendCommand(messageCommand, code);
  }
}

void RadioBaton::setStickLevels() { sendCommand(messageCommand, stickLevelsCode); }
void RadioBaton::centerStick1() { sendMessage(4); }
void RadioBaton::centerStick2() { sendMessage(5); }
void RadioBaton::increaseZSensitivity() { sendMessage(6); }
void RadioBaton::decreaseZSensitivity() { sendMessage(7); }
void RadioBaton::increaseXYSensitivity() { sendMessage(8); }
void RadioBaton::decreaseXYSensitivity() { sendMessage(9); }

void RadioBaton::requestBufData() {
  for (int i = 0; i < bufCount; ++i) sendCommand(bufRequest, i);
}

void RadioBaton::requestCalibration() { sendCommand(calibrationRequest, 0); }

int RadioBaton::checkCalibration() const { return tamblo::detail::calibrationValid(calib) ? 1 : 0; }

int RadioBaton::sendCalibration() {
  if (!checkCalibration()) return 0;
  // Nibbles of the unsigned 16-bit pattern, highest first; no break of
  // running status between them.
  for (int i = 0; i < tamblo::detail::calibrationCount; ++i) {
    const unsigned value = static_cast<std::uint16_t>(calib[i]);
    for (int part = 0; part < 4; ++part) {
      MidiOutPort_linux::rawsend(calibrationFirst + part, i,
                                 static_cast<int>((value >> (12 - 4 * part)) & 0xF));
    }
  }
  return 1;
}

int RadioBaton::testBaton() {
  const int wasReporting = positionReporting;
  offSequence();
  sendCommand(messageCommand, queryCode);
  ::usleep(answerWait);
  // message() reads the port's own queue, so its count bounds the search;
  // messages beyond its capacity have been overwritten.
  const int waiting = std::min(MidiInPort_linux::getCount(), MidiInPort_linux::getBufferSize());
  bool answered = false;
  for (int i = 0; i < waiting && !answered; ++i) {
    const MidiMessage candidate = MidiInPort_linux::message(i);
    answered = candidate.getCommand() == reportStatus && candidate.getP1() == messageCommand &&
               candidate.getP2() == queryCode;
  }
  if (wasReporting != 0) {
    onSequence();
  } else {
    offSequence();
  }
  return answered ? 1 : 0;
}

void RadioBaton::setError(int state) { errorReporting = state != 0 ? 1 : 0; }
void RadioBaton::toggleError() { errorReporting = errorReporting == 0 ? 1 : 0; }
int RadioBaton::getError() const { return errorReporting; }

void RadioBaton::setXaxisDirection(int d) { xaxisDirection = d > 0 ? 1 : -1; }
void RadioBaton::setYaxisDirection(int d) { yaxisDirection = d > 0 ? 1 : -1; }
void RadioBaton::setZaxisDirection(int d) { zaxisDirection = d > 0 ? 1 : -1; }
int RadioBaton::toggleXAxisDirection() { return xaxisDirection = -xaxisDirection; }
int RadioBaton::toggleYAxisDirection() { return yaxisDirection = -yaxisDirection; }
int RadioBaton::toggleZAxisDirection() { return zaxisDirection = -zaxisDirection; }
int RadioBaton::getXaxisDirection() const { return xaxisDirection; }
int RadioBaton::getYaxisDirection() const { return yaxisDirection; }
int RadioBaton::getZaxisDirection() const { return zaxisDirection; }

// ---------------------------------------------------------------------------
// Calibration file

int RadioBaton::readCalibrationFile(const char* filename) {
  if (filename == nullptr) return 0;
  std::ifstream file(filename);
  if (!file.is_open()) return 0;
  const tamblo::detail::CalibrationRead read = tamblo::detail::readCalibration(file, calib);
  if (read == tamblo::detail::CalibrationRead::Incomplete || !checkCalibration()) {
    Diagnostic::warningParts(Diagnostic::Err, "Calibration file is corrupt; file ", filename,
                             " was not sent.");
    return 0;
  }
  if (read != tamblo::detail::CalibrationRead::Complete) return 0;
  return sendCalibration();
}

int RadioBaton::writeCalibrationFile(const char* filename) {
  pushReportingStatus();
  offSequence();
  requestCalibration();
  writeCalibPending = 1;
  if (filename != nullptr) calibFileName = filename;
  return 1;
}

void RadioBaton::writeCalibrationData() { saveCalibration(); }

bool RadioBaton::saveCalibration() {
  std::ofstream file(calibFileName, std::ios::out | std::ios::trunc);
  if (file.is_open()) {
    tamblo::detail::writeCalibration(file, calib);
    file.close();
    if (!file.fail()) return true;
  }
  Diagnostic::warningParts(Diagnostic::Err, "Error: could not open ", calibFileName,
                           " to write calibration data.");
  return false;
}

void RadioBaton::completeCalibration() {
  writeCalibPending = 0;
  if (!checkCalibration()) {
    Diagnostic::warning(Diagnostic::Err, "Corrupt calibration.  Did not write to file.");
  } else if (saveCalibration()) {
    Diagnostic::warningParts(Diagnostic::Err, "Calibration data written to file: ", calibFileName);
  }
  popReportingStatus();
}

// ---------------------------------------------------------------------------
// State recording

void RadioBaton::recordStateStart(const char* filename) {
  if (recordingState == 1) recordStateStop();
  if (stateFile.is_open()) stateFile.close();
  stateFile.clear();
  const char* name = filename != nullptr ? filename : "";
  stateFile.open(name, std::ios::out | std::ios::trunc);
  if (!stateFile.is_open()) {
    Diagnostic::warningParts(Diagnostic::Err, "Error: cannot open file ", name);
    recordingState = 0;
    return;
  }
  recordingState = 1;
  tamblo::detail::addEndFinish(this, flushStateAtEnd);
  MidiOutput::timer.reset();
  recordStartTime = -1;
}

void RadioBaton::recordStateStop() {
  if (recordingState == 0 || !stateFile.is_open()) return;
  tamblo::detail::removeEndFinish(this);
  stateFile.close();
  recordStartTime = -1;
  recordingState = 0;
}

int RadioBaton::recordingQ() const { return recordingState; }

void RadioBaton::recordState(long t, const char* label) {
  if (startLine(*this, t, label)) stateFile << '\n';
}

void RadioBaton::recordState(long t, const char* label, int value) {
  if (startLine(*this, t, label)) stateFile << '\t' << value << '\n';
}

void RadioBaton::recordState(long t, const char* label, int value1, int value2, int value3) {
  if (startLine(*this, t, label)) {
    stateFile << '\t' << value1 << '\t' << value2 << '\t' << value3 << '\n';
  }
}

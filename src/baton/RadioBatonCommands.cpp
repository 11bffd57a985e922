// The commands sent to the Radio Baton and the settings that go with them:
// position reporting, the error switch, the axis directions, the stick
// messages, the calibration sent and the test for an answering baton.
#include "RadioBaton.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "MidiInPort_linux.h"
#include "MidiOutPort_linux.h"
#include "baton/BatonProtocol.h"
#include "baton/CalibrationFile.h"

using tamblo::detail::calibrationValid;
using tamblo::detail::kBreakStatus;
using tamblo::detail::kBufCount;
using tamblo::detail::kBufRequest;
using tamblo::detail::kCalibrationCount;
using tamblo::detail::kCalibrationFirst;
using tamblo::detail::kCalibrationRequest;
using tamblo::detail::kMessageCommand;
using tamblo::detail::kQueryCode;
using tamblo::detail::kReportingCommand;
using tamblo::detail::kReportingOnValue;
using tamblo::detail::kReportStatus;
using tamblo::detail::kStickLevelsCode;

namespace {

// In microseconds, so 20 ms.
constexpr useconds_t kAnswerWait = 20000;

}  // namespace

void RadioBaton::stoprunningstatus() { MidiOutPort_linux::rawsend(kBreakStatus, 0, 0); }

// Every command sent through here is two messages. Switching reporting on, for example, sends AF
// 00 00 and then A0 11 7F.
void RadioBaton::sendCommand(int code, int value) {
  stoprunningstatus();
  MidiOutPort_linux::rawsend(kReportStatus, code, value);
}

// positionReporting records the state last commanded; no answer from the baton is awaited to
// confirm it.
void RadioBaton::onSequence() {
  sendCommand(kReportingCommand, kReportingOnValue);
  positionReporting = 1;
}

void RadioBaton::offSequence() {
  sendCommand(kReportingCommand, 0);
  positionReporting = 0;
}

// The command goes out even if reporting was already on. The returned earlier state can be handed
// to setReportStatus() to restore it.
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

// There is one saved value and not a stack, so a second push overwrites the first.
void RadioBaton::pushReportingStatus() { savedReportStatus = positionReporting; }

// Sends nothing when the state already matches. The saved value stays in place, so another pop
// restores the same state; without any push it is the initial 0, which means off.
void RadioBaton::popReportingStatus() {
  if (savedReportStatus == positionReporting) return;
  togglePositionReporting();
}

// The query code takes the long way through testBaton(), which blocks for the answer wait and may
// switch reporting off and on. Its result is dropped here; call testBaton() directly to learn it.
void RadioBaton::sendMessage(int code) {
  if (code == kQueryCode) {
    testBaton();
  } else {
    sendCommand(kMessageCommand, code);
  }
}

void RadioBaton::setStickLevels() { sendCommand(kMessageCommand, kStickLevelsCode); }
void RadioBaton::centerStick1() { sendMessage(4); }
void RadioBaton::centerStick2() { sendMessage(5); }
void RadioBaton::increaseZSensitivity() { sendMessage(6); }
void RadioBaton::decreaseZSensitivity() { sendMessage(7); }
void RadioBaton::increaseXYSensitivity() { sendMessage(8); }
void RadioBaton::decreaseXYSensitivity() { sendMessage(9); }

// Sends 16 requests, one for each buf entry, and returns without waiting for replies.
void RadioBaton::requestBufData() {
  for (int i = 0; i < kBufCount; ++i) sendCommand(kBufRequest, i);
}

void RadioBaton::requestCalibration() { sendCommand(kCalibrationRequest, 0); }

int RadioBaton::checkCalibration() const { return tamblo::detail::calibrationValid(calib) ? 1 : 0; }

// Returns 0 with nothing sent when the z table breaks the validity rule. Otherwise it sends 22
// values of four messages each, 88 in all, and returns 1.
int RadioBaton::sendCalibration() {
  if (!checkCalibration()) return 0;
  // Nibbles of the unsigned 16-bit pattern, highest first; no break of
  // running status between them.
  for (int i = 0; i < tamblo::detail::kCalibrationCount; ++i) {
    // The cast makes the shifts work on the bit pattern of negative values too: -2 becomes 0xFFFE
    // and goes out as F, F, F, E. A value of 30 is 0x001E and goes out as 0, 0, 1, E on the
    // statuses A1 to A4.
    const unsigned value = static_cast<std::uint16_t>(calib[i]);
    for (int part = 0; part < 4; ++part) {
      MidiOutPort_linux::rawsend(kCalibrationFirst + part, i,
                                 static_cast<int>((value >> (12 - 4 * part)) & 0xF));
    }
  }
  return 1;
}

int RadioBaton::testBaton() {
  // Must be read before offSequence(), which overwrites positionReporting with 0.
  const int wasReporting = positionReporting;
  // Position reports are switched off first so that they do not crowd the input queue while the
  // answer is awaited.
  offSequence();
  sendCommand(kMessageCommand, kQueryCode);
  ::usleep(kAnswerWait);
  // message() reads the port's own queue, so its count bounds the search;
  // messages beyond its capacity have been overwritten.
  const int waiting = std::min(MidiInPort_linux::getCount(), MidiInPort_linux::getBufferSize());
  bool answered = false;
  for (int i = 0; i < waiting && !answered; ++i) {
    // An answer has the same three bytes as the query, A0 0E 00. Other waiting messages are passed
    // over, and the search ends at the first match.
    const MidiMessage candidate = MidiInPort_linux::message(i);
    answered = candidate.getCommand() == kReportStatus && candidate.getP1() == kMessageCommand &&
               candidate.getP2() == kQueryCode;
  }
  // Restores the earlier state whether or not an answer was found. A command is sent in both
  // cases.
  if (wasReporting != 0) {
    onSequence();
  } else {
    offSequence();
  }
  return answered ? 1 : 0;
}

// Any nonzero state is stored as 1, so getError() returns only 0 or 1.
void RadioBaton::setError(int state) { errorReporting = state != 0 ? 1 : 0; }
void RadioBaton::toggleError() { errorReporting = errorReporting == 0 ? 1 : 0; }
int RadioBaton::getError() const { return errorReporting; }

// Only the sign counts, and 0 is taken as negative: 5 gives 1, while 0 and -3 give -1.
void RadioBaton::setXaxisDirection(int d) { xaxisDirection = d > 0 ? 1 : -1; }
void RadioBaton::setYaxisDirection(int d) { yaxisDirection = d > 0 ? 1 : -1; }
void RadioBaton::setZaxisDirection(int d) { zaxisDirection = d > 0 ? 1 : -1; }
// Returns the new direction, not the previous one.
int RadioBaton::toggleXAxisDirection() { return xaxisDirection = -xaxisDirection; }
int RadioBaton::toggleYAxisDirection() { return yaxisDirection = -yaxisDirection; }
int RadioBaton::toggleZAxisDirection() { return zaxisDirection = -zaxisDirection; }
int RadioBaton::getXaxisDirection() const { return xaxisDirection; }
int RadioBaton::getYaxisDirection() const { return yaxisDirection; }
int RadioBaton::getZaxisDirection() const { return zaxisDirection; }

// The Radio Baton's files: the calibration file read, requested and
// written, and the recording of state changes as lines of text.
#include "RadioBaton.h"

#include <fstream>

#include "Diagnostic.h"
#include "MidiOutput.h"
#include "baton/CalibrationFile.h"
#include "foundation/DiagnosticHook.h"

namespace {

using Baton = RadioBaton;
using tamblo::Diagnostic;

// The library ends a process without destructors (a fatal message, the end
// of a performance); the lines not yet written out go to the file first.
void flushStateAtEnd(void* baton) { static_cast<Baton*>(baton)->stateFile.flush(); }

// Starts a line of the state recording; false while recording is off.
bool startLine(Baton& baton, long t, const char* label) {
  if (baton.recordingState == 0) return false;
  // The first line of a recording sets the zero of its clock, with -1 standing for no line yet:
  // times 5000 and 5250 come out as 0 and 250. The line is left open here, so the caller adds its
  // values and the newline.
  if (baton.recordStartTime == -1) baton.recordStartTime = t;
  baton.stateFile << t - baton.recordStartTime << '\t' << (label != nullptr ? label : "");
  return true;
}

}  // namespace

int RadioBaton::readCalibrationFile(const char* filename) {
  if (filename == nullptr) return 0;
  std::ifstream file(filename);
  if (!file.is_open()) return 0;
  const tamblo::detail::CalibrationRead read = tamblo::detail::readCalibration(file, calib);
  // The check looks at calib, so it runs only after a read that was not cut short. Both failures
  // give the same message, and nothing is sent.
  if (read == tamblo::detail::CalibrationRead::Incomplete || !checkCalibration()) {
    Diagnostic::warningParts(Diagnostic::Err, "Calibration file is corrupt; file ", filename,
                             " was not sent.");
    return 0;
  }
  if (read != tamblo::detail::CalibrationRead::Complete) return 0;
  return sendCalibration();
}

// Only asks for the data, so a return of 1 does not mean that a file exists. The answer arrives as
// nibbles in interpretCommand, whose last one leads to completeCalibration, and that pops the
// reporting status pushed here. A null filename keeps the name already set.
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
    // Closing before the test lets a failure to write out the buffered text count as well. It then
    // shares the message of a file that did not open.
    file.close();
    if (!file.fail()) return true;
  }
  Diagnostic::warningParts(Diagnostic::Err, "Error: could not open ", calibFileName,
                           " to write calibration data.");
  return false;
}

// Runs once the last calibration nibble is in. The pending mark is cleared first, so a repeat of
// that nibble does not write again, and the status is popped on success and failure alike to match
// the push in writeCalibrationFile.
void RadioBaton::completeCalibration() {
  writeCalibPending = 0;
  if (!checkCalibration()) {
    Diagnostic::warning(Diagnostic::Err, "Corrupt calibration.  Did not write to file.");
  } else if (saveCalibration()) {
    Diagnostic::warningParts(Diagnostic::Err, "Calibration data written to file: ", calibFileName);
  }
  popReportingStatus();
}

// ---- state recording ----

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
  // The hook gets this object's address, so recordStateStop takes it off again before closing the
  // file.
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

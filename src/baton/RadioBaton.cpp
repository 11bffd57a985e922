// RadioBaton: the object, its state and its readings. The interpreter of
// the reports, the commands and the files each have a file of their own
// (RadioBatonInterpreter.cpp, RadioBatonCommands.cpp, RadioBatonFiles.cpp).
#include "RadioBaton.h"

#include <algorithm>

#include "Diagnostic.h"
#include "baton/BatonProtocol.h"
#include "foundation/DiagnosticHook.h"

// The default for every hook, so that a hook nobody has set still points to a callable function
// that does nothing.
void RadioBatonEmptyBehavior() {}

namespace {

using Baton = RadioBaton;
using Behavior = void (*)();
using TimeHistory = CircularBuffer<long>;
using ValueHistory = CircularBuffer<unsigned char>;
using tamblo::Diagnostic;
using tamblo::detail::kBufCount;

constexpr int kDefaultStateSize = 100;
constexpr const char* kDefaultCalibrationFile = "calib.def";

// Pointers to members let setStateSize() resize all histories in two loops, one for each element
// type. A history missing from these tables would keep whatever size it was constructed with.
TimeHistory Baton::*const kTimeHistories[] = {&Baton::p1timeHistory,   &Baton::p2timeHistory,
                                              &Baton::t1timeHistory,   &Baton::t2timeHistory,
                                              &Baton::b1timeHistory,   &Baton::b2timeHistory,
                                              &Baton::f1ontimeHistory, &Baton::f1offtimeHistory,
                                              &Baton::f2ontimeHistory, &Baton::f2offtimeHistory};

ValueHistory Baton::*const kValueHistories[] = {
    &Baton::x1pHistory, &Baton::y1pHistory, &Baton::z1pHistory, &Baton::x2pHistory,
    &Baton::y2pHistory, &Baton::z2pHistory, &Baton::d1pHistory, &Baton::d2pHistory,
    &Baton::d3pHistory, &Baton::d4pHistory, &Baton::x1tHistory, &Baton::y1tHistory,
    &Baton::w1tHistory, &Baton::x2tHistory, &Baton::y2tHistory, &Baton::w2tHistory};

// Ten time histories and sixteen value histories. The check sees only the tables, so a new history
// member needs an entry in one of them and a higher number here.
static_assert(sizeof kTimeHistories / sizeof kTimeHistories[0] +
                      sizeof kValueHistories / sizeof kValueHistories[0] ==
                  26,
              "every history is sized");

}  // namespace

RadioBaton::RadioBaton() : MidiIO() { initializeState(); }

RadioBaton::RadioBaton(int outputPort, int inputPort) : MidiIO(outputPort, inputPort) {
  initializeState();
}

// The recording is stopped here because the destructor's body runs while the members still exist;
// they are destroyed after it.
RadioBaton::~RadioBaton() {
  if (recordingState == 1) recordStateStop();
  tamblo::detail::removeEndFinish(this);
}

// Shared by both constructors, after the MidiIO base has been built. It gives the hooks, readings,
// flags and histories their starting values.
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
  calibFileName = kDefaultCalibrationFile;
  writeCalibPending = 0;
  std::fill(std::begin(buf), std::end(buf), 0);
  // With every flag at 0, getBuf() answers -1 for each entry, so the zeros just stored in buf are
  // not taken for received data.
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
  // A direction is 1 or -1 and never 0, which lets the toggle methods flip it by changing its
  // sign.
  xaxisDirection = yaxisDirection = zaxisDirection = 1;
  setStateSize(kDefaultStateSize);
}

// Gives all 26 histories the same length. A size below 1 is reported as a fatal error ahead of the
// resizing loops.
void RadioBaton::setStateSize(int size) {
  if (size < 1) {
    Diagnostic::fatalParts(Diagnostic::Err, "Error: state size too small: ", size);
  }
  for (TimeHistory RadioBaton::*history : kTimeHistories) (this->*history).setSize(size);
  for (ValueHistory RadioBaton::*history : kValueHistories) (this->*history).setSize(size);
}

// ---------------------------------------------------------------------------
// Readings: three accessors for every value that has a history.

#define TAMBLO_BATON_READINGS(X) \
  X(x1p) X(y1p) X(z1p) X(x2p) X(y2p) X(z2p) X(d1p) X(d2p) X(d3p) X(d4p) X(x1t) X(y1t) X(x2t) X(y2t)

// For the stem x1p this defines x1ps, x1pc and x1psf. The form ending in c scales the current
// value and entry 1 of the history separately and then subtracts, so the change is in units of the
// caller's range: values that scale to 64 and 60 give 4. The form ending in sf is the
// floating-point version of the first.
#define TAMBLO_BATON_ACCESSORS(stem)                                          \
  int RadioBaton::stem##s(int min, int max) { return scale(stem, min, max); } \
  int RadioBaton::stem##c(int min, int max) {                                 \
    return scale(stem, min, max) - scale(stem##History[1], min, max);         \
  }                                                                           \
  double RadioBaton::stem##sf(double min, double max) { return fscale(stem, min, max); }

// Expands to 42 member functions, three for each of 14 stems. The class must declare each of them,
// so a stem added to the list needs its declarations too.
TAMBLO_BATON_READINGS(TAMBLO_BATON_ACCESSORS)

#undef TAMBLO_BATON_ACCESSORS
#undef TAMBLO_BATON_READINGS

long RadioBaton::getWhack1Time() const { return t1time; }
long RadioBaton::getWhack2Time() const { return t2time; }

// The result -1 has two meanings: an index outside 0..15, which also prints a warning, or an entry
// not marked valid, which is silent.
int RadioBaton::getBuf(int index) {
  if (index < 0 || index >= kBufCount) {
    Diagnostic::warningParts(Diagnostic::Err, "Invalid array index for buf: ", index);
    return -1;
  }
  return bufValid[index] == 1 ? buf[index] : -1;
}

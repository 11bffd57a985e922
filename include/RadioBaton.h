// The driver of the Radio Baton: two position-sensing sticks, four dials, two
// buttons and two switches, reached through one MIDI output and one MIDI
// input. The baton's reports (polyphonic key pressure messages 0xA0..0xAB)
// are interpreted into the public state below when the application calls
// processIncomingMessages from its loop; the hooks run inside that call, in
// the caller's thread. The commands go out as three-byte messages.
//
// The state is meant to be read directly: there are no getters for the raw
// values, the histories or the flags.
#ifndef TAMBLO_RADIO_BATON_H
#define TAMBLO_RADIO_BATON_H

#include <cstdint>
#include <fstream>
#include <string>

#include "CircularBuffer.h"
#include "MidiIO.h"
#include "MidiMessage.h"
#include "tamblo_export.h"

// Takes nothing, does nothing: the default of every behaviour hook.
TAMBLO_API void RadioBatonEmptyBehavior();

class TAMBLO_API RadioBaton : public MidiIO {
 public:
  // Output and input on port 0.
  RadioBaton();
  RadioBaton(int outputPort, int inputPort);
  // Stops a state recording that is still on; sends nothing to the baton.
  ~RadioBaton();
  RadioBaton(const RadioBaton&) = delete;
  RadioBaton& operator=(const RadioBaton&) = delete;

  // Gives every history the capacity size and empties it; below 1 is fatal.
  void setStateSize(int size);

  // Interprets every message waiting in the input.
  void processIncomingMessages();
  void interpretCommand(MidiMessage message);

  // Report assembly: a start (the first part) and the parts of each report.
  // which: 0 x, 1 y, 2 z for a position; 0 x, 1 y, 2 strength for a trigger.
  void s1ps(long time);
  void s2ps(long time);
  void s1pd(int which, unsigned char value);
  void s2pd(int which, unsigned char value);
  void s1ts(long time);
  void s2ts(long time);
  void s1td(int which, unsigned char value);
  void s2td(int which, unsigned char value);

  // Scaled readings: stem+s scales the value onto min..max as MidiInput::scale
  // does, stem+c is the scaled change since the previous report (history
  // element 1), stem+sf scales onto a real range as MidiInput::fscale does.
  int x1ps(int min, int max);
  int y1ps(int min, int max);
  int z1ps(int min, int max);
  int x2ps(int min, int max);
  int y2ps(int min, int max);
  int z2ps(int min, int max);
  int d1ps(int min, int max);
  int d2ps(int min, int max);
  int d3ps(int min, int max);
  int d4ps(int min, int max);
  int x1ts(int min, int max);
  int y1ts(int min, int max);
  int x2ts(int min, int max);
  int y2ts(int min, int max);

  int x1pc(int min, int max);
  int y1pc(int min, int max);
  int z1pc(int min, int max);
  int x2pc(int min, int max);
  int y2pc(int min, int max);
  int z2pc(int min, int max);
  int d1pc(int min, int max);
  int d2pc(int min, int max);
  int d3pc(int min, int max);
  int d4pc(int min, int max);
  int x1tc(int min, int max);
  int y1tc(int min, int max);
  int x2tc(int min, int max);
  int y2tc(int min, int max);

  double x1psf(double min, double max);
  double y1psf(double min, double max);
  double z1psf(double min, double max);
  double x2psf(double min, double max);
  double y2psf(double min, double max);
  double z2psf(double min, double max);
  double d1psf(double min, double max);
  double d2psf(double min, double max);
  double d3psf(double min, double max);
  double d4psf(double min, double max);
  double x1tsf(double min, double max);
  double y1tsf(double min, double max);
  double x2tsf(double min, double max);
  double y2tsf(double min, double max);

  long getWhack1Time() const;
  long getWhack2Time() const;
  // buf[index] when complete, else -1; an index outside 0..15 is reported
  // on standard error and gives -1.
  int getBuf(int index);

  // Commands. Every 0xA0 command is preceded by stoprunningstatus (AF 00 00).
  void stoprunningstatus();
  // Both return the reporting state from before the call.
  int positionReportingOn();
  int positionReportingOff();
  void togglePositionReporting();
  void setReportStatus(int state);
  int getReportStatus() const;
  int getPositionReporting() const;
  // One saved value, not a stack.
  void pushReportingStatus();
  void popReportingStatus();
  // Code 0 is testBaton.
  void sendMessage(int code);
  void setStickLevels();
  void centerStick1();
  void centerStick2();
  void increaseZSensitivity();
  void decreaseZSensitivity();
  void increaseXYSensitivity();
  void decreaseXYSensitivity();
  void requestBufData();
  void requestCalibration();
  int checkCalibration() const;
  // 1 when calib was valid and went out as 88 nibble messages, else 0.
  int sendCalibration();
  // Asks the baton whether it is there and waits 20 ms for its answer among
  // the waiting input, which it leaves in place. 1 when it answered.
  int testBaton();

  void setError(int state);
  void toggleError();
  int getError() const;

  // d > 0 gives +1, anything else -1; the toggles return the new direction.
  void setXaxisDirection(int d);
  void setYaxisDirection(int d);
  void setZaxisDirection(int d);
  int toggleXAxisDirection();
  int toggleYAxisDirection();
  int toggleZAxisDirection();
  int getXaxisDirection() const;
  int getYaxisDirection() const;
  int getZaxisDirection() const;

  // The calibration file: 1 when a valid calibration was read and sent.
  int readCalibrationFile(const char* filename);
  // Requests the baton's calibration; it is written to filename when the
  // last calibration message arrives. Always 1.
  int writeCalibrationFile(const char* filename);
  void writeCalibrationData();

  // State recording: one text line per state change, times relative to the
  // first line.
  void recordStateStart(const char* filename);
  void recordStateStop();
  int recordingQ() const;
  void recordState(long t, const char* label);
  void recordState(long t, const char* label, int value);
  void recordState(long t, const char* label, int value1, int value2, int value3);

  void (*trigger1Behavior)();
  void (*trigger2Behavior)();
  void (*position1Behavior)();
  void (*position2Behavior)();
  void (*b1Behavior)();
  void (*b2Behavior)();
  void (*f1offBehavior)();
  void (*f1onBehavior)();
  void (*f2offBehavior)();
  void (*f2onBehavior)();
  void (*d1Behavior)();
  void (*d2Behavior)();
  void (*d3Behavior)();
  void (*d4Behavior)();

  // Latest values; the positions and trigger x and y after the direction flip.
  long p1time;
  unsigned short x1p, y1p, z1p;
  long p2time;
  unsigned short x2p, y2p, z2p;
  unsigned short d1p, d2p, d3p, d4p;
  long t1time;
  unsigned short x1t, y1t, w1t;
  long t2time;
  unsigned short x2t, y2t, w2t;
  long b1time, b2time;
  long f1ontime, f1offtime, f2ontime, f2offtime;

  // Element 0 is the newest entry.
  CircularBuffer<long> p1timeHistory;
  CircularBuffer<unsigned char> x1pHistory, y1pHistory, z1pHistory;
  CircularBuffer<long> p2timeHistory;
  CircularBuffer<unsigned char> x2pHistory, y2pHistory, z2pHistory;
  CircularBuffer<unsigned char> d1pHistory, d2pHistory, d3pHistory, d4pHistory;
  CircularBuffer<long> t1timeHistory;
  CircularBuffer<unsigned char> x1tHistory, y1tHistory, w1tHistory;
  CircularBuffer<long> t2timeHistory;
  CircularBuffer<unsigned char> x2tHistory, y2tHistory, w2tHistory;
  CircularBuffer<long> b1timeHistory, b2timeHistory;
  CircularBuffer<long> f1ontimeHistory, f1offtimeHistory, f2ontimeHistory, f2offtimeHistory;

  // Valid when calib[10] < calib[11] < ... < calib[20] and calib[11..20] <= 2047.
  std::int16_t calib[22];
  std::string calibFileName;
  int writeCalibPending;
  std::uint16_t buf[16];
  int bufValid[16];
  int positionReporting;
  int errorReporting;
  // Set by the class whenever the matching part arrives; cleared only by
  // the application.
  int t1new, t2new;
  int seqLast, seqValue, seqErrors, seqCount;
  int x1tnew, y1tnew, x2tnew, y2tnew;
  long recordStartTime;
  int recordingState;
  std::ofstream stateFile;
  int savedReportStatus;
  // Sums of the part weights (1, 4, 16) of the report being assembled.
  int t1parts, t2parts, p1parts, p2parts;
  int xaxisDirection, yaxisDirection, zaxisDirection;

 private:
  void initializeState();
  void sendCommand(int code, int value);
  void onSequence();
  void offSequence();
  bool saveCalibration();
  void completeCalibration();
};

#endif

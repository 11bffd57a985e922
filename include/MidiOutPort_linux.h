// One handle on one output port of the sequencer's device database: an
// external MIDI port or an internal synthesizer. Bytes go out as they are
// given, each one at once; the trace switch of a port is shared by every
// object on it. Objects may be made, copied, assigned and destroyed in
// several threads at once; sending is for one thread at a time.
#ifndef TAMBLO_MIDI_OUT_PORT_LINUX_H
#define TAMBLO_MIDI_OUT_PORT_LINUX_H

#include <ostream>
// tracedisplay is standard output: a program that can name it has the
// standard streams set up before its main, as <iostream> promises (the
// library itself sets them up when it first writes, not when it is loaded).
#ifndef TAMBLO_BUILDING
#include <iostream>
#endif

#include "Sequencer_linux.h"
#include "tamblo_export.h"

class TAMBLO_API MidiOutPort_linux : public Sequencer_linux {
 public:
  MidiOutPort_linux();
  explicit MidiOutPort_linux(int port, int autoOpen = 1);
  MidiOutPort_linux(const MidiOutPort_linux& other);
  MidiOutPort_linux& operator=(const MidiOutPort_linux& other);
  ~MidiOutPort_linux();

  static void initialize();
  static void deinitialize();

  int open();
  void close();
  void closeAll();
  int getPortStatus();
  void setPortStatus(int status);

  int getPort();
  void setPort(int port);
  static int getNumPorts();
  const char* getName();
  static const char* getName(int port);

  int getChannelOffset() const;
  void setChannelOffset(int offset);

  int getTrace();
  int setTrace(int state);
  void toggleTrace();

  // 1 when every byte was accepted by the device, else 0.
  int rawsend(int b0);
  int rawsend(int b0, int b1);
  int rawsend(int b0, int b1, int b2);
  int rawsend(const unsigned char* bytes, int count);
  int sysex(const unsigned char* bytes, int count);

  static int numDevices;
  static int objectCount;
  static int* portObjectCount;
  static int channelOffset;
  static int* trace;
  static std::ostream& tracedisplay;

 protected:
  int port;

 private:
  void releasePort();
  bool traceOn() const;
  int sendTraced(const unsigned char* bytes, int count);
};

#endif

// An output port for systems without MIDI support: the same operations as
// MidiOutPort_linux, on sixteen ports that discard what they are given. Each
// port has an open flag, and each object its own trace switch, which shows
// three-byte sends.
#ifndef TAMBLO_MIDI_OUT_PORT_UNSUPPORTED_H
#define TAMBLO_MIDI_OUT_PORT_UNSUPPORTED_H

#include "tamblo_export.h"

class TAMBLO_API MidiOutPort_unsupported {
 public:
  MidiOutPort_unsupported();
  explicit MidiOutPort_unsupported(int port, int autoOpen = 1);
  MidiOutPort_unsupported(const MidiOutPort_unsupported& other);
  MidiOutPort_unsupported& operator=(const MidiOutPort_unsupported& other);
  ~MidiOutPort_unsupported();

  static void initialize();
  static void deinitialize();

  int open();
  void close();
  void closeAll();
  int getPortStatus() const;
  void setPortStatus(int state);

  int getPort() const;
  void setPort(int port);
  static int getNumPorts();
  // "Inactive MIDI output test port #" and the port number, in one buffer
  // for the whole process: valid until the next call on any object.
  const char* getName() const;

  int getChannelOffset() const;
  void setChannelOffset(int offset);

  int getTrace() const;
  int setTrace(int state);
  void toggleTrace();

  // Nothing is sent; every form returns 1.
  int rawsend(int b0);
  int rawsend(int b0, int b1);
  int rawsend(int b0, int b1, int b2);
  int rawsend(const unsigned char* bytes, int count);
  int sysex(const unsigned char* bytes, int count);

  static int numDevices;
  static int objectCount;
  static int* openQ;
  static int* portObjectCount;
  static int channelOffset;

 protected:
  int port;
  int trace;
};

#endif

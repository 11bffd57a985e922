// An input port for systems without MIDI support: the same operations as
// MidiInPort_linux, on nine ports that touch no device. Nothing arrives but
// what the application inserts itself; each port has an open flag, and each
// object its own trace switch. There is no reader thread.
#ifndef TAMBLO_MIDI_IN_PORT_UNSUPPORTED_H
#define TAMBLO_MIDI_IN_PORT_UNSUPPORTED_H

#include "Array.h"
#include "MidiMessage.h"
#include "tamblo_export.h"

namespace tamblo::detail {
class MidiInputQueue;
}

class TAMBLO_API MidiInPort_unsupported {
 public:
  MidiInPort_unsupported();
  explicit MidiInPort_unsupported(int port, int autoOpen = 1);
  MidiInPort_unsupported(const MidiInPort_unsupported& other);
  MidiInPort_unsupported& operator=(const MidiInPort_unsupported& other);
  ~MidiInPort_unsupported();

  static void initialize();
  static void deinitialize();

  int open();
  void close();
  void closeAll();
  int getPortStatus();
  void setPortStatus(int state);
  void pause();
  void unpause();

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

  int getCount();
  MidiMessage extract();
  MidiMessage& message(int index);
  void insert(const MidiMessage& message);
  void setBufferSize(int size);
  // As MidiInPort_linux::getLostCount, for this port's queue.
  long getLostCount();

  // As MidiInPort_linux::setSystemMessages: off by default, for every port
  // of the class, safe from any thread. Nothing arrives here to be filtered,
  // so the setting is only kept for getSystemMessages to read back; what the
  // application inserts is queued whatever it is.
  static void setSystemMessages(bool deliverQ);
  static bool getSystemMessages();

  static int numDevices;
  static int objectCount;
  static int* openQ;
  static int* portObjectCount;
  // One queue per port (internal type: use the operations above).
  static tamblo::detail::MidiInputQueue** midiBuffer;
  static int channelOffset;
  static int* sysexWriteBuffer;
  static Array<unsigned char>** sysexBuffers;

 protected:
  int port;
  int trace;
};

#endif

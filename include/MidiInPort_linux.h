// One handle on one input port of the sequencer's device database. Behind
// all input ports of the process stands one reader thread, started by the
// first input port object: it reads every packet of the shared descriptor,
// parses the byte stream of each input device on its own (running status,
// system exclusive, filtering of timing clock and active sensing), stamps
// each complete message with the milliseconds of midiTimer and queues it for
// its device. Everything that receives is per device and shared by every
// object set to that device: one queue, one pause switch, one trace switch,
// and 128 numbered slots for system exclusive messages.
//
// The queue, the slots and the switches are safe to use from the
// application's thread while the reader thread runs; one application thread
// consumes a device's queue. Objects of this class, as of every port class,
// may be made, copied, assigned and destroyed in several threads at once.
#ifndef TAMBLO_MIDI_IN_PORT_LINUX_H
#define TAMBLO_MIDI_IN_PORT_LINUX_H

#include <pthread.h>

#include <ostream>
// tracedisplay is standard output: a program that can name it has the
// standard streams set up before its main, as <iostream> promises (the
// library itself sets them up when it first writes, not when it is loaded).
#ifndef TAMBLO_BUILDING
#include <iostream>
#endif

#include "Array.h"
#include "MidiMessage.h"
#include "Sequencer_linux.h"
#include "SigTimer.h"
#include "tamblo_export.h"

namespace tamblo::detail {
class MidiInputQueue;
}

class TAMBLO_API MidiInPort_linux : public Sequencer_linux {
 public:
  MidiInPort_linux();
  explicit MidiInPort_linux(int port, int autoOpen = 1);
  MidiInPort_linux(const MidiInPort_linux& other);
  MidiInPort_linux& operator=(const MidiInPort_linux& other);
  ~MidiInPort_linux();

  // Sets up the class tables and starts the reader thread; frees them.
  static void initialize();
  static void deinitialize();

  // The shared device: open() opens it if needed (it does not unpause);
  // close() pauses this object's device and leaves the device open.
  int open();
  void close();
  void closeAll();
  void pause();
  void unpause();
  int getPortStatus();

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

  // The device's queue.
  int getCount();
  MidiMessage extract();
  // index places back from the newest (0); the reference stays valid for
  // the next few calls of message.
  MidiMessage& message(int index);
  void insert(const MidiMessage& message);
  int getBufferSize();
  void setBufferSize(int size);
  // How many messages of the device were lost before they were extracted,
  // since the queue was made or last resized: those the queue overwrote (it
  // keeps the newest when it is full) and the system exclusives dropped on
  // their way in (see setSysexLimit); 0 without a port. The consuming
  // thread's call, like extract; allocates nothing.
  long getLostCount();
  // The part of getLostCount() that is system exclusives dropped on their
  // way in.
  long getDroppedSysexCount();

  // Off by default: whether the reader delivers every system common and
  // real-time message (0xF1, 0xF2, 0xF3, 0xF6, 0xF8, 0xFA, 0xFB, 0xFC, 0xFE,
  // 0xFF) to the queues as a message of its own, beside the channel
  // messages; false unless set, and then they are dropped. For every input
  // port of the process, from the next read on; safe from any thread.
  static void setSystemMessages(bool deliverQ);
  static bool getSystemMessages();

  // The device's system exclusive slots; a slot number is taken modulo 128.
  unsigned char* getSysex(int slot);
  int getSysexSize(int slot);
  void clearSysex(int slot);
  void clearSysex();
  // Stores the bytes in the device's next slot and returns its number (-1
  // without a port).
  int installSysex(const unsigned char* bytes, int count);
  static int installSysexPrivate(int device, const unsigned char* bytes, int count);
  // The longest system exclusive the reader keeps, in bytes from 0xF0 to
  // 0xF7 included: 1,048,576 (1 MiB) unless set, and at least 2. A longer
  // one is dropped, the rest of it skipped up to its end, and counted in
  // getLostCount(), as is one that a status byte (other than a real-time
  // one) ends before its 0xF7. For every device, from the reader's next
  // read on; any thread.
  static void setSysexLimit(int bytes);
  static int getSysexLimit();

  // The reader thread's function; it runs once per process. starter is the
  // handshake of the thread that started it, signalled once it is set up.
  static void* interpretMidiInputStreamPrivate(void* starter);

  static int numDevices;
  static int objectCount;
  static int* portObjectCount;
  // One queue per device (internal type: use the operations above).
  static tamblo::detail::MidiInputQueue** midiBuffer;
  static int channelOffset;
  static int* pauseQ;
  static int* trace;
  static std::ostream& tracedisplay;
  static int* sysexWriteBuffer;
  static Array<unsigned char>** sysexBuffers;
  static SigTimer midiTimer;
  static pthread_t midiInThread;

 protected:
  int port;

 private:
  bool hasDevice() const;
};

#endif

// Internal: the reader thread behind every input port of the process. It
// reads the packets of the shared descriptor, feeds them to the byte-stream
// parser and delivers what completes to the device queues and system
// exclusive slots, honouring each device's pause and trace switches. It is
// started once per process, and reads until the tables are freed.
//
// Between the two threads:
// - the reader inserts into the device queues and fills the slots
//   (InputDevices says how those are safe); it reads the pause and trace
//   switches as atomic words, once per completed message;
// - it touches the tables only while it holds a DescriptorUse and reading
//   is allowed. stopReading clears that; the port class then closes the
//   device before it frees anything: the close waits until the reader has
//   left its read, and a reader that comes back finds reading stopped and
//   ends.
#ifndef TAMBLO_INPUT_READER_H
#define TAMBLO_INPUT_READER_H

#include <pthread.h>

#include <atomic>
#include <ostream>

#include "SigTimer.h"
#include "input/MidiInputParser.h"
#include "ports/InputDelivery.h"
#include "ports/InputDevices.h"

namespace tamblo::detail {

class InputReader {
 public:
  // Bound to the input port class's members: its devices, its pause and
  // trace switch tables (which it remakes), the trace's stream and the
  // clock that stamps each message.
  InputReader(InputDevices& devices, int*& pauseSwitches, int*& traceSwitches,
              std::ostream& traceOut, SigTimer& clock);

  // Starts the thread at entry, which is to call run with its argument,
  // with every signal blocked, and returns once it has set itself up: a
  // second start ends the process before the application goes on, and the
  // reader's state is made from the tables as they stand.
  void start(pthread_t& thread, void* (*entry)(void*));
  // The thread's body: once per process, for up to devices input devices
  // (the room of the tables: devices they gain later are read from as soon
  // as they are there). The starter is start's handshake (none when called
  // directly).
  void run(void* starter, int devices);

  // The longest system exclusive the parser keeps (at least 2 bytes), from
  // the reader's next read on; any thread.
  void setSysexLimit(int bytes);
  int getSysexLimit() const { return sysexLimit.load(std::memory_order_relaxed); }

  void allowReading();
  // A reader that comes back from the device ends; one that waits for the
  // descriptor to change ends when wakeDescriptorWaiters wakes it.
  void stopReading();

  // Whether the parser delivers system common and real-time messages; the
  // reader takes the setting up before each read's packets.
  void setSystemMessages(bool deliverQ) {
    deliverSystemQ.store(deliverQ, std::memory_order_relaxed);
  }
  bool systemMessages() const { return deliverSystemQ.load(std::memory_order_relaxed); }

 private:
  void readUntilStopped(MidiInputParser& parser, InputDelivery& delivery);

  InputDevices& devices;
  int*& pauseSwitches;
  int*& traceSwitches;
  std::ostream& traceOut;
  SigTimer& clock;
  std::atomic<bool> readingQ{false};
  std::atomic<int> starts{0};
  std::atomic<bool> deliverSystemQ{false};
  std::atomic<int> sysexLimit{MidiInputParser::kDefaultSysexLimit};
};

}  // namespace tamblo::detail

#endif

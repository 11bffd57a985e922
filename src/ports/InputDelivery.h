// Internal: where the reader thread's parser hands what completes: into the
// device queues and system exclusive slots, honouring each device's pause
// and trace switches, which it reads once per completed message.
//
// What one read brings is inserted under one turn per queue and published at
// once (release()), so the application's thread sees a queue's index change
// once per read, not once per message.
#ifndef TAMBLO_INPUT_DELIVERY_H
#define TAMBLO_INPUT_DELIVERY_H

#include <ostream>
#include <vector>

#include "SigTimer.h"
#include "input/MidiInputParser.h"
#include "ports/InputDevices.h"

namespace tamblo::detail {

class InputDelivery final : public MidiInputParser::Sink {
 public:
  // Bound to the input port class's devices (room for count of them, of
  // which it delivers to those the tables hold at each call), its pause and
  // trace switch tables, the trace's stream and the clock of the stamps.
  InputDelivery(InputDevices& devices, int count, int*& pauseSwitches, int*& traceSwitches,
                std::ostream& traceOut, SigTimer& clock);

  // After the parser was fed what one read brought: publishes everything
  // inserted since the last release.
  void release();

  int now() override { return clock.getTime(); }
  void messages(const MidiInputParser::Received* received, int count) override;
  void sysex(int device, const MidiMessage& pending, const unsigned char* bytes,
             int count) override;
  // Counted as lost input of the device, unless it is paused.
  void dropped(int device, MidiInputParser::Drop why) override;

 private:
  MidiInputQueue& queueOf(int device);

  InputDevices& devices;
  int*& pauseSwitches;
  int*& traceSwitches;
  std::ostream& traceOut;
  SigTimer& clock;
  // The queues this read holds, by device (none when not held).
  std::vector<MidiInputQueue*> held;
  std::vector<int> heldDevices;
};

}  // namespace tamblo::detail

#endif

// One output port and one input port of the sequencer in one object, for
// programs that talk to a device both ways without the front-ends. The two
// halves have operations of the same names; MidiPort adds names that say
// which half is meant, and the rest is reached through the halves
// (static_cast<MidiInPort_linux&>(port).extract(), ...). Each half counts as
// a user of the shared device.
//
// displayInputPorts and displayOutputPorts list the machine's ports on
// standard output, one line each: three spaces, the number, ": " and the
// name. Each makes a temporary port object of its direction: when it is the
// only one, it sets up that class's tables and tears them down again, so
// listing the inputs while no input port object exists uses up the one
// start of the reader thread that a process has.
#ifndef TAMBLO_MIDI_PORT_H
#define TAMBLO_MIDI_PORT_H

#include "MidiInPort_linux.h"
#include "MidiOutPort_linux.h"
#include "tamblo_export.h"

class TAMBLO_API MidiPort : public MidiOutPort_linux, public MidiInPort_linux {
 public:
  // Both halves on port 0.
  MidiPort();
  // Both halves opened.
  MidiPort(int outputPort, int inputPort);
  ~MidiPort() = default;

  int getOutputPort();
  int getInputPort();
  void setOutputPort(int port);
  void setInputPort(int port);

  int getOutputTrace();
  int getInputTrace();
  int setOutputTrace(int state);
  int setInputTrace(int state);
  void toggleOutputTrace();
  void toggleInputTrace();

  int getChannelOutOffset() const;
  int getChannelInOffset() const;
  // The input half's offset first, then the output half's.
  void setChannelOffset(int offset);
};

TAMBLO_API void displayInputPorts();
TAMBLO_API void displayOutputPorts();

#endif

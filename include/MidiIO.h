// One MIDI output and one MIDI input in one object, for programs that listen
// and answer. The channel, parameter and recording operations come from
// MidiOutput, the buffer and scaling operations from MidiInput; where both
// directions have an operation of the same name, there is one for each.
#ifndef TAMBLO_MIDI_IO_H
#define TAMBLO_MIDI_IO_H

#include "MidiInput.h"
#include "MidiOutput.h"
#include "tamblo_export.h"

class TAMBLO_API MidiIO : public MidiOutput, public MidiInput {
 public:
  // Port 0 in each direction.
  MidiIO();
  // Both directions opened at once.
  MidiIO(int outPort, int inPort);
  ~MidiIO();

  // The input first; the output only when the input opened. Nonzero when
  // both are open.
  int open();
  // The input, then the output.
  void close();
  int openInput();
  int openOutput();
  void closeInput();
  void closeOutput();

  void setInputPort(int port);
  void setOutputPort(int port);
  int getInputPort();
  int getOutputPort();
  static int getNumInputPorts();
  static int getNumOutputPorts();

  int setInputTrace(int state);
  int setOutputTrace(int state);
  int getInputTrace();
  int getOutputTrace();
  void toggleInputTrace();
  void toggleOutputTrace();

  // Both directions.
  void setChannelOffset(int offset);
  int getChannelInOffset() const;
  int getChannelOutOffset() const;
};

#endif

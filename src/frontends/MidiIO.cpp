/*
 * Joins one input port and one output port in a single object. Both base classes offer methods of
 * the same names, so each call here is qualified with the base that handles that direction.
 * Opening, closing, port choice and tracing can be done per direction, while open, close and
 * setChannelOffset act on both.
 */
#include "MidiIO.h"

MidiIO::MidiIO() : MidiOutput(), MidiInput() {}

MidiIO::MidiIO(int outPort, int inPort) : MidiOutput(outPort, 1), MidiInput(inPort, 1) {}

MidiIO::~MidiIO() = default;

// The input is opened first and the output is tried only if that succeeds, so a 0 can mean the
// output was never attempted.
int MidiIO::open() {
  if (!openInput()) return 0;
  return openOutput();
}

void MidiIO::close() {
  closeInput();
  closeOutput();
}

int MidiIO::openInput() { return MidiInput::open(); }
int MidiIO::openOutput() { return MidiOutput::open(); }
void MidiIO::closeInput() { MidiInput::close(); }
void MidiIO::closeOutput() { MidiOutput::close(); }

void MidiIO::setInputPort(int port) { MidiInput::setPort(port); }
void MidiIO::setOutputPort(int port) { MidiOutput::setPort(port); }
int MidiIO::getInputPort() { return MidiInput::getPort(); }
int MidiIO::getOutputPort() { return MidiOutput::getPort(); }
int MidiIO::getNumInputPorts() { return MidiInput::getNumPorts(); }
int MidiIO::getNumOutputPorts() { return MidiOutput::getNumPorts(); }

int MidiIO::setInputTrace(int state) { return MidiInput::setTrace(state); }
int MidiIO::setOutputTrace(int state) { return MidiOutput::setTrace(state); }
int MidiIO::getInputTrace() { return MidiInput::getTrace(); }
int MidiIO::getOutputTrace() { return MidiOutput::getTrace(); }
void MidiIO::toggleInputTrace() { MidiInput::toggleTrace(); }
void MidiIO::toggleOutputTrace() { MidiOutput::toggleTrace(); }

void MidiIO::setChannelOffset(int offset) {
  MidiInput::setChannelOffset(offset);
  MidiOutput::setChannelOffset(offset);
}

int MidiIO::getChannelInOffset() const { return MidiInput::getChannelOffset(); }
int MidiIO::getChannelOutOffset() const { return MidiOutput::getChannelOffset(); }

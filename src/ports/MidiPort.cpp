/*
 * Joins one output port and one input port in a single object and lists the ports of either kind.
 * Both bases have members of the same name, such as getPort and setTrace, so the calls here name
 * the base they mean and offer each direction under a name of its own.
 */
#include "MidiPort.h"

#include <string>

#include "foundation/StandardStreams.h"

MidiPort::MidiPort() : MidiOutPort_linux(), MidiInPort_linux() {}

// The 1 asks both bases to open at once; the default constructor leaves the output side on port 0
// unopened.
MidiPort::MidiPort(int outputPort, int inputPort)
    : MidiOutPort_linux(outputPort, 1), MidiInPort_linux(inputPort, 1) {}

int MidiPort::getOutputPort() { return MidiOutPort_linux::getPort(); }

int MidiPort::getInputPort() { return MidiInPort_linux::getPort(); }

void MidiPort::setOutputPort(int port) { MidiOutPort_linux::setPort(port); }

void MidiPort::setInputPort(int port) { MidiInPort_linux::setPort(port); }

int MidiPort::getOutputTrace() { return MidiOutPort_linux::getTrace(); }

int MidiPort::getInputTrace() { return MidiInPort_linux::getTrace(); }

int MidiPort::setOutputTrace(int state) { return MidiOutPort_linux::setTrace(state); }

int MidiPort::setInputTrace(int state) { return MidiInPort_linux::setTrace(state); }

void MidiPort::toggleOutputTrace() { MidiOutPort_linux::toggleTrace(); }

void MidiPort::toggleInputTrace() { MidiInPort_linux::toggleTrace(); }

int MidiPort::getChannelOutOffset() const { return MidiOutPort_linux::getChannelOffset(); }

int MidiPort::getChannelInOffset() const { return MidiInPort_linux::getChannelOffset(); }

// Sets both directions together, although they are read back separately.
void MidiPort::setChannelOffset(int offset) {
  MidiInPort_linux::setChannelOffset(offset);
  MidiOutPort_linux::setChannelOffset(offset);
}

namespace {

// The numbers are decimal even on a stream a trace left in hexadecimal mode.
template <class Port>
void listPorts() {
  // getName answers for the selected port, so one object is moved through them all. It is made
  // without asking for the device to be opened.
  Port port;
  std::ostream& out = tamblo::detail::standardOutput();
  for (int i = 0; i < Port::getNumPorts(); ++i) {
    port.setPort(i);
    out << "   " << std::to_string(i) << ": " << port.getName() << std::endl;
  }
}

}  // namespace

void displayInputPorts() { listPorts<MidiInPort_linux>(); }

void displayOutputPorts() { listPorts<MidiOutPort_linux>(); }

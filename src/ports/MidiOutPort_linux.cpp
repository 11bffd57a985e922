/*
 * Sends raw MIDI bytes to output ports of the sequencer. An object holds its port number, while
 * the device tables and the channel offset belong to the class. Construction, copy and assignment
 * go through setPort, which checks the number and moves the object's counts from its old port to
 * the new one. The first object sizes the tables; the last one to go closes the device and frees
 * them. A send goes through the inherited write first, so that the trace after it can show whether
 * the bytes were accepted.
 */
#include "MidiOutPort_linux.h"

#include "Diagnostic.h"
#include "foundation/StandardStreams.h"
#include "ports/PortRules.h"
#include "ports/PortTables.h"
#include "ports/PortTrace.h"
#include "ports/PortUse.h"

using tamblo::Diagnostic;
using tamblo::detail::PortObjectsLock;
using tamblo::detail::TraceText;

int MidiOutPort_linux::numDevices = 0;
int MidiOutPort_linux::objectCount = 0;
int* MidiOutPort_linux::portObjectCount = nullptr;
int MidiOutPort_linux::channelOffset = 0;
int* MidiOutPort_linux::trace = nullptr;
std::ostream& MidiOutPort_linux::tracedisplay = std::cout;

namespace {

constexpr auto kOutput = tamblo::detail::OpenSequencer::Direction::Output;

// Built at the first call, so a static port object in another source file can use it whatever the
// order of static construction.
tamblo::detail::PortTables& tables() {
  static tamblo::detail::PortTables bound(
      MidiOutPort_linux::numDevices, MidiOutPort_linux::portObjectCount, MidiOutPort_linux::trace);
  return bound;
}

}  // namespace

// ---- objects and class tables ----

MidiOutPort_linux::MidiOutPort_linux() : MidiOutPort_linux(0, 0) {}

// port starts at -1 so that setPort finds no earlier port to take a count from. A newPort of -1
// leaves the object without a port.
MidiOutPort_linux::MidiOutPort_linux(int newPort, int autoOpen) : Sequencer_linux(1), port(-1) {
  tamblo::detail::readyStandardStreams();  // for the trace, which a send writes
  PortObjectsLock hold;
  if (objectCount == 0) initialize();
  objectCount += 1;
  setPort(newPort);
  if (autoOpen) open();
}

// The source is itself a counted object, so the tables need no initialize here. If it has no port,
// setPort ignores its -1 and the copy has none either.
MidiOutPort_linux::MidiOutPort_linux(const MidiOutPort_linux& other)
    : Sequencer_linux(other), port(-1) {
  PortObjectsLock hold;
  objectCount += 1;
  setPort(other.port);
}

MidiOutPort_linux& MidiOutPort_linux::operator=(const MidiOutPort_linux& other) {
  if (this == &other) return *this;
  PortObjectsLock hold;
  // setPort ignores -1, so the old port's counts must be given up here; otherwise this object
  // would stay on its old port.
  if (other.port == -1) {
    releasePort();
    port = -1;
  } else {
    setPort(other.port);
  }
  return *this;
}

// portObjectCount is kept by setPort only: what a program reads there is
// how many objects were set to each port, the destroyed ones included.
MidiOutPort_linux::~MidiOutPort_linux() {
  PortObjectsLock hold;
  // Runs before deinitialize, while an open device can still hear that the port's last object
  // went.
  tamblo::detail::movePortUse(kOutput, port, -1);
  objectCount -= 1;
  if (objectCount == 0) deinitialize();
  if (objectCount < 0) {
    Diagnostic::fatalParts(Diagnostic::Err, "Error: bad MidiOutPort object count!: ", objectCount);
  }
}

void MidiOutPort_linux::initialize() {
  PortObjectsLock hold;
  tables().remake(getNumOutputs());
  // With no outputs the tables stay null, and setPort then refuses each number but -1, port 0
  // included.
  if (numDevices <= 0) Diagnostic::warning(Diagnostic::Err, "Warning: no MIDI output devices");
}

void MidiOutPort_linux::deinitialize() {
  PortObjectsLock hold;
  Sequencer_linux::close();
  tables().free();
}

// ---- the shared device ----

int MidiOutPort_linux::open() { return Sequencer_linux::open(); }

// The device is shared, so closing one object leaves it open for the others; closeAll is the call
// that acts on it.
void MidiOutPort_linux::close() {}

void MidiOutPort_linux::closeAll() { Sequencer_linux::close(); }

int MidiOutPort_linux::getPortStatus() { return is_open(); }

void MidiOutPort_linux::setPortStatus(int) {}

// ---- port selection ----

int MidiOutPort_linux::getPort() { return port; }

void MidiOutPort_linux::setPort(int newPort) {
  if (newPort == -1) return;
  PortObjectsLock hold;
  int ports = getNumPorts();
  // Checked before a count moves. With 3 ports, 0 to 2 pass and 3 is refused.
  tamblo::detail::checkPortNumber(ports, newPort);
  // The tables were sized when the first object came; a database rebuilt
  // since then may list more ports.
  if (!tables().holds(newPort)) tables().growTo(ports);
  // Setting the same port again takes one off and puts it back. From -1 only the addition counts,
  // as the tables hold no such port.
  tables().removeObject(port);
  tamblo::detail::movePortUse(kOutput, port, newPort);
  port = newPort;
  tables().addObject(port);
}

// Leaves port itself unchanged; the caller must set it to -1, or the next setPort would take the
// count off twice.
void MidiOutPort_linux::releasePort() {
  tables().removeObject(port);
  tamblo::detail::movePortUse(kOutput, port, -1);
}

int MidiOutPort_linux::getNumPorts() { return getNumOutputs(); }

const char* MidiOutPort_linux::getName() { return port == -1 ? "null" : getOutputName(port); }

const char* MidiOutPort_linux::getName(int outputPort) { return getOutputName(outputPort); }

// ---- channel offset and trace ----

int MidiOutPort_linux::getChannelOffset() const { return channelOffset; }

// One offset for the whole class; the sends below do not apply it to their bytes.
void MidiOutPort_linux::setChannelOffset(int offset) {
  tamblo::detail::checkChannelOffset(offset);
  channelOffset = offset;
}

int MidiOutPort_linux::getTrace() { return tables().getTrace(port); }

// The switch belongs to the port, so it turns tracing on or off for every object set to that port.
int MidiOutPort_linux::setTrace(int state) { return tables().setTrace(port, state); }

void MidiOutPort_linux::toggleTrace() { tables().toggleTrace(port); }

bool MidiOutPort_linux::traceOn() const { return tables().traceOn(port); }

// ---- sending ----

int MidiOutPort_linux::rawsend(int b0) {
  if (port == -1) return 0;
  // Only the low eight bits are sent: 300 goes out as 44.
  unsigned char bytes[1] = {static_cast<unsigned char>(b0)};
  int accepted = write(port, bytes, 1);
  if (traceOn()) {
    TraceText().text("(").hex(bytes[0]).text(")").writeTo(tracedisplay);
    tracedisplay << std::hex;  // this trace leaves the stream in hexadecimal mode
  }
  return accepted;
}

int MidiOutPort_linux::rawsend(int b0, int b1) {
  if (port == -1) return 0;
  unsigned char bytes[2] = {static_cast<unsigned char>(b0), static_cast<unsigned char>(b1)};
  int accepted = write(port, bytes, 2);
  if (traceOn()) {
    // An accepted 0xC0, 5 prints as (c0:5), a refused one as (c0X5).
    TraceText()
        .text("(")
        .hex(bytes[0])
        .text(accepted == 1 ? ":" : "X")
        .decimal(bytes[1])
        .text(")")
        .writeTo(tracedisplay);
    // Also undoes the hexadecimal mode that a one-byte send leaves on the stream.
    tracedisplay << std::dec;
  }
  return accepted;
}

int MidiOutPort_linux::rawsend(int b0, int b1, int b2) {
  if (port == -1) return 0;
  unsigned char bytes[3] = {static_cast<unsigned char>(b0), static_cast<unsigned char>(b1),
                            static_cast<unsigned char>(b2)};
  int accepted = write(port, bytes, 3);
  if (traceOn()) {
    TraceText()
        .text("(")
        .hex(bytes[0])
        .text(accepted == 1 ? ":" : "X")
        .decimal(bytes[1])
        .text(",")
        .decimal(bytes[2])
        .text(")")
        .writeTo(tracedisplay);
    tracedisplay << std::dec;
  }
  return accepted;
}

int MidiOutPort_linux::rawsend(const unsigned char* bytes, int count) {
  if (port == -1) return 0;
  return sendTraced(bytes, count);
}

int MidiOutPort_linux::sysex(const unsigned char* bytes, int count) {
  // The order of the tests keeps bytes[0] from being read in a null or empty array. They come
  // before the port test, so a bad message is fatal even without a port. A closing 0xF7 is not
  // checked.
  if (count <= 0 || !bytes || bytes[0] != 0xF0) {
    Diagnostic::fatal(Diagnostic::Out, "Error: invalid sysex message");
  }
  if (port == -1) return 0;
  return sendTraced(bytes, count);
}

// Both callers have already ruled out port -1. The trace shows the outcome and none of the bytes,
// so the array's length does not matter to the small trace buffer.
int MidiOutPort_linux::sendTraced(const unsigned char* bytes, int count) {
  int accepted = write(port, bytes, count);
  if (traceOn()) TraceText().text(accepted == 1 ? "(array)" : "(XarrayX)").writeTo(tracedisplay);
  return accepted;
}

/*
 * Keeps the input port interface working where there is no MIDI device to read. Ports can be
 * selected, opened and closed in the bookkeeping of InactivePorts, and each has a real queue that
 * holds what the program itself inserts, since no reader thread runs. The first object makes the
 * class tables and the last one frees them, under PortObjectsLock, which nested calls take again.
 * Unlike the port and queue tables, the trace switch belongs to the single object.
 */
#include "MidiInPort_unsupported.h"

#include <atomic>

#include "Diagnostic.h"
#include "ports/InactivePorts.h"
#include "ports/InputDevices.h"
#include "ports/PortRules.h"
#include "ports/PortTables.h"

using tamblo::Diagnostic;
using tamblo::detail::PortObjectsLock;
namespace detail = tamblo::detail;

int MidiInPort_unsupported::numDevices = 0;
int MidiInPort_unsupported::objectCount = 0;
int* MidiInPort_unsupported::openQ = nullptr;
int* MidiInPort_unsupported::portObjectCount = nullptr;
detail::MidiInputQueue** MidiInPort_unsupported::midiBuffer = nullptr;
int MidiInPort_unsupported::channelOffset = 0;
int* MidiInPort_unsupported::sysexWriteBuffer = nullptr;
Array<unsigned char>** MidiInPort_unsupported::sysexBuffers = nullptr;

namespace {

// Number of ports the tables are made for. It is fixed, so the queues are made without room to
// grow.
constexpr int kPorts = 9;

// Outlives the class tables, as the reader's switch does on the active ports.
std::atomic<bool> systemMessagesQ{false};

// Binds to the class's static members by reference, so it can be built before they are allocated.
// With no reader thread to outlive the program's end, a plain static object does here.
detail::InactivePorts& ports() {
  static detail::InactivePorts bound(MidiInPort_unsupported::numDevices,
                                     MidiInPort_unsupported::portObjectCount,
                                     MidiInPort_unsupported::openQ);
  return bound;
}

// The queues and slots of the active input port, on ports without a device.
detail::InputDevices& queues() {
  static detail::InputDevices bound(MidiInPort_unsupported::midiBuffer,
                                    MidiInPort_unsupported::sysexWriteBuffer,
                                    MidiInPort_unsupported::sysexBuffers);
  return bound;
}

}  // namespace

MidiInPort_unsupported::MidiInPort_unsupported() : MidiInPort_unsupported(0, 0) {}

// The tables must exist before setPort enters the object in them, and the port must be set before
// open, which acts on it.
MidiInPort_unsupported::MidiInPort_unsupported(int newPort, int autoOpen) : port(-1), trace(0) {
  PortObjectsLock hold;
  if (objectCount == 0) initialize();
  objectCount += 1;
  setPort(newPort);
  if (autoOpen) open();
}

// The source object is counted already, so the tables exist and no initialize is needed. The trace
// value is copied but separate from then on.
MidiInPort_unsupported::MidiInPort_unsupported(const MidiInPort_unsupported& other)
    : port(-1), trace(other.trace) {
  PortObjectsLock hold;
  objectCount += 1;
  setPort(other.port);
}

MidiInPort_unsupported& MidiInPort_unsupported::operator=(const MidiInPort_unsupported& other) {
  if (this != &other) {
    PortObjectsLock hold;
    // Goes through setPort, not a plain assignment, so that the per-port object counts follow the
    // move.
    setPort(other.port);
    trace = other.trace;
  }
  return *this;
}

MidiInPort_unsupported::~MidiInPort_unsupported() {
  // portObjectCount is kept by setPort only, as with the active ports.
  PortObjectsLock hold;
  objectCount -= 1;
  if (objectCount == 0) deinitialize();
  if (objectCount < 0) {
    Diagnostic::fatalParts(Diagnostic::Err,
                           "Error: bad MidiInPort_unsupported object count!: ", objectCount);
  }
}

void MidiInPort_unsupported::initialize() {
  PortObjectsLock hold;
  // Making tables over existing ones would lose the old slots, so this ends the process;
  // deinitialize has to come in between.
  if (queues().slotsExist()) {
    Diagnostic::fatal(Diagnostic::Out, "Error: sysexBuffers are not empty, don't know size");
  }
  ports().make(kPorts);
  queues().make(kPorts);
}

// Runs when the last object goes. There is no thread to stop first, in contrast to the Linux
// ports.
void MidiInPort_unsupported::deinitialize() {
  PortObjectsLock hold;
  ports().free();
  queues().free();
}

int MidiInPort_unsupported::open() { return ports().open(port); }

void MidiInPort_unsupported::close() { ports().close(port); }

void MidiInPort_unsupported::closeAll() { ports().closeAll(); }

int MidiInPort_unsupported::getPortStatus() { return ports().isOpen(port); }

void MidiInPort_unsupported::setPortStatus(int state) { ports().setOpen(port, state); }

// Does nothing, as no incoming stream exists that could be held back; messages put in with insert
// are not affected.
void MidiInPort_unsupported::pause() {}

void MidiInPort_unsupported::unpause() {}

int MidiInPort_unsupported::getPort() { return port; }

void MidiInPort_unsupported::setPort(int newPort) {
  // Held across the move so that the object's port and the tables change together as seen by other
  // threads that take this lock.
  PortObjectsLock hold;
  ports().move(port, newPort);
}

int MidiInPort_unsupported::getNumPorts() { return numDevices; }

const char* MidiInPort_unsupported::getName() { return "none"; }

const char* MidiInPort_unsupported::getName(int) { return "none"; }

int MidiInPort_unsupported::getChannelOffset() const { return channelOffset; }

void MidiInPort_unsupported::setChannelOffset(int offset) {
  detail::checkChannelOffset(offset);
  channelOffset = offset;
}

int MidiInPort_unsupported::getTrace() { return trace; }

// Returns the state before the call and stores 0 or 1: setTrace(5) on an untraced port returns 0
// and leaves 1, so a caller can put the old state back later.
int MidiInPort_unsupported::setTrace(int state) {
  int previous = trace;
  trace = state ? 1 : 0;
  return previous;
}

void MidiInPort_unsupported::toggleTrace() { trace = !trace; }

// An object whose port has no queue reports 0 here, which also keeps loops that extract while
// messages wait from starting.
int MidiInPort_unsupported::getCount() {
  return queues().holds(port) ? queues().getCount(port) : 0;
}

// A default message comes back only when the port has no queue; extracting from an empty queue
// ends the process, so check getCount first.
MidiMessage MidiInPort_unsupported::extract() {
  return queues().holds(port) ? queues().extract(port) : MidiMessage();
}

// Without a queue the reference is to one object shared by all such ports, so a write through it
// shows up in the others.
MidiMessage& MidiInPort_unsupported::message(int index) {
  return queues().holds(port) ? queues().message(port, index) : detail::InputDevices::noMessage();
}

// The only way a message enters a queue in this class. Without a queue the message is dropped
// silently.
void MidiInPort_unsupported::insert(const MidiMessage& message) {
  if (queues().holds(port)) queues().insert(port, message);
}

long MidiInPort_unsupported::getLostCount() {
  return queues().holds(port) ? queues().getLostCount(port) : 0;
}

void MidiInPort_unsupported::setSystemMessages(bool deliverQ) {
  // Relaxed order is enough: the flag stands alone and no other data is published through it.
  systemMessagesQ.store(deliverQ, std::memory_order_relaxed);
}

bool MidiInPort_unsupported::getSystemMessages() {
  return systemMessagesQ.load(std::memory_order_relaxed);
}

void MidiInPort_unsupported::setBufferSize(int size) {
  if (queues().holds(port)) queues().setBufferSize(port, size);
}

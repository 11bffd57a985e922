/*
 * Offers the interface of an output port without a device behind it: every send returns 1, and the
 * three-byte send alone can leave a trace. The open flags and object counts are class tables
 * reached through one InactivePorts, made with the first object and freed with the last. The port
 * number and, unlike in the Linux class, the trace switch belong to the object, so copy and
 * assignment carry both over.
 */
#include "MidiOutPort_unsupported.h"

#include <cstdio>

#include "Diagnostic.h"
#include "foundation/StandardStreams.h"
#include "ports/InactivePorts.h"
#include "ports/PortRules.h"
#include "ports/PortTables.h"
#include "ports/PortTrace.h"

using tamblo::Diagnostic;
using tamblo::detail::PortObjectsLock;
namespace detail = tamblo::detail;

int MidiOutPort_unsupported::numDevices = 0;
int MidiOutPort_unsupported::objectCount = 0;
int* MidiOutPort_unsupported::openQ = nullptr;
int* MidiOutPort_unsupported::portObjectCount = nullptr;
int MidiOutPort_unsupported::channelOffset = 0;

namespace {

constexpr int kPorts = 16;

detail::InactivePorts& ports() {
  static detail::InactivePorts bound(MidiOutPort_unsupported::numDevices,
                                     MidiOutPort_unsupported::portObjectCount,
                                     MidiOutPort_unsupported::openQ);
  return bound;
}

// The one buffer every getName writes; 32 characters of text and an int.
char nameBuffer[48];

}  // namespace

MidiOutPort_unsupported::MidiOutPort_unsupported() : MidiOutPort_unsupported(0, 0) {}

MidiOutPort_unsupported::MidiOutPort_unsupported(int newPort, int autoOpen) : port(-1), trace(0) {
  detail::readyStandardStreams();  // for the trace, which a send writes
  PortObjectsLock hold;
  // The tables must be there before setPort and open work on them.
  if (objectCount == 0) initialize();
  objectCount += 1;
  setPort(newPort);
  if (autoOpen) open();
}

MidiOutPort_unsupported::MidiOutPort_unsupported(const MidiOutPort_unsupported& other)
    : port(-1), trace(other.trace) {
  PortObjectsLock hold;
  objectCount += 1;
  setPort(other.port);
}

MidiOutPort_unsupported& MidiOutPort_unsupported::operator=(const MidiOutPort_unsupported& other) {
  // Both objects are already counted, so objectCount stays as it is.
  if (this != &other) {
    PortObjectsLock hold;
    setPort(other.port);
    trace = other.trace;
  }
  return *this;
}

MidiOutPort_unsupported::~MidiOutPort_unsupported() {
  // portObjectCount is kept by setPort only, as with the active ports.
  PortObjectsLock hold;
  objectCount -= 1;
  // An object made after this finds a count of 0 and makes the tables anew.
  if (objectCount == 0) deinitialize();
  if (objectCount < 0) {
    Diagnostic::fatalParts(Diagnostic::Err, "Error: bad MidiOutPort object count!: ", objectCount);
  }
}

void MidiOutPort_unsupported::initialize() {
  PortObjectsLock hold;
  ports().make(kPorts);
}

void MidiOutPort_unsupported::deinitialize() {
  PortObjectsLock hold;
  ports().free();
}

// Hands over just the port number, so objects set to the same port share one open state.
int MidiOutPort_unsupported::open() { return ports().open(port); }

void MidiOutPort_unsupported::close() { ports().close(port); }

void MidiOutPort_unsupported::closeAll() { ports().closeAll(); }

int MidiOutPort_unsupported::getPortStatus() const { return ports().isOpen(port); }

void MidiOutPort_unsupported::setPortStatus(int state) { ports().setOpen(port, state); }

int MidiOutPort_unsupported::getPort() const { return port; }

void MidiOutPort_unsupported::setPort(int newPort) {
  PortObjectsLock hold;
  ports().move(port, newPort);
}

int MidiOutPort_unsupported::getNumPorts() { return numDevices; }

const char* MidiOutPort_unsupported::getName() const {
  // The text lasts until the next getName on any object of the class, so a caller must copy it to
  // keep it. It fits: 32 characters, at most 11 for the number and the terminator make 44 of 48.
  std::snprintf(nameBuffer, sizeof nameBuffer, "Inactive MIDI output test port #%d", port);
  return nameBuffer;
}

int MidiOutPort_unsupported::getChannelOffset() const { return channelOffset; }

void MidiOutPort_unsupported::setChannelOffset(int offset) {
  // Refuses anything but 0 or 1 before the shared offset changes.
  detail::checkChannelOffset(offset);
  channelOffset = offset;
}

int MidiOutPort_unsupported::getTrace() const { return trace; }

int MidiOutPort_unsupported::setTrace(int state) {
  int previous = trace;
  // Stores any nonzero state as 1: after setTrace(5) the next call returns 1.
  trace = state ? 1 : 0;
  return previous;
}

void MidiOutPort_unsupported::toggleTrace() { trace = !trace; }

// The active ports' traces take 1 as an accepted write, so a program sees success here.
int MidiOutPort_unsupported::rawsend(int) { return 1; }

int MidiOutPort_unsupported::rawsend(int, int) { return 1; }

int MidiOutPort_unsupported::rawsend(int b0, int b1, int b2) {
  // 0x90, 60, 100 prints as {90:60,100}; the braces tell it from the parentheses of the active
  // ports.
  if (trace) detail::traceMessage(std::cout, '{', b0, ':', b1, b2, '}');
  return 1;
}

int MidiOutPort_unsupported::rawsend(const unsigned char*, int) { return 1; }

// Accepts any array unread, even one without the leading 0xF0 that the Linux class insists on.
int MidiOutPort_unsupported::sysex(const unsigned char*, int) { return 1; }

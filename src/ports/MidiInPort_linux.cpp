/*
 * Gives a program its MIDI input ports on Linux as light objects over class-wide tables, with one
 * queue, one set of system exclusive slots and a few switches per device. The first object makes
 * the tables and starts the reader thread, which fills queues and slots while the objects take
 * from them; the last object to go stops the reader and frees the tables. An object holds little
 * more than its port number, so objects on the same port share messages, pause and trace. Making,
 * moving and destroying objects happens under PortObjectsLock, which nested calls take again on
 * the same thread.
 */
#include "MidiInPort_linux.h"

#include "Diagnostic.h"
#include "foundation/StandardStreams.h"
#include "ports/InputDevices.h"
#include "ports/InputReader.h"
#include "ports/PortRules.h"
#include "ports/PortTables.h"
#include "ports/PortUse.h"
#include "ports/SequencerDescriptor.h"

using tamblo::Diagnostic;
using tamblo::detail::PortObjectsLock;
namespace detail = tamblo::detail;

// The static members from here on are bound by reference in tables(), devices() and reader()
// below, so those helpers see the new pointers whenever the tables are made again.
int MidiInPort_linux::numDevices = 0;
int MidiInPort_linux::objectCount = 0;
int* MidiInPort_linux::portObjectCount = nullptr;
detail::MidiInputQueue** MidiInPort_linux::midiBuffer = nullptr;
int MidiInPort_linux::channelOffset = 0;
int* MidiInPort_linux::pauseQ = nullptr;
int* MidiInPort_linux::trace = nullptr;
std::ostream& MidiInPort_linux::tracedisplay = std::cout;
int* MidiInPort_linux::sysexWriteBuffer = nullptr;
Array<unsigned char>** MidiInPort_linux::sysexBuffers = nullptr;
SigTimer MidiInPort_linux::midiTimer;
pthread_t MidiInPort_linux::midiInThread{};

namespace {

// Index of pauseQ in the list of further switch tables that tables() hands to PortTables; it has
// to follow the order of that list.
constexpr int kPauseSwitch = 0;
constexpr auto kInput = detail::OpenSequencer::Direction::Input;

// Leaked on purpose: the reader may still be running while the process ends.
detail::PortTables& tables() {
  static auto* bound =
      new detail::PortTables(MidiInPort_linux::numDevices, MidiInPort_linux::portObjectCount,
                             MidiInPort_linux::trace, {&MidiInPort_linux::pauseQ});
  return *bound;
}

// Never destroyed, for the same reason as tables(): the reader keeps a reference to it.
detail::InputDevices& devices() {
  static auto* bound =
      new detail::InputDevices(MidiInPort_linux::midiBuffer, MidiInPort_linux::sysexWriteBuffer,
                               MidiInPort_linux::sysexBuffers);
  return *bound;
}

detail::InputReader& reader() {
  static auto* bound =
      new detail::InputReader(devices(), MidiInPort_linux::pauseQ, MidiInPort_linux::trace,
                              MidiInPort_linux::tracedisplay, MidiInPort_linux::midiTimer);
  return *bound;
}

// The tables were made for the database of the first object; one rebuilt
// since then may list more ports, which take up the room made then, in
// place, while the reader runs.
void growDevices(int inputs) {
  // Without slots there was no input device at initialization, hence no room to grow into. A
  // shorter list never shrinks the tables.
  if (!devices().slotsExist() || inputs <= devices().devices()) return;
  // With room for 32 and 3 devices held, a list of 5 gives held = 5 and a list of 40 gives 32.
  // Ports 32 to 39 could then be selected, but hasDevice is false for them.
  const int held = inputs < devices().capacity() ? inputs : devices().capacity();
  // The switches must be there first: devices().grow publishes the new count, and from then on the
  // reader may look up the switches of the added devices.
  tables().growTo(held);
  devices().grow(held);
}

}  // namespace

// ---- the reader thread ----

// The argument is the starter's handshake (none when called directly).
void* MidiInPort_linux::interpretMidiInputStreamPrivate(void* starter) {
  // The capacity, not the present count, sizes the parser's state, so devices added by growDevices
  // need no new reader.
  reader().run(starter, devices().capacity());
  return nullptr;
}

// ---- objects and class tables ----

MidiInPort_linux::MidiInPort_linux() : MidiInPort_linux(0, 0) {}

// The port starts at -1 so that setPort sees an object coming from no port. The tables must exist
// before setPort counts the object in them, hence initialize comes first.
MidiInPort_linux::MidiInPort_linux(int newPort, int autoOpen) : Sequencer_linux(1), port(-1) {
  detail::readyStandardStreams();  // for the trace, which the reader thread writes
  PortObjectsLock hold;
  if (objectCount == 0) initialize();
  objectCount += 1;
  setPort(newPort);
  if (autoOpen) open();
}

// No call of initialize is needed: the object copied from is itself counted, so the count is above
// zero. A source without a port leaves this one at -1, since setPort ignores that number.
MidiInPort_linux::MidiInPort_linux(const MidiInPort_linux& other)
    : Sequencer_linux(other), port(-1) {
  PortObjectsLock hold;
  objectCount += 1;
  setPort(other.port);
}

MidiInPort_linux& MidiInPort_linux::operator=(const MidiInPort_linux& other) {
  if (this == &other) return *this;
  PortObjectsLock hold;
  // setPort returns at once on -1, so taking over "no port" has to be done by hand here; otherwise
  // the object would stay on its old port.
  if (other.port == -1) {
    tables().removeObject(port);
    detail::movePortUse(kInput, port, -1);
    port = -1;
  } else {
    setPort(other.port);
  }
  return *this;
}

// portObjectCount is kept by setPort only: what a program reads there is
// how many objects were set to each port, the destroyed ones included.
MidiInPort_linux::~MidiInPort_linux() {
  PortObjectsLock hold;
  detail::movePortUse(kInput, port, -1);
  objectCount -= 1;
  if (objectCount == 0) deinitialize();
  if (objectCount < 0) {
    Diagnostic::fatalParts(Diagnostic::Err,
                           "Error: bad MidiInPort_linux object count!: ", objectCount);
  }
}

// Runs when the object count is zero. Without inputs it makes no tables and starts no reader, and
// later objects do not try again until the count has gone back to zero.
void MidiInPort_linux::initialize() {
  PortObjectsLock hold;
  int inputs = getNumInputs();
  if (inputs <= 0) {
    numDevices = inputs < 0 ? 0 : inputs;
    Diagnostic::warning(Diagnostic::Err, "Warning: no MIDI input devices");
    return;
  }
  if (devices().slotsExist()) {
    Diagnostic::fatal(Diagnostic::Out, "Error: memory leak on sysex buffers initialization");
  }
  // Room for the ports a database rebuilt while input runs may add.
  const int room =
      inputs > detail::InputDevices::kGrowthRoom ? inputs : detail::InputDevices::kGrowthRoom;
  tables().remake(inputs, room);
  devices().make(inputs, room);
  reader().allowReading();
  // Comes after the tables and allowReading, because the reader sizes its state from the tables
  // and ends at once if reading is not allowed. The lock is held while start waits for the
  // handshake, so what the thread does before its signal must not take PortObjectsLock.
  reader().start(midiInThread, &MidiInPort_linux::interpretMidiInputStreamPrivate);
}

void MidiInPort_linux::deinitialize() {
  PortObjectsLock hold;
  // The reader leaves the tables before they go: see InputReader.
  reader().stopReading();
  // Returns only after the reader has left its read, so it must come after stopReading and before
  // the tables are freed.
  Sequencer_linux::close();
  // A reader that found the device closed sleeps until the descriptor changes; woken here, it
  // finds reading stopped and ends.
  detail::wakeDescriptorWaiters();
  devices().free();
  tables().free();
}

// False for an object without a port and for a port beyond the room of the tables. The queue and
// slot methods below ask this first and fall back to an empty result.
bool MidiInPort_linux::hasDevice() const { return port >= 0 && devices().holds(port); }

// ---- the shared device and the pause switch ----

int MidiInPort_linux::open() {
  if (port == -1) return 0;
  Sequencer_linux::open();
  return is_open();
}

// The sequencer device is shared by all ports, so closing one port only sets its pause switch;
// closeAll closes the device itself.
void MidiInPort_linux::close() { pause(); }

void MidiInPort_linux::closeAll() { Sequencer_linux::close(); }

// The switch belongs to the port, so this pauses it for every object set to it. The reader loads
// the switch while it runs, which is why it is written through storeSwitch; a null state means
// there is no switch to set.
void MidiInPort_linux::pause() {
  if (int* state = tables().moreSwitch(kPauseSwitch, port))
    detail::PortTables::storeSwitch(state, 1);
}

void MidiInPort_linux::unpause() {
  if (int* state = tables().moreSwitch(kPauseSwitch, port))
    detail::PortTables::storeSwitch(state, 0);
}

int MidiInPort_linux::getPortStatus() { return is_open(); }

// ---- port selection ----

int MidiInPort_linux::getPort() { return port; }

// Moves the object from its old port to the new one, in the count of objects and in the record of
// ports in use. The number is checked before anything changes, and the tables grow before
// addObject so that a newly listed port has its entry.
void MidiInPort_linux::setPort(int newPort) {
  if (newPort == -1) return;
  PortObjectsLock hold;
  const int inputs = getNumPorts();
  detail::checkPortNumber(inputs, newPort);
  growDevices(inputs);
  tables().removeObject(port);
  detail::movePortUse(kInput, port, newPort);
  port = newPort;
  tables().addObject(port);
}

int MidiInPort_linux::getNumPorts() { return getNumInputs(); }

const char* MidiInPort_linux::getName() { return port == -1 ? "null" : getInputName(port); }

const char* MidiInPort_linux::getName(int inputPort) { return getInputName(inputPort); }

// ---- channel offset and trace ----

int MidiInPort_linux::getChannelOffset() const { return channelOffset; }

// One offset for all objects of the class; the code here stores it and hands it back, and does not
// apply it to messages.
void MidiInPort_linux::setChannelOffset(int offset) {
  detail::checkChannelOffset(offset);
  channelOffset = offset;
}

int MidiInPort_linux::getTrace() { return tables().getTrace(port); }

int MidiInPort_linux::setTrace(int state) { return tables().setTrace(port, state); }

void MidiInPort_linux::toggleTrace() { tables().toggleTrace(port); }

// ---- the queue ----

int MidiInPort_linux::getCount() { return hasDevice() ? devices().getCount(port) : 0; }

// Without a device the result is a default message, but an empty queue on a held device ends the
// process, so callers look at getCount first.
MidiMessage MidiInPort_linux::extract() {
  return hasDevice() ? devices().extract(port) : MidiMessage();
}

MidiMessage& MidiInPort_linux::message(int index) {
  return hasDevice() ? devices().message(port, index) : detail::InputDevices::noMessage();
}

void MidiInPort_linux::insert(const MidiMessage& message) {
  if (hasDevice()) devices().insert(port, message);
}

int MidiInPort_linux::getBufferSize() { return hasDevice() ? devices().getBufferSize(port) : 0; }

long MidiInPort_linux::getLostCount() { return hasDevice() ? devices().getLostCount(port) : 0; }

// One setting for the whole process, whatever port the object has. It lives in the reader object,
// so it can be set before tables exist and outlasts them.
void MidiInPort_linux::setSystemMessages(bool deliverQ) { reader().setSystemMessages(deliverQ); }

bool MidiInPort_linux::getSystemMessages() { return reader().systemMessages(); }
long MidiInPort_linux::getDroppedSysexCount() {
  return hasDevice() ? devices().getDroppedSysexCount(port) : 0;
}

void MidiInPort_linux::setBufferSize(int size) {
  if (hasDevice()) devices().setBufferSize(port, size);
}

// ---- system exclusive slots ----

void MidiInPort_linux::setSysexLimit(int bytes) { reader().setSysexLimit(bytes); }

int MidiInPort_linux::getSysexLimit() { return reader().getSysexLimit(); }

unsigned char* MidiInPort_linux::getSysex(int slot) {
  return hasDevice() ? devices().getSysex(port, slot) : nullptr;
}

int MidiInPort_linux::getSysexSize(int slot) {
  return hasDevice() ? devices().getSysexSize(port, slot) : 0;
}

void MidiInPort_linux::clearSysex(int slot) {
  if (hasDevice()) devices().clearSysex(port, slot);
}

void MidiInPort_linux::clearSysex() {
  if (!hasDevice()) return;
  // No lock spans the loop, so the reader may fill a slot again that was already cleared.
  for (int slot = 0; slot < detail::InputDevices::kSlots; ++slot) devices().clearSysex(port, slot);
}

// Returns the number of the slot that took the bytes, or -1 without a port or a held device. The
// slot comes from the same rotation the reader uses, so it replaces whatever that slot held.
int MidiInPort_linux::installSysex(const unsigned char* bytes, int count) {
  return port == -1 ? -1 : installSysexPrivate(port, bytes, count);
}

// Takes a device number in place of an object's port, so it checks the range itself.
int MidiInPort_linux::installSysexPrivate(int device, const unsigned char* bytes, int count) {
  if (!devices().holds(device)) return -1;
  return devices().storeSysex(device, bytes, count);
}

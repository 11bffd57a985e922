#include "MidiInPort_linux.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <vector>

#include "Diagnostic.h"
#include "foundation/RealTimeHook.h"
#include "ports/InputDevices.h"
#include "ports/MidiInputParser.h"
#include "ports/PortRules.h"
#include "ports/PortTables.h"
#include "ports/SequencerDescriptor.h"

using tamblo::Diagnostic;
namespace detail = tamblo::detail;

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

// Between the two threads:
// - the reader thread inserts into the device queues and fills the slots
//   (InputDevices says how those are safe); it reads the pause and trace
//   switches as atomic words, once per completed message;
// - it touches the tables only while it holds a DescriptorUse and
//   tablesLive is set. deinitialize clears tablesLive and closes the device
//   before it frees anything: the close waits until the reader has left its
//   read, and a reader that comes back finds tablesLive clear and ends.
namespace {

constexpr int kPauseSwitch = 0;
constexpr std::size_t kPacketsPerRead = 1024;

// Leaked on purpose: the reader may still be running while the process ends.
detail::PortTables& tables() {
  static auto* bound =
      new detail::PortTables(MidiInPort_linux::numDevices, MidiInPort_linux::portObjectCount,
                             MidiInPort_linux::trace, {&MidiInPort_linux::pauseQ});
  return *bound;
}

detail::InputDevices& devices() {
  static auto* bound =
      new detail::InputDevices(MidiInPort_linux::midiBuffer, MidiInPort_linux::sysexWriteBuffer,
                               MidiInPort_linux::sysexBuffers);
  return *bound;
}

std::atomic<bool> tablesLive{false};
std::atomic<int> threadStarts{0};

int loadSwitch(const int* table, int device) {
  return table ? detail::PortTables::loadSwitch(&table[device]) : 0;
}

// Where the reader's parser hands what completes. What one read brings is
// inserted under one turn per queue and published at once (release()), so the
// application's thread sees the queue's index change once per read, not once
// per message.
class Delivery final : public detail::MidiInputParser::Sink {
 public:
  explicit Delivery(int devices) : held(static_cast<size_t>(devices > 0 ? devices : 0), 0) {
    heldDevices.reserve(held.size());
  }

  void release() {
    for (int device : heldDevices) {
      devices().queue(device).release();
      held[static_cast<size_t>(device)] = 0;
    }
    heldDevices.clear();
  }

  int now() override { return MidiInPort_linux::midiTimer.getTime(); }

  void message(int device, const MidiMessage& message) override {
    bool traced = loadSwitch(MidiInPort_linux::trace, device) != 0;
    if (loadSwitch(MidiInPort_linux::pauseQ, device)) {
      if (traced) traceMessage(message, 'P');
      return;
    }
    queueOf(device).insertHeld(message);
    if (traced) traceMessage(message, ':');
  }

  void sysex(int device, const MidiMessage& pending, const unsigned char* bytes,
             int count) override {
    bool traced = loadSwitch(MidiInPort_linux::trace, device) != 0;
    if (loadSwitch(MidiInPort_linux::pauseQ, device)) {
      if (traced) traceMessage(pending, 'P');
      return;
    }
    MidiMessage announced = pending;
    announced.setData(0xF0, static_cast<unsigned char>(devices().storeSysex(device, bytes, count)),
                      0, 0);
    queueOf(device).insertHeld(announced);
    if (traced) traceMessage(announced, ':');
  }

  void fault(int, detail::MidiInputParser::Fault fault) override {
    switch (fault) {
      case detail::MidiInputParser::Fault::ProgramChangeInSysex:
        Diagnostic::fatal(Diagnostic::Out, "Error: received program change during sysex");
      case detail::MidiInputParser::Fault::AftertouchInSysex:
        Diagnostic::fatal(Diagnostic::Out, "Error: received aftertouch message during sysex");
      case detail::MidiInputParser::Fault::OtherCommandInSysex:
        Diagnostic::fatal(Diagnostic::Out, "Error: received another message during sysex");
    }
  }

 private:
  detail::MidiInputQueue& queueOf(int device) {
    detail::MidiInputQueue& queue = devices().queue(device);
    if (!held[static_cast<size_t>(device)]) {
      queue.hold();
      held[static_cast<size_t>(device)] = 1;
      heldDevices.push_back(device);
    }
    return queue;
  }

  std::vector<char> held;
  std::vector<int> heldDevices;

  static void traceMessage(const MidiMessage& m, char between) {
    detail::writeTrace(MidiInPort_linux::tracedisplay, '[', m.data[0], between, m.data[1],
                       m.data[2], ']');
  }
};

// Reads whatever arrives until the tables are freed. While the device is
// open the thread sleeps in poll; while it is closed, or failed under it, the
// thread sleeps until the descriptor changes. It never tries again without
// waiting first.
void readUntilTablesAreFreed(detail::MidiInputParser& parser, Delivery& delivery) {
  unsigned char packets[kPacketsPerRead * detail::MidiInputParser::kPacketSize];
  for (;;) {
    if (!tablesLive.load(std::memory_order_seq_cst)) return;
    unsigned seen = detail::descriptorChanges();
    {
      detail::DescriptorUse use;
      if (use.fd() >= 0) {
        int ready = detail::waitReadable(use.fd(), -1);
        if (ready == 0) continue;  // woken by a close: look again
        if (ready > 0) {
          ssize_t got = detail::openedDevice().readPackets(use.fd(), packets, sizeof packets);
          if (got > 0) {
            if (tablesLive.load(std::memory_order_seq_cst)) {
              parser.feedPackets(
                  packets, static_cast<std::size_t>(got) / detail::MidiInputParser::kPacketSize);
              delivery.release();
            }
            continue;
          }
          if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        }
      }
    }
    detail::waitForDescriptorChange(seen, tablesLive);
  }
}

// The reader tells the thread that started it when it has set itself up, so
// that initialize returns only then: a second start ends the process before
// the application goes on, and the reader's state is made from the tables
// as they stand.
struct Handshake {
  std::mutex mutex;
  std::condition_variable condition;
  bool ready = false;

  void signal() {
    std::lock_guard<std::mutex> lock(mutex);
    ready = true;
    condition.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [this] { return ready; });
  }
};

// The reader takes no signals: they go to the application's threads.
void startReader() {
  Handshake started;
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  int failed = pthread_create(&MidiInPort_linux::midiInThread, nullptr,
                              &MidiInPort_linux::interpretMidiInputStreamPrivate, &started);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (failed) Diagnostic::fatal(Diagnostic::Out, "Unable to create MIDI input thread.");
  pthread_detach(MidiInPort_linux::midiInThread);
  started.wait();
}

}  // namespace

// ---- the reader thread ----

// The argument is the starter's handshake (none when called directly).
void* MidiInPort_linux::interpretMidiInputStreamPrivate(void* starter) {
  if (threadStarts.fetch_add(1, std::memory_order_seq_cst) != 0) {
    Diagnostic::fatal(Diagnostic::Err, "Cannot run this function more than once");
  }
  // A name that ps, top and /proc show.
  pthread_setname_np(pthread_self(), "tamblo input");
  const detail::RealTimeThread keepingTime;
  Delivery delivery(numDevices);
  detail::MidiInputParser parser(numDevices, delivery);
  if (starter) static_cast<Handshake*>(starter)->signal();
  readUntilTablesAreFreed(parser, delivery);
  return nullptr;
}

// ---- objects and class tables ----

MidiInPort_linux::MidiInPort_linux() : MidiInPort_linux(0, 0) {}

MidiInPort_linux::MidiInPort_linux(int newPort, int autoOpen) : Sequencer_linux(1), port(-1) {
  if (objectCount == 0) initialize();
  objectCount += 1;
  setPort(newPort);
  if (autoOpen) open();
}

MidiInPort_linux::MidiInPort_linux(const MidiInPort_linux& other)
    : Sequencer_linux(other), port(-1) {
  objectCount += 1;
  setPort(other.port);
}

MidiInPort_linux& MidiInPort_linux::operator=(const MidiInPort_linux& other) {
  if (this == &other) return *this;
  if (other.port == -1) {
    tables().removeObject(port);
    port = -1;
  } else {
    setPort(other.port);
  }
  return *this;
}

MidiInPort_linux::~MidiInPort_linux() {
  tables().removeObject(port);
  objectCount -= 1;
  if (objectCount == 0) deinitialize();
  if (objectCount < 0) {
    Diagnostic::fatalParts(Diagnostic::Err,
                           "Error: bad MidiInPort_linux object count!: ", objectCount);
  }
}

void MidiInPort_linux::initialize() {
  int inputs = getNumInputs();
  if (inputs <= 0) {
    numDevices = inputs < 0 ? 0 : inputs;
    Diagnostic::warning(Diagnostic::Err, "Warning: no MIDI input devices");
    return;
  }
  if (devices().slotsExist()) {
    Diagnostic::fatal(Diagnostic::Out, "Error: memory leak on sysex buffers initialization");
  }
  tables().remake(inputs);
  devices().make(inputs);
  tablesLive.store(true, std::memory_order_seq_cst);
  startReader();
}

void MidiInPort_linux::deinitialize() {
  tablesLive.store(false, std::memory_order_seq_cst);
  Sequencer_linux::close();
  detail::wakeDescriptorWaiters();
  devices().free();
  tables().free();
}

bool MidiInPort_linux::hasDevice() const { return port >= 0 && devices().holds(port); }

// ---- the shared device and the pause switch ----

int MidiInPort_linux::open() {
  if (port == -1) return 0;
  Sequencer_linux::open();
  return is_open();
}

void MidiInPort_linux::close() { pause(); }

void MidiInPort_linux::closeAll() { Sequencer_linux::close(); }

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

void MidiInPort_linux::setPort(int newPort) {
  if (newPort == -1) return;
  detail::checkPortNumber(getNumPorts(), newPort);
  tables().removeObject(port);
  port = newPort;
  tables().addObject(port);
}

int MidiInPort_linux::getNumPorts() { return getNumInputs(); }

const char* MidiInPort_linux::getName() { return port == -1 ? "null" : getInputName(port); }

const char* MidiInPort_linux::getName(int inputPort) { return getInputName(inputPort); }

// ---- channel offset and trace ----

int MidiInPort_linux::getChannelOffset() const { return channelOffset; }

void MidiInPort_linux::setChannelOffset(int offset) {
  detail::checkChannelOffset(offset);
  channelOffset = offset;
}

int MidiInPort_linux::getTrace() { return tables().getTrace(port); }

int MidiInPort_linux::setTrace(int state) { return tables().setTrace(port, state); }

void MidiInPort_linux::toggleTrace() { tables().toggleTrace(port); }

// ---- the queue ----

int MidiInPort_linux::getCount() { return hasDevice() ? devices().getCount(port) : 0; }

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

void MidiInPort_linux::setBufferSize(int size) {
  if (hasDevice()) devices().setBufferSize(port, size);
}

// ---- system exclusive slots ----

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
  for (int slot = 0; slot < detail::InputDevices::kSlots; ++slot) devices().clearSysex(port, slot);
}

int MidiInPort_linux::installSysex(const unsigned char* bytes, int count) {
  return port == -1 ? -1 : installSysexPrivate(port, bytes, count);
}

int MidiInPort_linux::installSysexPrivate(int device, const unsigned char* bytes, int count) {
  if (!devices().holds(device)) return -1;
  return devices().storeSysex(device, bytes, count);
}

#include "ports/InputReader.h"

#include <signal.h>

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "Diagnostic.h"
#include "foundation/RealTimeHook.h"
#include "input/MidiInputParser.h"
#include "ports/InputDelivery.h"
#include "ports/SequencerDescriptor.h"

namespace tamblo::detail {
namespace {

// Packets one read takes at most, on the reader's stack: under a flood the
// system calls of a read cost as much as parsing a few hundred messages, so a
// read takes many.
constexpr std::size_t kPacketsPerRead = 4096;

// The reader tells the thread that started it when it has set itself up.
struct Handshake {
  std::mutex mutex;
  std::condition_variable condition;
  bool readyQ = false;

  void signal() {
    std::lock_guard<std::mutex> lock(mutex);
    readyQ = true;
    condition.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [this] { return readyQ; });
  }
};

}  // namespace

InputReader::InputReader(InputDevices& devices, int*& pauseSwitches, int*& traceSwitches,
                         std::ostream& traceOut, SigTimer& clock)
    : devices(devices),
      pauseSwitches(pauseSwitches),
      traceSwitches(traceSwitches),
      traceOut(traceOut),
      clock(clock) {}

void InputReader::setSysexLimit(int bytes) {
  sysexLimit.store(bytes < 2 ? 2 : bytes, std::memory_order_relaxed);
}

void InputReader::allowReading() { readingQ.store(true, std::memory_order_seq_cst); }

void InputReader::stopReading() { readingQ.store(false, std::memory_order_seq_cst); }

// The reader takes no signals: they go to the application's threads.
void InputReader::start(pthread_t& thread, void* (*entry)(void*)) {
  Handshake started;
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  int failed = pthread_create(&thread, nullptr, entry, &started);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (failed) Diagnostic::fatal(Diagnostic::Out, "Unable to create MIDI input thread.");
  pthread_detach(thread);
  started.wait();
}

void InputReader::run(void* starter, int deviceCount) {
  if (starts.fetch_add(1, std::memory_order_seq_cst) != 0) {
    Diagnostic::fatal(Diagnostic::Err, "Cannot run this function more than once");
  }
  // A name that ps, top and /proc show.
  pthread_setname_np(pthread_self(), "tamblo input");
  const RealTimeThread keepingTime;
  InputDelivery delivery(devices, deviceCount, pauseSwitches, traceSwitches, traceOut, clock);
  MidiInputParser parser(deviceCount, delivery);
  if (starter) static_cast<Handshake*>(starter)->signal();
  readUntilStopped(parser, delivery);
}

// Reads whatever arrives until reading stops. While the device is open the
// thread sleeps in poll; while it is closed, or failed under it, the thread
// sleeps until the descriptor changes. It never tries again without waiting
// first.
void InputReader::readUntilStopped(MidiInputParser& parser, InputDelivery& delivery) {
  unsigned char packets[kPacketsPerRead * MidiInputParser::kPacketSize];
  for (;;) {
    if (!readingQ.load(std::memory_order_seq_cst)) return;
    unsigned seen = descriptorChanges();
    {
      DescriptorUse use;
      if (use.fd() >= 0) {
        int ready = waitReadable(use.fd(), -1);
        if (ready == 0) continue;  // woken by a close: look again
        if (ready > 0) {
          ssize_t got = use.device()->readPackets(packets, sizeof packets);
          if (got > 0) {
            if (readingQ.load(std::memory_order_seq_cst)) {
              parser.setSysexLimit(sysexLimit.load(std::memory_order_relaxed));
              // Everything one read brought arrived before the read
              // returned: the clock is read once per read, not once per
              // message.
              parser.feedPackets(packets,
                                 static_cast<std::size_t>(got) / MidiInputParser::kPacketSize,
                                 clock.getTime());
              delivery.release();
            }
            continue;
          }
          if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        }
      }
    }
    waitForDescriptorChange(seen, readingQ);
  }
}

}  // namespace tamblo::detail

// A baton-driven loop: the Radio Baton's stick positions on one line that is
// rewritten in place, and every trigger (a whack) on a line of its own.
//
//   baton_monitor [SECONDS]      runs for SECONDS (default 10)
//
// It uses the sequencer TAMBLO_SEQUENCER names, else the kernel's
// /dev/sequencer, else a virtual sequencer of its own. On a virtual
// sequencer no instrument is attached, so a simulated baton stands in: it
// watches what the program sends (the query, reporting on and off) and
// injects the reports a real baton would send, stick 1 circling, stick 2
// whacking, dial 1 turning.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "LineDisplay.h"
#include "RadioBaton.h"
#include "SigTimer.h"
#include "VirtualSequencer.h"

namespace {

bool kernelDevicePresent() {
  int fd = ::open(Sequencer_linux::sequencer, O_RDWR);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The instrument, for a virtual sequencer: reads the commands the program
// wrote to output port 0 and injects reports on input device 0.
class SimulatedBaton {
 public:
  explicit SimulatedBaton(VirtualSequencer& device) : device(device), thread([this] { run(); }) {}
  ~SimulatedBaton() {
    stoppingQ = true;
    thread.join();
  }

 private:
  using Clock = std::chrono::steady_clock;

  void run() {
    const Clock::time_point start = Clock::now();
    long nextPosition = 0, nextTrigger = 700, nextDial = 250, nextButton = 1500;
    int dial = 0;
    while (!stoppingQ) {
      answerCommands();
      const long now = static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
      if (reportingQ && now >= nextPosition) {
        const double angle = now / 1000.0 * 2.0;
        report(8, static_cast<int>(64 + 50 * std::cos(angle)));
        report(9, static_cast<int>(64 + 50 * std::sin(angle)));
        report(10, static_cast<int>(40 + 30 * std::sin(angle * 3)));
        nextPosition = now + 20;
      }
      if (now >= nextTrigger) {
        report(2, 60 + static_cast<int>(now / 7 % 60));  // stick 2, its strength
        report(17, static_cast<int>(now / 13 % 128));    // x at the whack
        report(18, static_cast<int>(now / 17 % 128));    // y at the whack
        nextTrigger = now + 900;
      }
      if (now >= nextDial) {
        dial = (dial + 5) % 128;
        report(4, dial);
        nextDial = now + 250;
      }
      if (now >= nextButton) {
        report(3, 0);  // button b1
        nextButton = now + 3000;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  void report(int kind, int value) { send(0xA0, kind, value); }

  void send(int status, int p1, int p2) {
    const unsigned char bytes[3] = {static_cast<unsigned char>(status),
                                    static_cast<unsigned char>(p1),
                                    static_cast<unsigned char>(p2 & 0x7F)};
    device.inject(0, bytes, 3);
  }

  // Commands come as AF 00 00 followed by A0 code value.
  void answerCommands() {
    const std::vector<VirtualSequencer::Packet> packets = device.packets();
    for (std::size_t i = seen; i < packets.size(); ++i) {
      const VirtualSequencer::Decoded decoded = device.decode(packets[i]);
      if (decoded.target != VirtualSequencer::Decoded::MidiPort || decoded.device != 0) continue;
      for (int b = 0; b < decoded.count; ++b) take(decoded.bytes[b]);
    }
    seen = packets.size();
  }

  void take(unsigned char byte) {
    if (byte & 0x80) {
      status = byte;
      count = 0;
      return;
    }
    data[count++] = byte;
    if (count < 2) return;
    count = 0;
    if (status != 0xA0) return;
    if (data[0] == 0x0E && data[1] == 0) send(0xA0, 0x0E, 0);  // "here I am"
    if (data[0] == 0x11) reportingQ = data[1] != 0;
  }

  VirtualSequencer& device;
  std::size_t seen = 0;
  int status = 0;
  int count = 0;
  unsigned char data[2] = {};
  bool reportingQ = false;
  std::atomic<bool> stoppingQ{false};
  std::thread thread;
};

// What the hooks saw since the loop last looked. The hooks run inside
// processIncomingMessages, in the loop's own thread.
int positions = 0;
int whacks[2] = {0, 0};
int buttons = 0;

void onPosition() { ++positions; }
void onWhack1() { ++whacks[0]; }
void onWhack2() { ++whacks[1]; }
void onButton() { ++buttons; }

// The whacks of one stick since the last pass, oldest first, from its histories.
void showWhacks(RadioBaton& baton, int stick, LineDisplay& display) {
  CircularBuffer<long>& times = stick == 1 ? baton.t1timeHistory : baton.t2timeHistory;
  CircularBuffer<unsigned char>& xs = stick == 1 ? baton.x1tHistory : baton.x2tHistory;
  CircularBuffer<unsigned char>& ys = stick == 1 ? baton.y1tHistory : baton.y2tHistory;
  CircularBuffer<unsigned char>& strengths = stick == 1 ? baton.w1tHistory : baton.w2tHistory;
  const int count = std::min(whacks[stick - 1], times.getSize());
  char text[120];
  for (int i = count - 1; i >= 0; --i) {
    std::snprintf(text, sizeof text, "whack of stick %d at %ld ms: x %3d  y %3d  strength %3d",
                  stick, times[i], xs[i], ys[i], strengths[i]);
    display.setLine(text);
    display.newline();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  std::unique_ptr<VirtualSequencer> own;
  VirtualSequencer* simulated = VirtualSequencer::active();
  if (simulated == nullptr && !kernelDevicePresent()) {
    own = std::make_unique<VirtualSequencer>();
    own->install();
    simulated = own.get();
  }

  RadioBaton baton(0, 0);
  std::unique_ptr<SimulatedBaton> instrument;
  if (simulated != nullptr) instrument = std::make_unique<SimulatedBaton>(*simulated);
  std::cout << "Radio Baton on "
            << (simulated ? "a virtual sequencer, simulated" : "/dev/sequencer") << ": output "
            << baton.getOutputPort() << ", input " << baton.getInputPort() << "\n";
  if (baton.testBaton()) {
    std::cout << "The baton answered.\n";
  } else {
    std::cout << "No baton answered; showing whatever reports arrive.\n";
  }

  baton.position1Behavior = onPosition;
  baton.position2Behavior = onPosition;
  baton.trigger1Behavior = onWhack1;
  baton.trigger2Behavior = onWhack2;
  baton.b1Behavior = onButton;
  baton.positionReportingOn();

  LineDisplay display(79, std::cout);
  SigTimer clock;
  int shownWhacks = 0;
  int shownBefore = 0;
  int totalPositions = 0;
  char text[160];
  while (clock.getTimeInSeconds() < seconds) {
    baton.processIncomingMessages();
    for (int stick = 1; stick <= 2; ++stick) {
      showWhacks(baton, stick, display);
      shownWhacks += whacks[stick - 1];
      whacks[stick - 1] = 0;
    }
    totalPositions += positions;
    if (positions > 0 || shownWhacks > shownBefore) {
      positions = 0;
      std::snprintf(text, sizeof text,
                    "stick 1: x %3d  y %3d  z %3d   (-1..1: %+5.2f %+5.2f)   dial 1 %3d   b1 %d",
                    baton.x1p, baton.y1p, baton.z1p, baton.x1psf(-1.0, 1.0), baton.y1psf(-1.0, 1.0),
                    baton.d1p, buttons);
      display.setLine(text);
      shownBefore = shownWhacks;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  baton.positionReportingOff();
  display.newline();
  std::cout << "positions " << totalPositions << ", whacks " << shownWhacks << ", buttons "
            << buttons << "\n";
  instrument.reset();
  return 0;
}

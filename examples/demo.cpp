// A first look at the library: lists the sequencer's output ports, plays a
// short phrase through a MidiOutPort_linux and shows every packet the device
// received, decoded, with its arrival time.
//
// It uses the sequencer TAMBLO_SEQUENCER names (the ALSA sequencer for
// "alsa"), else the kernel's /dev/sequencer when it can be opened, else a
// virtual sequencer of its own.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "AlsaSequencer.h"
#include "MidiMessage.h"
#include "MidiOutPort_linux.h"
#include "SigTimer.h"
#include "VirtualSequencer.h"

namespace {

bool kernelDevicePresent() {
  int fd = ::open(Sequencer_linux::sequencer, O_RDWR);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void pause(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Plays four notes and keeps each message sent, stamped by a SigTimer.
std::vector<MidiMessage> playPhrase(MidiOutPort_linux& out, SigTimer& clock) {
  const int keys[] = {60, 64, 67, 72};
  clock.reset();
  std::vector<MidiMessage> sent;
  for (int key : keys) {
    out.rawsend(0x90, key, 90);
    sent.emplace_back(0x90, key, 90, clock.getTime());
    pause(120);
    out.rawsend(0x80, key, 0);
    sent.emplace_back(0x80, key, 0, clock.getTime());
  }
  return sent;
}

void playChord(MidiOutPort_linux& synth) {
  synth.rawsend(0xC0, 19);  // church organ
  for (int key : {48, 55, 64}) synth.rawsend(0x90, key, 80);
  synth.rawsend(0xE0, 0x00, 0x40);  // pitch bend at its centre
  pause(200);
  for (int key : {48, 55, 64}) synth.rawsend(0x80, key, 0);
}

void printPackets(const VirtualSequencer& device) {
  std::printf("\nPackets the device received:\n%10s  %-23s  %-8s %s\n", "time ms", "packet",
              "device", "MIDI bytes");
  for (const VirtualSequencer::Packet& packet : device.packets()) {
    std::printf("%10.3f ", packet.time);
    for (int i = 0; i < 8; ++i) {
      if (i < packet.size) {
        std::printf(" %02x", packet.bytes[i]);
      } else {
        std::printf("   ");
      }
    }
    VirtualSequencer::Decoded decoded = device.decode(packet);
    if (decoded.target == VirtualSequencer::Decoded::None) {
      std::printf("  -        (no MIDI bytes)\n");
      continue;
    }
    std::printf("  %-5s %-2d",
                decoded.target == VirtualSequencer::Decoded::MidiPort ? "midi" : "synth",
                decoded.device);
    for (int i = 0; i < decoded.count; ++i) std::printf(" %02x", decoded.bytes[i]);
    std::printf("\n");
  }
}

}  // namespace

int main() {
  SigTimer clock;  // milliseconds since the library loaded, its rate measured then
  std::unique_ptr<VirtualSequencer> own;
  if (VirtualSequencer::active()) {
    std::cout << "tamblo demo on the virtual sequencer TAMBLO_SEQUENCER describes\n";
  } else if (AlsaSequencer::active()) {
    std::cout << "tamblo demo on the ALSA sequencer\n";
  } else if (kernelDevicePresent()) {
    std::cout << "tamblo demo on " << Sequencer_linux::sequencer << "\n";
  } else {
    own = std::make_unique<VirtualSequencer>();
    own->install();
    std::cout << "tamblo demo on a virtual sequencer (no " << Sequencer_linux::sequencer
              << " here)\n";
  }
  VirtualSequencer* recorder = VirtualSequencer::active();

  {
    MidiOutPort_linux out;
    std::cout << "Output ports:\n";
    Sequencer_linux::displayOutputs(std::cout, "   ");

    std::cout << "Playing a phrase on port 0, " << out.getName() << ", traced:\n";
    out.setTrace(1);
    std::vector<MidiMessage> phrase = playPhrase(out, clock);
    out.setTrace(0);
    std::cout << std::dec << "\nThe same phrase as MidiMessages, times in ms from a SigTimer:\n";
    for (const MidiMessage& message : phrase) std::cout << "   " << message << "\n";
    std::cout << std::dec;

    for (int port = 0; port < MidiOutPort_linux::getNumPorts(); ++port) {
      if (out.getOutputType(port) != 2) continue;
      MidiOutPort_linux synth(port, 1);
      std::cout << "Playing a chord on port " << port << ", " << synth.getName() << "\n";
      playChord(synth);
      break;
    }
  }

  if (recorder) {
    printPackets(*recorder);
  } else {
    std::cout << "(only a virtual sequencer records the packets it receives)\n";
  }
  return 0;
}

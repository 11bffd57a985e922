/*
 * Counts port objects per port in two vectors that outlive any one open device. movePortUse
 * translates a port number into a MIDI device number and passes on the first arrival and the last
 * departure; with no device open it just counts, and tellPortsInUse replays the counts to the next
 * one. One mutex covers both.
 */
#include "ports/PortUse.h"

#include <mutex>
#include <vector>

#include "Sequencer_linux.h"
#include "ports/SequencerDescriptor.h"
#include "ports/SequencerPorts.h"

namespace tamblo::detail {
namespace {

struct Use {
  int objects = 0;
  int device = -1;  // the MIDI device the port was when its first object came
};

struct Uses {
  std::mutex mutex;
  std::vector<Use> byPort[2];  // by direction, then by port number
};

// Never destroyed: a port object may be destroyed by a static destructor.
Uses& uses() {
  static Uses* made = new Uses;
  return *made;
}

size_t indexOf(OpenSequencer::Direction direction) {
  return direction == OpenSequencer::Direction::Input ? 0 : 1;
}

// Gives -1 for a port past the list, a missing table or an output of another type; movePortUse
// then counts nothing.
int midiDeviceOf(OpenSequencer::Direction direction, int port) {
  if (direction == OpenSequencer::Direction::Input) {
    return port < Sequencer_linux::indevcount && Sequencer_linux::indevnum
               ? Sequencer_linux::indevnum[port]
               : -1;
  }
  if (port >= Sequencer_linux::outdevcount || !Sequencer_linux::outdevtype ||
      Sequencer_linux::outdevtype[port] != kMidiPortType) {
    return -1;
  }
  return Sequencer_linux::outdevnum[port];
}

void tellCurrent(OpenSequencer::Direction direction, int device, bool used) {
  // Holds off a close of the device until the call is done.
  DescriptorUse use;
  if (use.device()) use.device()->useMidiPort(device, direction, used);
}

}  // namespace

void movePortUse(OpenSequencer::Direction direction, int from, int to) {
  // Moving a sole object from 1 to 2 announces port 2 first, then lets port 1 go.
  if (from == to) return;
  std::lock_guard<std::mutex> lock(uses().mutex);
  std::vector<Use>& table = uses().byPort[indexOf(direction)];
  if (to >= 0) {
    const int device = midiDeviceOf(direction, to);
    if (device >= 0) {
      if (table.size() <= static_cast<size_t>(to)) table.resize(static_cast<size_t>(to) + 1);
      Use& use = table[static_cast<size_t>(to)];
      if (use.objects++ == 0) {
        use.device = device;
        tellCurrent(direction, device, true);
      }
    }
  }
  if (from >= 0 && static_cast<size_t>(from) < table.size()) {
    Use& use = table[static_cast<size_t>(from)];
    // Names the device noted at the first arrival, since a rebuilt database may number ports
    // differently. The test above 0 skips ports that were never counted.
    if (use.objects > 0 && --use.objects == 0) tellCurrent(direction, use.device, false);
  }
}

void tellPortsInUse(OpenSequencer& device) {
  std::lock_guard<std::mutex> lock(uses().mutex);
  for (auto direction : {OpenSequencer::Direction::Input, OpenSequencer::Direction::Output}) {
    for (const Use& use : uses().byPort[indexOf(direction)]) {
      // Speaks to the given device directly, as the openers call this before it becomes the
      // current one.
      if (use.objects > 0) device.useMidiPort(use.device, direction, true);
    }
  }
}

}  // namespace tamblo::detail

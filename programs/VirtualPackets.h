// Shared by the programs: a virtual sequencer of their own when there is no
// sequencer device, and the decoded listing of what went out through it.
#ifndef TAMBLO_PROGRAM_VIRTUAL_PACKETS_H
#define TAMBLO_PROGRAM_VIRTUAL_PACKETS_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <vector>

#include "Sequencer_linux.h"
#include "VirtualSequencer.h"

namespace tamblo::programs {

// True when the program should run on a virtual sequencer of its own: asked
// for, or no device to be had (neither TAMBLO_SEQUENCER nor the kernel's).
inline bool wantsOwnVirtualSequencer(bool asked) {
  if (asked) return true;
  const char* chosen = std::getenv("TAMBLO_SEQUENCER");
  if (chosen != nullptr && *chosen != '\0') return false;
  return ::access(Sequencer_linux::sequencer, F_OK) != 0;
}

// Prints every packet written since the last call, one line each:
// "  <ms> ms  port <n>  <bytes in hex>", and forgets them.
inline void printNewPackets(VirtualSequencer& device, std::ostream& out) {
  if (device.packetCount() == 0) return;
  const std::vector<VirtualSequencer::Packet> packets = device.packets();
  device.clearPackets();
  const int midiPorts = static_cast<int>(device.config().midiPorts.size());
  for (const VirtualSequencer::Packet& packet : packets) {
    const VirtualSequencer::Decoded decoded = device.decode(packet);
    if (decoded.target == VirtualSequencer::Decoded::None || decoded.count == 0) continue;
    const int port = decoded.target == VirtualSequencer::Decoded::Synth ? midiPorts + decoded.device
                                                                         : decoded.device;
    char line[64];
    int used = std::snprintf(line, sizeof line, "%9.1f ms  port %d ", packet.time, port);
    for (int i = 0; i < decoded.count && used < static_cast<int>(sizeof line) - 4; ++i) {
      used += std::snprintf(line + used, sizeof line - used, " %02X", decoded.bytes[i]);
    }
    out << line << '\n';
  }
  out.flush();
}

}  // namespace tamblo::programs

#endif

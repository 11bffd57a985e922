/*
 * Registers a static callback with the sequencer class for the lifetime of one object and hands it
 * the object as context, so the object must outlive the sending.
 */
#include "PacketListing.h"

#include <cstdio>

namespace tamblo::programs {

PacketListing::PacketListing(VirtualSequencer& device) : device(device) {
  VirtualSequencer::setWriteListener(&PacketListing::print, this);
}

PacketListing::~PacketListing() { VirtualSequencer::setWriteListener(nullptr, nullptr); }

void PacketListing::print(const VirtualSequencer::Packet& packet, void* context) {
  VirtualSequencer& device = static_cast<PacketListing*>(context)->device;
  const VirtualSequencer::Decoded decoded = device.decode(packet);
  if (decoded.target == VirtualSequencer::Decoded::None || decoded.count == 0) return;
  // Synth devices are numbered on after the MIDI ports: with two ports, synth device 1 prints as
  // port 3.
  const int port = decoded.target == VirtualSequencer::Decoded::Synth
                       ? static_cast<int>(device.config().midiPorts.size()) + decoded.device
                       : decoded.device;
  std::printf("%9.1f ms  port %d ", packet.time, port);
  for (int i = 0; i < decoded.count; ++i) std::printf(" %02X", decoded.bytes[i]);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace tamblo::programs

// Shared by the programs: a listing of every packet that goes out through
// their own virtual sequencer.
#ifndef TAMBLO_PROGRAM_VIRTUAL_PACKETS_H
#define TAMBLO_PROGRAM_VIRTUAL_PACKETS_H

#include <cstdio>

#include "VirtualSequencer.h"

namespace tamblo::programs {

// Prints each packet on standard output as it goes out, one line a packet:
// "<ms> ms  port <n>  <bytes in hex>", the time since listing began. The
// listing is complete even when the program ends in the middle of a send.
class PacketListing {
 public:
  explicit PacketListing(VirtualSequencer& device) : device(device) {
    VirtualSequencer::setWriteListener(&PacketListing::print, this);
  }
  ~PacketListing() { VirtualSequencer::setWriteListener(nullptr, nullptr); }
  PacketListing(const PacketListing&) = delete;
  PacketListing& operator=(const PacketListing&) = delete;

 private:
  static void print(const VirtualSequencer::Packet& packet, void* context) {
    VirtualSequencer& device = static_cast<PacketListing*>(context)->device;
    const VirtualSequencer::Decoded decoded = device.decode(packet);
    if (decoded.target == VirtualSequencer::Decoded::None || decoded.count == 0) return;
    const int port = decoded.target == VirtualSequencer::Decoded::Synth
                         ? static_cast<int>(device.config().midiPorts.size()) + decoded.device
                         : decoded.device;
    std::printf("%9.1f ms  port %d ", packet.time, port);
    for (int i = 0; i < decoded.count; ++i) std::printf(" %02X", decoded.bytes[i]);
    std::printf("\n");
    std::fflush(stdout);
  }

  VirtualSequencer& device;
};

}  // namespace tamblo::programs

#endif

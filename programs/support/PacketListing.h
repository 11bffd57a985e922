// A listing of every packet that goes out through a program's own virtual
// sequencer, printed on standard output as it goes out, one line a packet:
// "<ms> ms  port <n>  <bytes in hex>", the time since listing began. The
// listing is complete even when the program ends in the middle of a send.
#ifndef TAMBLO_PROGRAMS_PACKET_LISTING_H
#define TAMBLO_PROGRAMS_PACKET_LISTING_H

#include "VirtualSequencer.h"

namespace tamblo::programs {

class PacketListing {
 public:
  explicit PacketListing(VirtualSequencer& device);
  ~PacketListing();
  PacketListing(const PacketListing&) = delete;
  PacketListing& operator=(const PacketListing&) = delete;

 private:
  static void print(const VirtualSequencer::Packet& packet, void* context);

  VirtualSequencer& device;
};

}  // namespace tamblo::programs

#endif

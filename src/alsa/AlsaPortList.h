// Internal: the ALSA ports the device lists as the library's MIDI devices,
// and how a new scan of ALSA's clients becomes the next list without
// changing the numbers of the ports that stay.
#ifndef TAMBLO_ALSA_PORT_LIST_H
#define TAMBLO_ALSA_PORT_LIST_H

#include <cstddef>
#include <string>
#include <vector>

namespace tamblo::detail {

struct AlsaAddress {
  int client = -1;
  int port = -1;
  bool operator==(const AlsaAddress& other) const {
    return client == other.client && port == other.port;
  }
};

// One MIDI device of the list. The program's own client is one device: its
// input port as the input, its output port's subscribers as the output.
struct AlsaPort {
  AlsaAddress address;
  std::string clientName;
  std::string name;
  bool readableQ = false;
  bool writableQ = false;
  bool hardwareQ = false;
  bool ownQ = false;
  // Not found by the last scan: listed still, so that the numbers after it
  // stay, but nothing goes to it or comes from it.
  bool goneQ = false;
};

// The next list after a scan found `found` (in ALSA's order). The first
// scan is ALSA's order. After that every port listed keeps its number: a
// port still there keeps its entry, the program's own client its own (its
// address may be new); a port that has gone keeps its entry, marked gone,
// until a port of the same client and port name takes it again (a device
// plugged in again); new ports come after, up to limit entries in all.
std::vector<AlsaPort> mergePortList(const std::vector<AlsaPort>& listed,
                                    const std::vector<AlsaPort>& found, std::size_t limit);

}  // namespace tamblo::detail

#endif

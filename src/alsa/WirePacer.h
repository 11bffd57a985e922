// Internal: the pace of output to a hardware MIDI port. The kernel hands
// the ALSA sequencer's events for such a port to its rawmidi buffer (4 KB by
// default) and drops, without telling the sender, an event that does not fit
// whole; the port empties the buffer at the MIDI wire speed. So a long system
// exclusive message sent at once would lose all but its first kilobytes.
// The pacer lets a burst of half the buffer through at once and then keeps
// to the wire speed.
#ifndef TAMBLO_WIRE_PACER_H
#define TAMBLO_WIRE_PACER_H

#include <chrono>
#include <cstddef>

namespace tamblo::detail {

class WirePacer {
 public:
  using Clock = std::chrono::steady_clock;
  // 31250 baud, ten bits a byte.
  static constexpr long kBytesPerSecond = 3125;
  static constexpr size_t kBurstBytes = 2048;

  // How long to wait at now before handing count more bytes to the port;
  // they are counted as handed over after that wait.
  Clock::duration delayFor(size_t count, Clock::time_point now);

 private:
  static Clock::duration wireTime(size_t bytes);

  Clock::time_point drained{};  // when what was handed over has left the port
};

}  // namespace tamblo::detail

#endif

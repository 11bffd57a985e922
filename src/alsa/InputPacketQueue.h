// Internal: received MIDI bytes as the kernel's OSS emulation delivers them,
// queued for the descriptor the library reads. Each event becomes a time
// mark {2, t0, t1, t2} (10 ms ticks since the first event, 24-bit little
// endian) when its tick differs from the last event's, then one packet
// {5, byte, device, 0} per byte. The queue has a fixed capacity, so the
// thread that fills it allocates nothing; an event that does not fit whole
// is refused, never cut.
#ifndef TAMBLO_INPUT_PACKET_QUEUE_H
#define TAMBLO_INPUT_PACKET_QUEUE_H

#include <chrono>
#include <cstddef>
#include <vector>

namespace tamblo::detail {

class InputPacketQueue {
 public:
  using Clock = std::chrono::steady_clock;

  explicit InputPacketQueue(size_t capacityBytes);

  // False when the event's packets do not fit (nothing is queued then).
  bool push(int device, const unsigned char* bytes, size_t count, Clock::time_point now);

  // Sends what is queued to a non-blocking stream socket, in whole packets
  // only as far as the socket takes them. -1 when the socket failed (errno
  // set; EAGAIN when it is merely full), else the bytes sent.
  long sendTo(int fd);

  size_t size() const { return queued; }
  bool empty() const { return queued == 0; }

 private:
  void append(const unsigned char* bytes, size_t count);

  std::vector<unsigned char> ring;
  size_t head = 0;    // first queued byte
  size_t queued = 0;  // queued bytes; a send may leave part of a packet, the rest follows
  bool timerRunningQ = false;
  Clock::time_point timerStart;
  long lastTick = -1;
};

}  // namespace tamblo::detail

#endif

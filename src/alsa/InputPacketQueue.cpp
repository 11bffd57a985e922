/*
 * Turns received MIDI events into four-byte packets in a ring buffer and sends them on to a
 * socket. push works out the event's tick, checks that mark and bytes fit together, and only then
 * changes any state; sendTo drains from head. Both work on head and queued, which have no lock
 * here, so calls from different threads need one outside.
 */
#include "alsa/InputPacketQueue.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "device/SequencerPackets.h"

namespace tamblo::detail {
namespace {

constexpr long kTickMs = 10;
constexpr size_t kPacket = packets::kShortSize;

}  // namespace

// Rounds down to whole packets but never below one: 10 bytes give a ring of 8, 3 give 4.
InputPacketQueue::InputPacketQueue(size_t capacityBytes)
    : ring(std::max(capacityBytes - capacityBytes % kPacket, kPacket)) {}

void InputPacketQueue::append(const unsigned char* bytes, size_t count) {
  size_t tail = (head + queued) % ring.size();
  size_t first = std::min(count, ring.size() - tail);
  std::copy(bytes, bytes + first, ring.begin() + static_cast<long>(tail));
  std::copy(bytes + first, bytes + count, ring.begin());
  queued += count;
}

bool InputPacketQueue::push(int device, const unsigned char* bytes, size_t count,
                            Clock::time_point now) {
  // No bytes, no event: no lone time mark, and the timer does not start.
  if (count == 0) return true;
  long tick = 0;
  if (timerRunningQ) {
    tick = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - timerStart).count() / kTickMs);
  }
  bool mark = !timerRunningQ || tick != lastTick;
  size_t needed = count * kPacket + (mark ? kPacket : 0);
  // Refused before timer or lastTick change, so a mark that was due stays due for the next event.
  if (needed > ring.size() - queued) return false;
  if (!timerRunningQ) {
    timerRunningQ = true;
    timerStart = now;
  }
  if (mark) {
    unsigned char packet[kPacket];
    packets::encodeTimeMark(packet, tick);
    append(packet, kPacket);
    lastTick = tick;
  }
  // Packets start at multiples of 4 in a ring of a multiple of 4 bytes, so
  // none wraps around in its middle.
  size_t tail = (head + queued) % ring.size();
  const unsigned char deviceByte = static_cast<unsigned char>(device);
  for (size_t i = 0; i < count; ++i) {
    packets::encodeMidiByte(&ring[tail], bytes[i], deviceByte);
    tail += kPacket;
    if (tail == ring.size()) tail = 0;
  }
  queued += count * kPacket;
  return true;
}

long InputPacketQueue::sendTo(int fd) {
  long sent = 0;
  while (queued > 0) {
    size_t run = std::min(queued, ring.size() - head);
    ssize_t n = ::send(fd, ring.data() + head, run, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sent > 0 && errno == EAGAIN ? sent : -1;
    }
    // Both move by the same n, so head + queued stays on a packet boundary even after a send that
    // stops inside a packet.
    head = (head + static_cast<size_t>(n)) % ring.size();
    queued -= static_cast<size_t>(n);
    sent += n;
    if (static_cast<size_t>(n) < run) break;
  }
  return sent;
}

}  // namespace tamblo::detail

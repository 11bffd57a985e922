// Internal: how much room the clients that receive from an ALSA port have
// left in their input queues, asked of the kernel on the sequencer's own
// descriptor. libasound asks only about the caller's own client; the
// kernel answers for any client.
#ifndef TAMBLO_ALSA_RECEIVER_ROOM_H
#define TAMBLO_ALSA_RECEIVER_ROOM_H

#include <array>
#include <cstddef>

namespace tamblo::detail {

// The user clients an event sent to client:port lands in: the client
// itself when it is a program, else (a kernel client such as Midi Through,
// which passes the event on at once) the programs connected from that port
// (a virtual MIDI port's readers hear its other side instead: waiting for
// them as well only waits longer than needed); for an event sent to whoever
// is connected from client:port (toSubscribersQ), the programs connected
// from it.
struct AlsaReceivers {
  static constexpr size_t kMost = 8;
  std::array<int, kMost> clients{};
  size_t count = 0;
};
AlsaReceivers alsaReceiversOf(int seqFd, int client, int port, bool toSubscribersQ);

// The free cells of each receiver's input queue, less a reserve for what
// other senders put there meanwhile, the least of them; kAlsaRoomUnknown
// when none of them says (no receivers, or the kernel did not answer).
constexpr int kAlsaRoomUnknown = 1 << 30;
int alsaReceiverRoom(int seqFd, const AlsaReceivers& receivers);

}  // namespace tamblo::detail

#endif

// Internal: the descriptor the library's own devices hand out, one end of a
// stream socket pair that carries the device's packets, and what they share
// about it.
#ifndef TAMBLO_PACKET_SOCKET_H
#define TAMBLO_PACKET_SOCKET_H

#include <sys/types.h>

#include <cstddef>

namespace tamblo::detail {

// Identity of a descriptor's open socket, the same for every duplicate.
struct SocketId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const SocketId& other) const {
    return device == other.device && inode == other.inode;
  }
};

bool socketIdOf(int fd, SocketId& id);

// Reads whole 4-byte packets as the kernel's device does: an empty socket
// answers -1 with EAGAIN at once. The rest of a packet whose start arrived is
// waited for, even across a signal: its start is consumed already, and every
// later packet would be read out of step.
ssize_t readWholePackets(int fd, void* buffer, size_t count);

}  // namespace tamblo::detail

#endif

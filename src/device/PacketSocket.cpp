/*
 * Identifies sockets by device and inode, and reads packets from a stream socket, which may split
 * them, without returning a partial one.
 */
#include "device/PacketSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>

#include "device/SequencerPackets.h"

namespace tamblo::detail {

bool socketIdOf(int fd, SocketId& id) {
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0) return false;
  id = {info.st_dev, info.st_ino};
  return true;
}

ssize_t readWholePackets(int fd, void* buffer, size_t count) {
  constexpr size_t size = packets::kShortSize;
  count -= count % size;
  if (count == 0) return 0;
  ssize_t got = ::recv(fd, buffer, count, MSG_DONTWAIT);
  if (got <= 0) return got;
  size_t have = static_cast<size_t>(got);
  // If 6 bytes arrived, 2 more are awaited to make 8. They fit, since count was rounded down to
  // whole packets.
  while (have % size != 0) {
    ssize_t rest = ::recv(fd, static_cast<char*>(buffer) + have, size - have % size, MSG_WAITALL);
    if (rest > 0) {
      have += static_cast<size_t>(rest);
    } else if (rest < 0 && errno == EINTR) {
      continue;
    } else {
      have -= have % size;  // the device end is gone
    }
  }
  return static_cast<ssize_t>(have);
}

}  // namespace tamblo::detail

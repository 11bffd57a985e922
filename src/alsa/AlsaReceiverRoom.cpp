// The kernel's own structures for these requests: libasound's headers
// declare the same names in other forms, so this file includes only the
// kernel's.
#include "alsa/AlsaReceiverRoom.h"

#include <sound/asequencer.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>

namespace tamblo::detail {
namespace {

// The input pool of a client: its size and free cells, or false for a
// kernel client (which has none) or one that has gone.
bool inputPool(int seqFd, int client, int& size, int& free) {
  snd_seq_client_pool pool;
  std::memset(&pool, 0, sizeof pool);
  pool.client = client;
  if (::ioctl(seqFd, SNDRV_SEQ_IOCTL_GET_CLIENT_POOL, &pool) < 0) return false;
  if (pool.input_pool <= 0) return false;
  size = pool.input_pool;
  free = pool.input_free;
  return true;
}

}  // namespace

AlsaReceivers alsaReceiversOf(int seqFd, int client, int port, bool toSubscribersQ) {
  AlsaReceivers receivers;
  int size = 0;
  int free = 0;
  if (!toSubscribersQ && inputPool(seqFd, client, size, free)) {
    receivers.clients[receivers.count++] = client;
    return receivers;
  }
  snd_seq_query_subs query;
  std::memset(&query, 0, sizeof query);
  query.root.client = static_cast<unsigned char>(client);
  query.root.port = static_cast<unsigned char>(port);
  query.type = SNDRV_SEQ_QUERY_SUBS_READ;
  for (query.index = 0; receivers.count < AlsaReceivers::kMost; ++query.index) {
    if (::ioctl(seqFd, SNDRV_SEQ_IOCTL_QUERY_SUBS, &query) < 0 || query.index >= query.num_subs) {
      break;
    }
    const int subscriber = query.addr.client;
    if (inputPool(seqFd, subscriber, size, free)) receivers.clients[receivers.count++] = subscriber;
  }
  return receivers;
}

int alsaReceiverRoom(int seqFd, const AlsaReceivers& receivers) {
  int room = kAlsaRoomUnknown;
  for (size_t i = 0; i < receivers.count; ++i) {
    int size = 0;
    int free = 0;
    if (!inputPool(seqFd, receivers.clients[i], size, free)) continue;
    // An eighth of the queue is left for whoever else sends to it.
    room = std::min(room, free - size / 8);
  }
  return room;
}

}  // namespace tamblo::detail

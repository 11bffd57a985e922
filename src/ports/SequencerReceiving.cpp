// Sequencer_linux's receiving: packets from the shared descriptor, and the
// MIDI bytes they carry.
#include <cerrno>

#include "Sequencer_linux.h"
#include "device/SequencerPackets.h"
#include "ports/SequencerDescriptor.h"

namespace detail = tamblo::detail;
namespace packets = tamblo::detail::packets;

namespace {

// A close from another thread wakes read's wait at once; the limit only
// covers a descriptor replaced behind the library's back with setFd.
constexpr int kReadWaitSliceMs = 500;

}  // namespace

int Sequencer_linux::rawread(unsigned char* packets, int count) {
  if (!packets || count <= 0) return 0;
  detail::DescriptorUse use;
  if (!use.device()) {
    errno = EBADF;
    return -1;
  }
  return static_cast<int>(use.device()->readPackets(packets, static_cast<size_t>(count) * 4));
}

int Sequencer_linux::read(unsigned char* bytes, unsigned char* devices, int count) {
  if (!bytes || !devices) return 0;
  int stored = 0;
  while (stored < count) {
    // Looked up afresh each time: another thread may close the device.
    detail::DescriptorUse use;
    if (use.fd() < 0) break;
    int ready = detail::waitReadable(use.fd(), kReadWaitSliceMs);
    if (ready < 0) break;
    if (ready == 0) continue;
    ssize_t got = use.device()->readPackets(midi_read_packet, sizeof midi_read_packet);
    if (got == static_cast<ssize_t>(sizeof midi_read_packet)) {
      packets::MidiByte midi;
      if (packets::decodeMidiByte(midi_read_packet, packets::kShortSize, midi)) {
        bytes[stored] = midi.byte;
        devices[stored] = static_cast<unsigned char>(midi.device);
        ++stored;
      }
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    break;  // the device failed or reached its end
  }
  return stored;
}

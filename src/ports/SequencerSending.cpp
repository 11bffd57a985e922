// Sequencer_linux's sending: MIDI bytes to an output port, as the packets of
// an external MIDI port or through the synthesizer's message collector.
#include <algorithm>
#include <cerrno>

#include "Sequencer_linux.h"
#include "device/SequencerPackets.h"
#include "ports/SequencerDescriptor.h"
#include "ports/SequencerPorts.h"

namespace detail = tamblo::detail;
namespace packets = tamblo::detail::packets;

namespace {

// The shared packet holds the last byte sent, as after single writes.
void keepLastPacket(int device, unsigned char byte) {
  packets::encodeMidiByte(Sequencer_linux::midi_write_packet, byte,
                          static_cast<unsigned char>(device));
}

int writeMidiBytes(int device, const unsigned char* bytes, int count) {
  const bool all = detail::writeMidi(device, bytes, static_cast<size_t>(count));
  keepLastPacket(device, bytes[count - 1]);
  return all ? 1 : 0;
}

// Values of another type go to the device in blocks of its bytes.
template <class T>
int writeMidiBytes(int device, const T* values, int count) {
  unsigned char block[detail::kMidiPacketsPerWrite];
  bool all = true;
  for (int start = 0; start < count; start += static_cast<int>(sizeof block)) {
    const int inBlock = std::min(count - start, static_cast<int>(sizeof block));
    for (int i = 0; i < inBlock; ++i) block[i] = static_cast<unsigned char>(values[start + i]);
    all &= writeMidiBytes(device, block, inBlock) == 1;
  }
  return all ? 1 : 0;
}

}  // namespace

int Sequencer_linux::writeByte(int port, int byte) {
  detail::checkOutputPort(port);
  switch (outdevtype[port]) {
    case detail::kMidiPortType: {
      const unsigned char midi = static_cast<unsigned char>(byte);
      return writeMidiBytes(outdevnum[port], &midi, 1);
    }
    case detail::kSynthType: {
      int sent = writeInternal(outdevnum[port], byte & 0xFF);
      // A byte the collector holds for an unfinished message is accepted
      // too; only a packet that could not be written is a failure.
      bool held = synth_message_bytes_expected != 0;
      return held || sent > 0;
    }
    default:
      return 0;
  }
}

int Sequencer_linux::write(int port, int byte) { return writeByte(port, byte); }

namespace {

template <class T>
int writeAll(int port, const T* values, int count, int (*writeOne)(int, int)) {
  if (count < 0 || (count > 0 && !values)) return 0;
  if (count > 0) {
    detail::checkOutputPort(port);
    if (Sequencer_linux::outdevtype[port] == detail::kMidiPortType) {
      return writeMidiBytes(Sequencer_linux::outdevnum[port], values, count);
    }
  }
  int all = 1;
  for (int i = 0; i < count; ++i) {
    all &= writeOne(port, static_cast<unsigned char>(values[i]));
  }
  return all;
}

}  // namespace

int Sequencer_linux::write(int port, const unsigned char* bytes, int count) {
  return writeAll(port, bytes, count, &Sequencer_linux::write);
}

int Sequencer_linux::write(int port, const char* bytes, int count) {
  return writeAll(port, bytes, count, &Sequencer_linux::write);
}

int Sequencer_linux::write(int port, const int* values, int count) {
  return writeAll(port, values, count, &Sequencer_linux::write);
}

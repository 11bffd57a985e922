// Sequencer_linux's sending: MIDI bytes to an output port, as the packets of
// an external MIDI port or through the synthesizer's message collector.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Sequencer_linux.h"
#include "device/SequencerPackets.h"
#include "ports/SequencerDescriptor.h"
#include "ports/SequencerPorts.h"

namespace detail = tamblo::detail;
namespace packets = tamblo::detail::packets;

namespace {

// MIDI bytes to an external port go out as their 4-byte packets, as many in
// one write as this holds: a channel message or a short system exclusive
// message is one write, a longer one a few.
constexpr int kPacketsPerWrite = 256;

// Writes count packets of one block. A write the device takes in part goes
// on with the rest; a packet it refuses is given up, as it would be if it
// had been written alone, and the ones after it are still written. True
// when the device took every packet.
bool writeBlock(const unsigned char* block, int count) {
  bool all = true;
  int done = 0;
  while (done < count) {
    const long written =
        detail::writePackets(block + done * packets::kShortSize,
                             static_cast<size_t>(count - done) * packets::kShortSize);
    if (written <= 0) {
      all = false;
      ++done;
    } else {
      done += static_cast<int>((written + packets::kShortSize - 1) / packets::kShortSize);
    }
  }
  return all;
}

template <class T>
int writeMidiBytes(int device, const T* values, int count) {
  unsigned char block[kPacketsPerWrite * packets::kShortSize];
  bool all = true;
  for (int start = 0; start < count; start += kPacketsPerWrite) {
    const int inBlock = std::min(count - start, kPacketsPerWrite);
    for (int i = 0; i < inBlock; ++i) {
      packets::encodeMidiByte(block + i * packets::kShortSize,
                              static_cast<unsigned char>(values[start + i]),
                              static_cast<unsigned char>(device));
    }
    all &= writeBlock(block, inBlock);
    // The shared packet holds the last byte sent, as after single writes.
    std::memcpy(Sequencer_linux::midi_write_packet, block + (inBlock - 1) * packets::kShortSize,
                packets::kShortSize);
  }
  return all ? 1 : 0;
}

}  // namespace

int Sequencer_linux::writeByte(int port, int byte) {
  detail::checkOutputPort(port);
  switch (outdevtype[port]) {
    case detail::kMidiPortType:
      packets::encodeMidiByte(midi_write_packet, static_cast<unsigned char>(byte),
                              static_cast<unsigned char>(outdevnum[port]));
      return detail::writePackets(midi_write_packet, sizeof midi_write_packet) > 0;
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

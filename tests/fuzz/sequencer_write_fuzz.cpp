// Arbitrary bytes sent to MIDI ports and synthesizers through the whole output
// path, against a virtual sequencer. The collector's fatal messages are
// expected outcomes; anything else going wrong is a finding.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "MidiOutPort_linux.h"
#include "VirtualSequencer.h"

namespace {

VirtualSequencer& device() {
  static VirtualSequencer* made = [] {
    VirtualSequencer::Config config;
    config.midiPorts = {"Fuzz MIDI"};
    config.synths = {{"Fuzz FM", 0, 1}, {"Fuzz Wave", 1, 0}};
    auto* sequencer = new VirtualSequencer(config);
    sequencer->install();
    return sequencer;
  }();
  return *made;
}

}  // namespace

// The first byte picks the port (and whether a trace is on), the rest is sent
// in pieces whose lengths come from the data too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  device();
  static MidiOutPort_linux* out = new MidiOutPort_linux(0, 1);
  if (size == 0) return 0;
  return tamblo::fuzz::guarded([&] {
    // A previous input may have ended inside a synthesizer message.
    Sequencer_linux::synth_message_bytes_expected = 0;
    Sequencer_linux::synth_message_buffer_count = 0;
    out->setPort(data[0] % MidiOutPort_linux::getNumPorts());
    out->setTrace(data[0] & 0x80);
    size_t at = 1;
    while (at < size) {
      size_t piece = 1 + data[at] % 4;
      ++at;
      piece = piece > size - at ? size - at : piece;
      const unsigned char* bytes = data + at;
      switch (piece) {
        case 0:
          break;
        case 1:
          out->rawsend(bytes[0]);
          break;
        case 2:
          out->rawsend(bytes[0], bytes[1]);
          break;
        case 3:
          out->rawsend(bytes[0], bytes[1], bytes[2]);
          break;
        default:
          if (bytes[0] == 0xF0) {
            out->sysex(bytes, static_cast<int>(piece));
          } else {
            out->rawsend(bytes, static_cast<int>(piece));
          }
      }
      at += piece;
    }
    device().clearPackets();
  });
}

// Sequencer_linux's synthesizer messages: the bytes for an internal
// synthesizer are collected into a whole MIDI message, which goes out as one
// 8-byte synthesizer packet.
#include "Diagnostic.h"
#include "Sequencer_linux.h"
#include "device/SequencerPackets.h"
#include "ports/SequencerDescriptor.h"

using tamblo::Diagnostic;
namespace detail = tamblo::detail;
namespace packets = tamblo::detail::packets;

// Takes one byte at a time and returns 0 until the message is whole, then the result of sending
// it. For 0x90, 60, 100 the first two calls return 0 and the third transmits.
int Sequencer_linux::writeInternal(int synth, int byte) {
  byte &= 0xFF;
  if (synth_message_bytes_expected == 0) {
    synth_message_curr_device = synth;
    if (byte < 0x80) {
      Diagnostic::fatalParts(Diagnostic::Err, "Error: MIDI output byte: ", byte,
                             " is not a command byte.");
    }
    if (byte >= 0xF0) Diagnostic::fatal(Diagnostic::Err, "Cannot handle 0xf0 commands yet");
    synth_message_buffer[0] = static_cast<unsigned char>(byte);
    synth_message_buffer_count = 1;
    // Commands 0xC0 to 0xDF carry one data byte, the others two; 0xC5 therefore waits for 2 bytes
    // in all and 0x95 for 3.
    synth_message_bytes_expected = (byte >= 0xC0 && byte <= 0xDF) ? 2 : 3;
  } else {
    // One buffer serves all synthesizers, so a message must be finished before another device's
    // bytes may start.
    if (synth != synth_message_curr_device) {
      Diagnostic::fatal(Diagnostic::Err, "Error: device number changed during message");
    }
    if (byte >= 0x80) {
      Diagnostic::fatalParts(Diagnostic::Err,
                             "Error: expecting MIDI data but got MIDI command: ", byte);
    }
    // The index stays at 2 or below, as no message expects more than 3 bytes.
    synth_message_buffer[synth_message_buffer_count++] = static_cast<unsigned char>(byte);
  }
  if (synth_message_buffer_count < synth_message_bytes_expected) return 0;
  int sent = transmitMessageToInternalSynth();
  // Cleared even when the write failed, so the next byte starts a new message and writeByte sees
  // that nothing is held.
  synth_message_bytes_expected = 0;
  synth_message_buffer_count = 0;
  return sent;
}

int Sequencer_linux::transmitMessageToInternalSynth() {
  // The low four bits are the channel and do not affect the choice: 0x93 is handled as 0x90.
  switch (synth_message_buffer[0] & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
      return transmitVoiceMessage();
    case 0xB0:
    case 0xC0:
    case 0xD0:
    case 0xE0:
      return transmitCommonMessage();
    // Through writeInternal neither this case nor the default is reached, since it refuses first
    // bytes below 0x80 and from 0xF0 up.
    case 0xF0:
      Diagnostic::fatal(Diagnostic::Err, "Cannot handle 0xf0 commands yet");
    default:
      Diagnostic::fatal(Diagnostic::Err, "Error: unknown MIDI command");
  }
}

int Sequencer_linux::transmitVoiceMessage() {
  packets::encodeSynthVoice(synth_write_message, synth_message_curr_device, synth_message_buffer[0],
                            synth_message_buffer[1], synth_message_buffer[2]);
  return detail::writePackets(synth_write_message, sizeof synth_write_message) > 0;
}

int Sequencer_linux::transmitCommonMessage() {
  if (!packets::encodeSynthCommon(synth_write_message, synth_message_curr_device,
                                  synth_message_buffer[0], synth_message_buffer[1],
                                  synth_message_buffer[2])) {
    Diagnostic::fatal(Diagnostic::Err, "Unknown Common MIDI message");
  }
  return detail::writePackets(synth_write_message, sizeof synth_write_message) > 0;
}

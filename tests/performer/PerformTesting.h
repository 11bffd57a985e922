// Helpers shared by the performer's tests: small MIDI files written from
// tables of timed bytes, and the messages a port received.
#ifndef TAMBLO_TEST_PERFORM_TESTING_H
#define TAMBLO_TEST_PERFORM_TESTING_H

#include <string>
#include <vector>

#include "MidiFileTesting.h"
#include "SequencerFixture.h"
#include "VirtualSequencer.h"

namespace tamblo::test {

// One event of a track at an absolute tick.
struct TimedBytes {
  int tick;
  std::vector<int> bytes;
};
using Track = std::vector<TimedBytes>;

// A format 1 file; every track gets its end of track.
inline std::string midiFileOf(int division, const std::vector<Track>& tracks) {
  std::string out = header(1, static_cast<int>(tracks.size()), division);
  for (const Track& track : tracks) {
    std::string body;
    int last = 0;
    for (const TimedBytes& event : track) {
      body += vlv(static_cast<unsigned long>(event.tick - last));
      last = event.tick;
      for (int byte : event.bytes) body.push_back(static_cast<char>(byte));
    }
    out += trackChunk(body + endOfTrack());
  }
  return out;
}

// The MIDI bytes that reached one external port, cut into messages at their
// status bytes.
inline std::vector<Bytes> messagesTo(const VirtualSequencer& seq,
                                     const std::vector<VirtualSequencer::Packet>& packets,
                                     int port) {
  std::vector<Bytes> messages;
  for (const VirtualSequencer::Packet& packet : packets) {
    const VirtualSequencer::Decoded decoded = seq.decode(packet);
    if (outputPortOf(seq, decoded) != port) continue;
    for (int i = 0; i < decoded.count; ++i) {
      const unsigned char byte = decoded.bytes[i];
      if (byte >= 0x80 || messages.empty()) messages.emplace_back();
      messages.back().push_back(byte);
    }
  }
  return messages;
}

}  // namespace tamblo::test

#endif

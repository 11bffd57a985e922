// What the event and event buffer tests share: a virtual sequencer with one
// MIDI port, the MIDI bytes written to it, and fatal messages checked on
// either stream.
#ifndef TAMBLO_TEST_EVENT_TESTING_H
#define TAMBLO_TEST_EVENT_TESTING_H

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ChildProcess.h"
#include "SequencerFixture.h"

namespace tamblo::test {

class EventFixture : public SequencerFixture {
 protected:
  // The MIDI bytes written since the last call, in order, whatever packets
  // carried them.
  Bytes takeMidi() {
    Bytes midi;
    for (const auto& packet : seq->packets()) {
      const VirtualSequencer::Decoded decoded = seq->decode(packet);
      midi.insert(midi.end(), decoded.bytes, decoded.bytes + decoded.count);
    }
    seq->clearPackets();
    return midi;
  }
};

enum class On { out, err };

// The body ends the process with status 1 after writing exactly the message
// and an end of line on the stream named, and nothing on the other.
inline void expectFatal(const std::function<void()>& body, On stream, const std::string& message) {
  EXPECT_TRUE(endedFatally(body, stream == On::out ? Stream::Out : Stream::Err, message + "\n"));
}

}  // namespace tamblo::test

#endif

/*
 * Silences a port channel by channel, and sets the wait for full receivers for a scope.
 */
#include "Silencing.h"

#include "AlsaSequencer.h"

namespace tamblo::programs {

namespace {
constexpr int kSustain = 64;
constexpr int kAllNotesOff = 123;
}  // namespace

void releaseEveryChannel(MidiOutPort_linux& output) {
  for (int channel = 0; channel < 16; ++channel) {
    output.rawsend(0xB0 | channel, kSustain, 0);
    output.rawsend(0xB0 | channel, kAllNotesOff, 0);
  }
}

StopBurst::StopBurst() { AlsaSequencer::waitForReceivers(kStopWaitMs); }

// Sets 0, not the earlier wait, so an inner StopBurst ends an outer one's.
StopBurst::~StopBurst() { AlsaSequencer::waitForReceivers(0); }

}  // namespace tamblo::programs

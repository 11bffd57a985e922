/*
 * Picks one MIDI device by a fixed order of precedence, notes its name in device for messages, and
 * opens it through one shared call at the end. The branches only prepare: they fill in device, and
 * some also install a sequencer, which is why Sequencer_linux::open() comes after them. When no
 * choice can be made, a status is returned before anything is opened.
 */
#include "DeviceChoice.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "AlsaSequencer.h"
#include "Sequencer_linux.h"

namespace tamblo::programs {

int openDevice(const CommandLine& line, bool wantVirtualQ, bool loopbackQ, Device& device) {
  const char* chosen = std::getenv("TAMBLO_SEQUENCER");
  const std::string named = chosen != nullptr ? chosen : "";
  if (wantVirtualQ) {
    VirtualSequencer::Config config = VirtualSequencer::defaultConfig();
    config.loopback = loopbackQ;
    // device owns the sequencer, so it outlives this function and lasts as long as the caller
    // keeps device.
    device.own = std::make_unique<VirtualSequencer>(config);
    device.own->install();
    device.name = "the virtual sequencer";
  } else if (named == "alsa") {
    device.name = "the ALSA sequencer";
    device.alsaQ = true;
  } else if (named == "kernel") {
    device.name = Sequencer_linux::sequencer;
  } else if (!named.empty()) {
    device.name = "the virtual sequencer of TAMBLO_SEQUENCER";
    std::string error;
    // Parsed only to refuse a bad description as a usage error with the parser's own reason;
    // config is not used after that.
    VirtualSequencer::Config config;
    if (!VirtualSequencer::parseConfig(named, config, &error)) {
      return line.usageError("TAMBLO_SEQUENCER: " + error);
    }
  } else if (::access(Sequencer_linux::sequencer, F_OK) == 0) {
    device.name = Sequencer_linux::sequencer;
  } else if (::access("/dev/snd/seq", F_OK) == 0) {
    AlsaSequencer::install();
    device.name = "the ALSA sequencer";
    device.alsaQ = true;
  } else {
    return line.failure(std::string("no MIDI device: neither ") + Sequencer_linux::sequencer +
                        " nor the ALSA sequencer (/dev/snd/seq) is here; " + kChooseDevice);
  }
  // Cleared so that a number left by an earlier call, such as a failed access(), is not given as
  // the reason; if it is still 0 after the failure, the message has no reason.
  errno = 0;
  if (Sequencer_linux::open() == 0) {
    const std::string reason = device.alsaQ ? AlsaSequencer::openFailure()
                                            : std::string(errno != 0 ? std::strerror(errno) : "");
    return line.failure("cannot open " + device.name + (reason.empty() ? "" : ": " + reason) +
                        "; " + kChooseDevice);
  }
  return kGoOn;
}

}  // namespace tamblo::programs

/*
 * Forwards the sequencer's calls to the device's functions. The one state kept here is a
 * process-wide atomic flag, which together with the environment decides whether the ALSA sequencer
 * is chosen.
 */
#include "AlsaSequencer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "alsa/AlsaDevice.h"
#include "alsa/AlsaSession.h"

namespace {

std::atomic<bool> installedQ{false};

}  // namespace

void AlsaSequencer::install() { installedQ.store(true); }

void AlsaSequencer::uninstall() { installedQ.store(false); }

bool AlsaSequencer::isInstalled() { return installedQ.load(); }

// The flag wins; without it the variable must be exactly "alsa", so "ALSA" or an unset variable
// gives false. It is read at each call, and uninstall() does not undo a choice made there.
bool AlsaSequencer::active() {
  if (isInstalled()) return true;
  const char* text = std::getenv("TAMBLO_SEQUENCER");
  return text && std::strcmp(text, "alsa") == 0;
}

std::string AlsaSequencer::openFailure() { return tamblo::detail::alsaOpenFailure(); }

bool AlsaSequencer::address(int port, bool /*inputQ*/, Address& found) {
  // No synthesizers: input and output port i are both MIDI device i.
  Address address;
  // Filled in a local first, so found keeps its old value when this returns false.
  if (!tamblo::detail::alsaPortAddress(port, address.client, address.port, address.clientName)) {
    return false;
  }
  found = address;
  return true;
}

void AlsaSequencer::setClientName(const std::string& name) {
  tamblo::detail::setAlsaClientName(name);
}

std::string AlsaSequencer::clientName() { return tamblo::detail::alsaClientName(); }

std::string AlsaSequencer::connectionFailure() { return tamblo::detail::alsaConnectionFailure(); }

long AlsaSequencer::portChanges() { return tamblo::detail::alsaPortChangeCount(); }

bool AlsaSequencer::portGone(int port) { return tamblo::detail::alsaPortGone(port); }

long AlsaSequencer::lostInputEvents() { return tamblo::detail::alsaLostInputEvents(); }

long AlsaSequencer::lostOutputEvents() { return tamblo::detail::alsaLostOutputEvents(); }

// Sets one deadline counted from this call, not a wait per event; zero or less turns waiting off.
void AlsaSequencer::waitForReceivers(int milliseconds) {
  tamblo::detail::waitForAlsaReceivers(milliseconds);
}

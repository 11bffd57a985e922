#include "AlsaSequencer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "alsa/AlsaDevice.h"

namespace {

std::atomic<bool> installedQ{false};

}  // namespace

void AlsaSequencer::install() { installedQ.store(true); }

void AlsaSequencer::uninstall() { installedQ.store(false); }

bool AlsaSequencer::isInstalled() { return installedQ.load(); }

bool AlsaSequencer::active() {
  if (isInstalled()) return true;
  const char* text = std::getenv("TAMBLO_SEQUENCER");
  return text && std::strcmp(text, "alsa") == 0;
}

std::string AlsaSequencer::openFailure() { return tamblo::detail::alsaOpenFailure(); }

long AlsaSequencer::lostInputEvents() { return tamblo::detail::alsaLostInputEvents(); }

long AlsaSequencer::lostOutputEvents() { return tamblo::detail::alsaLostOutputEvents(); }

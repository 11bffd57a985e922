#include "selection/DeviceSelection.h"

#include "AlsaSequencer.h"
#include "alsa/AlsaDevice.h"
#include "virtual/VirtualDevice.h"

namespace tamblo::detail {
namespace {

// A device the library may open, and when it is the one to open.
struct DeviceCandidate {
  bool (*chosen)();
  SequencerDevice& (*device)();
};

bool programInstalledVirtual() { return installedSequencer() != nullptr; }
bool environmentNamesVirtual() { return environmentSequencer() != nullptr; }
bool always() { return true; }

// In order; the first that is chosen is opened. The environment's virtual
// sequencer is looked at (and made) only when nothing before it is chosen.
constexpr DeviceCandidate kCandidates[] = {
    {programInstalledVirtual, virtualDevice},
    {AlsaSequencer::active, alsaDevice},
    {environmentNamesVirtual, virtualDevice},
    {always, kernelDevice},
};

}  // namespace

SequencerDevice& selectedDevice() {
  for (const DeviceCandidate& candidate : kCandidates) {
    if (candidate.chosen()) return candidate.device();
  }
  return kernelDevice();
}

}  // namespace tamblo::detail

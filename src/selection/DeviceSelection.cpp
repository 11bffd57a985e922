#include "selection/DeviceSelection.h"

#include "AlsaSequencer.h"
#include "alsa/AlsaDevice.h"
#include "virtual/VirtualDevice.h"

namespace tamblo::detail {

SequencerDevice& selectedDevice() {
  if (installedSequencer()) return virtualDevice();
  if (AlsaSequencer::active()) return alsaDevice();
  if (environmentSequencer()) return virtualDevice();
  return kernelDevice();
}

}  // namespace tamblo::detail

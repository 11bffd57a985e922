#include "selection/DeviceSelection.h"

#include "virtual/VirtualDevice.h"

namespace tamblo::detail {

SequencerDevice& selectedDevice() {
  if (installedSequencer()) return virtualDevice();
  if (environmentSequencer()) return virtualDevice();
  return kernelDevice();
}

}  // namespace tamblo::detail

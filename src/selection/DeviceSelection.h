// Internal: which device the library opens. Above every device, so that no
// device needs to know of another.
#ifndef TAMBLO_DEVICE_SELECTION_H
#define TAMBLO_DEVICE_SELECTION_H

#include "device/SequencerDevice.h"

namespace tamblo::detail {

// The device the next open goes to: the virtual sequencer a program
// installed, else the ALSA sequencer if it was installed, else the device
// TAMBLO_SEQUENCER names ("alsa" or a virtual sequencer), else the kernel's.
SequencerDevice& selectedDevice();

}  // namespace tamblo::detail

#endif

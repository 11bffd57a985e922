// Internal: the virtual sequencer behind the device seam.
#ifndef TAMBLO_VIRTUAL_DEVICE_H
#define TAMBLO_VIRTUAL_DEVICE_H

#include "VirtualSequencer.h"
#include "device/SequencerDevice.h"

namespace tamblo::detail {

// Opens the virtual sequencer VirtualSequencer::active() names. Each open
// device knows its sequencer by its serial number and its session, and
// finds it gone when the sequencer was destroyed meanwhile.
SequencerDevice& virtualDevice();

// The one install() chose, or none.
VirtualSequencer* installedSequencer();
// The one TAMBLO_SEQUENCER describes (made at the first call and kept for the
// whole process), or none when it is unset, empty or "kernel". An invalid
// description ends the process with its reason.
VirtualSequencer* environmentSequencer();

// See VirtualSequencer::setWriteListener.
void setVirtualWriteListener(VirtualSequencer::WriteListener listener, void* context);

}  // namespace tamblo::detail

#endif

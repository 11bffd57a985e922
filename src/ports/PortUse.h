// Internal: which MIDI devices of the database the port objects are set to,
// for a device that connects only to the ports in use (ALSA's). Every
// object set to a port counts once; the device hears of a port when its
// first object comes and when its last one goes, and of every port in use
// when it is opened or given back with setFd.
#ifndef TAMBLO_PORT_USE_H
#define TAMBLO_PORT_USE_H

#include "device/SequencerDevice.h"

namespace tamblo::detail {

// One object's port changes from `from` to `to` (-1 for none) among the
// input or output ports of the database. A synthesizer is no MIDI device
// and not counted.
void movePortUse(OpenSequencer::Direction direction, int from, int to);

// Tells a device every MIDI device in use.
void tellPortsInUse(OpenSequencer& device);

}  // namespace tamblo::detail

#endif

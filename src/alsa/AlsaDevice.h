// Internal: the ALSA sequencer of a stock Linux kernel behind the device
// seam. To the library it looks like the kernel's OSS sequencer emulation:
// the same device database, the same packets, a real descriptor that poll
// works on. To the system it is an ordinary ALSA sequencer client, built on
// libasound (loaded at run time) and its MIDI byte coder.
#ifndef TAMBLO_ALSA_DEVICE_H
#define TAMBLO_ALSA_DEVICE_H

#include <string>

#include "device/SequencerDevice.h"

namespace tamblo::detail {

// Opens the ALSA sequencer, one open at a time.
SequencerDevice& alsaDevice();

// Why the last open of the ALSA sequencer failed; empty after a success.
std::string alsaOpenFailure();

// The ALSA address and client name of MIDI device `device` of the database
// the last scan built; false when it holds no such device.
bool alsaPortAddress(int device, int& client, int& port, std::string& clientName);

// Whether MIDI device `device` of that database had gone at the scan; false
// when it holds no such device.
bool alsaPortGone(int device);

// Why ALSA refused the last connection the device tried for a port in use;
// empty when it succeeded.
std::string alsaConnectionFailure();

// The name of the client: set by the program, else the process's name.
void setAlsaClientName(const std::string& name);
std::string alsaClientName();

// How many ports ALSA announced as started, ended or changed.
long alsaPortChangeCount();

// Events lost on the way in (the library did not read in time, or the
// kernel's queue for this client overflowed) and on the way out (a receiver
// refused them, or the port had gone), since the process started.
long alsaLostInputEvents();
long alsaLostOutputEvents();

// Whether the OSS emulation would list an ALSA port as a MIDI device: a
// generic MIDI port that can be subscribed for reading or writing, of
// another client than the system's and this one.
bool listedAsMidiDevice(int client, unsigned int type, unsigned int capability, int ownClient);

}  // namespace tamblo::detail

#endif

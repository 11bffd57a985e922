// The MIDI device a program uses: a virtual sequencer of the program's own
// with --virtual; else what TAMBLO_SEQUENCER names (alsa, kernel or a virtual
// description); else "/dev/sequencer" where it exists; else the ALSA
// sequencer where the machine has one. Without any of them the program fails
// and says how to choose. It never falls back to a virtual device by itself.
#ifndef TAMBLO_PROGRAMS_DEVICE_CHOICE_H
#define TAMBLO_PROGRAMS_DEVICE_CHOICE_H

#include <memory>
#include <string>

#include "CommandLine.h"
#include "VirtualSequencer.h"

namespace tamblo::programs {

// How a message that names no usable device tells the user to choose one.
constexpr const char* kChooseDevice =
    "choose one with TAMBLO_SEQUENCER=alsa|kernel|virtual or --virtual";

// The device in use, for messages, and the program's own virtual sequencer
// when it has one.
struct Device {
  std::unique_ptr<VirtualSequencer> own;
  std::string name;
  bool alsaQ = false;
};

// Chooses and opens the device; wantVirtualQ makes a virtual sequencer of
// the program's own, its outputs looped back to its inputs with loopbackQ.
// kGoOn, or the status for main to return after the message on standard
// error.
int openDevice(const CommandLine& line, bool wantVirtualQ, bool loopbackQ, Device& device);

}  // namespace tamblo::programs

#endif

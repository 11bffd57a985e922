// What tamblo-dump and tamblo-record share to listen to input ports: their
// options, the opening of the device, the ports and the file played
// meanwhile (--play), the input ports themselves, and a received message
// back to its bytes.
#ifndef TAMBLO_PROGRAMS_LIVE_INPUT_H
#define TAMBLO_PROGRAMS_LIVE_INPUT_H

#include <cstddef>
#include <memory>
#include <vector>

#include "Backing.h"
#include "CommandLine.h"
#include "DeviceChoice.h"
#include "MidiInPort_linux.h"
#include "MidiMessage.h"

namespace tamblo::programs {

// -p/--port PORTS, the input ports.
void addInputPortOption(CommandLine& line, const char* defaultText, const char* description);

// --play FILE, --out-port PORT, --virtual, --buffer MESSAGES and --realtime.
void addLiveInputOptions(CommandLine& line, const char* playDescription);

struct LiveInput {
  Device device;
  std::vector<int> ports;                                 // as --port gives them
  std::unique_ptr<Backing> backing;                       // with --play
  std::vector<std::unique_ptr<MidiInPort_linux>> inputs;  // inputs[i] on ports[i]
};

// Opens the device (with --virtual a virtual sequencer of the program's own,
// its outputs looped back to its inputs), finds the ports of --port (with
// allByDefaultQ, "all" or no --port takes every input port) and reads the
// file of --play for the port of --out-port. kGoOn, or the status for main
// to return after the message on standard error.
int openLiveDevice(const CommandLine& line, bool allByDefaultQ, LiveInput& live);

// Makes an input port for each of live.ports, its queue as --buffer sets it.
void openInputs(const CommandLine& line, LiveInput& live);

// A received message as the bytes that came in: up to three for a channel or
// system message, the whole F0 ... F7 for a system exclusive message (kept
// by the port until its slot is used again).
struct ReceivedBytes {
  const unsigned char* bytes = nullptr;
  size_t count = 0;
};

// False when a system exclusive message's bytes are no longer kept.
bool receivedBytes(MidiInPort_linux& input, const MidiMessage& message, ReceivedBytes& received);

}  // namespace tamblo::programs

#endif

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
  std::vector<int> ports;            // as --port gives them
  bool everyPortQ = false;           // no --port (or "all"): the ports that can be read
  std::unique_ptr<Backing> backing;  // with --play
  std::vector<std::unique_ptr<MidiInPort_linux>> inputs;  // inputs[i] on ports[i]
  // Following the ports that come and go on the ALSA sequencer: whether
  // the list is watched (always there) and new ports taken up (every port
  // taken), ALSA's count of announcements at the last look, whether
  // ports[i] had gone then, the ports that refused to be read from, and
  // the queue size of --buffer (0: the library's).
  bool watchQ = false;
  bool followQ = false;
  long changesSeen = 0;
  std::vector<bool> gone;
  std::vector<int> unreadable;
  int bufferSize = 0;
};

// Opens the device (with --virtual a virtual sequencer of the program's own,
// its outputs looped back to its inputs), finds the ports of --port (with
// allByDefaultQ, "all" or no --port takes every input port; on the ALSA
// sequencer no --port does so always: the program's own input and every
// port that can be read) and reads the file of --play for the port of
// --out-port. kGoOn, or the status for main to return after the message on
// standard error. On the ALSA sequencer an --out-port that cannot be
// written to is refused with ALSA's reason (status 1).
int openLiveDevice(const CommandLine& line, bool allByDefaultQ, LiveInput& live);

// Makes an input port for each of live.ports, its queue as --buffer sets it.
// On the ALSA sequencer a port that cannot be read from is refused with
// ALSA's reason (status 1) when --port named it, and left out when every
// port was taken. kGoOn, or the status for main to return.
int openInputs(const CommandLine& line, LiveInput& live);

// On the ALSA sequencer: when ALSA announced ports that started, ended or
// changed since the last look (one atomic read otherwise), builds the port
// list again, so that a port in use that went is taken up again when it
// comes back (its input kept meanwhile); with every port taken, also opens
// an input on each port that can be read and is not in use yet, appended to
// live.ports and live.inputs. Returns the new inputs' count, and the lines for
// standard error in said: "PROGRAM: taking up port 5: NAME", "PROGRAM: port
// 5 has gone: NAME", "PROGRAM: taking up port 5 again: NAME".
size_t followPorts(const char* program, LiveInput& live, std::string& said);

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

/*
 * Opens live MIDI input and keeps it in step with ports that come and go. openLiveDevice fills a
 * LiveInput with the device, the port numbers and the backing; openInputs then makes the inputs
 * and drops the ports that refuse; followPorts, called from time to time after that, appends new
 * ones. From openInputs on, ports, inputs and gone run in parallel, index by index, so an entry
 * added to one must be added to all three.
 */
#include "LiveInput.h"

#include <algorithm>
#include <string>

#include "AlsaSequencer.h"
#include "InputFile.h"
#include "PortChoice.h"
#include "RealTimeOption.h"
#include "SafeText.h"
#include "Sequencer_linux.h"

namespace tamblo::programs {

void addInputPortOption(CommandLine& line, const char* defaultText, const char* description) {
  line.text("p|port", "PORTS", defaultText, description);
}

void addLiveInputOptions(CommandLine& line, const char* playDescription) {
  line.text("play", "FILE", "", playDescription);
  line.text("out-port", "PORT", "0", "the output port for --play");
  line.flag("virtual", "use a virtual sequencer of its own, its outputs looped back to its inputs");
  line.integer("buffer", "MESSAGES", 1024, 1, 1048576,
               "the size of each input port's queue; a full queue drops its oldest messages, "
               "with a warning");
  addRealTimeOption(line);
}

int openLiveDevice(const CommandLine& line, bool allByDefaultQ, LiveInput& live) {
  const int opened = openDevice(line, line.given("virtual"), true, live.device);
  if (opened != kGoOn) return opened;
  const bool noPortQ = !line.given("port") || line.text("port") == "all";
  // Off the ALSA sequencer and without allByDefaultQ, a missing --port and "all" are both left to
  // findPorts below.
  live.everyPortQ = noPortQ && (allByDefaultQ || live.device.alsaQ);
  live.watchQ = live.device.alsaQ;
  live.followQ = live.everyPortQ && live.device.alsaQ;
  if (live.watchQ) {
    // What ALSA announces from here on is followed: the list is made after.
    live.changesSeen = AlsaSequencer::portChanges();
    Sequencer_linux::rebuildInfoDatabase();
  }
  if (live.everyPortQ) {
    for (int p = 0; p < MidiInPort_linux::getNumPorts(); ++p) live.ports.push_back(p);
    if (live.ports.empty()) return line.failure("there are no input ports on " + live.device.name);
  } else {
    live.ports = findPorts(line, "port", line.text("port"), false, live.device.alsaQ);
    if (live.ports.empty()) return kUsageError;
  }
  if (line.given("play")) {
    const int outPort = findPort(line, "out-port", line.text("out-port"), true, live.device.alsaQ);
    if (outPort < 0) return kUsageError;
    live.backing = std::make_unique<Backing>(line.text("play").c_str(), outPort);
    if (!live.backing->ok()) return line.failure(cannotReadMidiFile(line.text("play")));
    const std::string refusal = connectionRefusal(live.device.alsaQ);
    if (!refusal.empty()) return line.failure(refusal);
  }
  return kGoOn;
}

int openInputs(const CommandLine& line, LiveInput& live) {
  live.inputs.reserve(live.ports.size());
  std::vector<int> readable;
  for (int port : live.ports) {
    auto input = std::make_unique<MidiInPort_linux>(port, 1);
    // connectionRefusal is not told which port is meant, so it is asked right after each input is
    // made, before the next one.
    const std::string refusal = connectionRefusal(live.device.alsaQ);
    if (!refusal.empty()) {
      if (!live.everyPortQ) return line.failure(refusal);
      continue;  // a port others only write to: nothing comes from it
    }
    readable.push_back(port);
    live.inputs.push_back(std::move(input));
  }
  // Ports that refused are remembered, so that followPorts does not try them again at each
  // announcement.
  if (live.followQ) {
    for (int port : live.ports) {
      if (std::find(readable.begin(), readable.end(), port) == readable.end()) {
        live.unreadable.push_back(port);
      }
    }
  }
  // ports shrinks to the readable ones only after the loop above has compared it with them; from
  // here on ports[i] belongs to inputs[i].
  live.ports = readable;
  live.gone.assign(live.ports.size(), false);
  if (live.inputs.empty()) {
    return line.failure("there are no input ports to read on " + live.device.name);
  }
  if (line.given("buffer")) {
    // Kept in live as well, so that followPorts can give later inputs the same queue size.
    live.bufferSize = static_cast<int>(line.integer("buffer"));
    for (auto& input : live.inputs) input->setBufferSize(live.bufferSize);
  }
  return kGoOn;
}

// Works in two passes: the ports in use are checked for having gone or come back, then, when
// following, the whole list is searched for new ones. The result counts the second pass only, so a
// returning port has its line in said but does not add to the count.
size_t followPorts(const char* program, LiveInput& live, std::string& said) {
  said.clear();
  if (!live.watchQ) return 0;
  const long changes = AlsaSequencer::portChanges();
  if (changes == live.changesSeen) return 0;
  // Noted before the rebuild, so that an announcement arriving meanwhile makes the next call look
  // again.
  live.changesSeen = changes;
  Sequencer_linux::rebuildInfoDatabase();
  auto say = [&](const std::string& what, int port) {
    said += std::string(program) + ": " + what + ": " + safeText(MidiInPort_linux::getName(port)) +
            "\n";
  };
  for (size_t i = 0; i < live.ports.size(); ++i) {
    const int port = live.ports[i];
    const bool goneQ = AlsaSequencer::portGone(port);
    // A line is made only where the state differs from gone[i], so a port that stays away is told
    // once and not at every look.
    if (goneQ && !live.gone[i]) say("port " + std::to_string(port) + " has gone", port);
    if (!goneQ && live.gone[i]) say("taking up port " + std::to_string(port) + " again", port);
    live.gone[i] = goneQ;
  }
  const size_t before = live.inputs.size();
  if (!live.followQ) return 0;
  for (int port = 0; port < MidiInPort_linux::getNumPorts(); ++port) {
    const auto inUse = [port](const std::vector<int>& ports) {
      return std::find(ports.begin(), ports.end(), port) != ports.end();
    };
    // A port that has gone keeps its place in live.ports, so when it returns the first pass tells
    // of it and no second input is opened here.
    if (inUse(live.ports) || inUse(live.unreadable) || AlsaSequencer::portGone(port)) continue;
    auto input = std::make_unique<MidiInPort_linux>(port, 1);
    if (!connectionRefusal(true).empty()) {
      live.unreadable.push_back(port);  // a port others only write to
      continue;
    }
    if (live.bufferSize > 0) input->setBufferSize(live.bufferSize);
    live.ports.push_back(port);
    live.inputs.push_back(std::move(input));
    live.gone.push_back(false);
    say("taking up port " + std::to_string(port), port);
  }
  return live.inputs.size() - before;
}

// A message beginning with 0xF0 holds a slot number in data[1], and the port keeps the actual
// bytes there. For other messages the result points into message.data, so it is valid only as long
// as the message is.
bool receivedBytes(MidiInPort_linux& input, const MidiMessage& message, ReceivedBytes& received) {
  if (message.data[0] == 0xF0) {
    const int slot = message.data[1];
    received.bytes = input.getSysex(slot);
    if (received.bytes == nullptr) return false;
    received.count = static_cast<size_t>(input.getSysexSize(slot));
    return true;
  }
  received.bytes = message.data;
  // The status byte plus its parameters: a note-on with two gives 3, a program change with one
  // gives 2.
  received.count = 1 + static_cast<size_t>(message.getParameterCount());
  if (received.count > 3) received.count = 3;
  return true;
}

}  // namespace tamblo::programs

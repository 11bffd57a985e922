#include "LiveInput.h"
#include "InputFile.h"

#include "PortChoice.h"
#include "RealTimeOption.h"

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
  if (allByDefaultQ && (!line.given("port") || line.text("port") == "all")) {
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
  }
  return kGoOn;
}

void openInputs(const CommandLine& line, LiveInput& live) {
  live.inputs.reserve(live.ports.size());
  for (int port : live.ports) live.inputs.push_back(std::make_unique<MidiInPort_linux>(port, 1));
  if (line.given("buffer")) {
    for (auto& input : live.inputs) input->setBufferSize(static_cast<int>(line.integer("buffer")));
  }
}

bool receivedBytes(MidiInPort_linux& input, const MidiMessage& message, ReceivedBytes& received) {
  if (message.data[0] == 0xF0) {
    const int slot = message.data[1];
    received.bytes = input.getSysex(slot);
    if (received.bytes == nullptr) return false;
    received.count = static_cast<size_t>(input.getSysexSize(slot));
    return true;
  }
  received.bytes = message.data;
  received.count = 1 + static_cast<size_t>(message.getParameterCount());
  if (received.count > 3) received.count = 3;
  return true;
}

}  // namespace tamblo::programs

// tamblo-ports: lists the MIDI input and output ports of the sequencer device,
// numbered and named as the other programs take them.
//
//   tamblo-ports               both lists
//   tamblo-ports --outputs     the output ports only
//   tamblo-ports --virtual     the ports of a virtual sequencer
#include <iostream>

#include "CommandLine.h"
#include "DeviceChoice.h"
#include "ExitStatus.h"
#include "PortChoice.h"
#include "ProgramStart.h"

namespace {

const tamblo::programs::Usage kUsage{
    "tamblo-ports", "tamblo-ports [options]",
    "Lists the MIDI ports of the sequencer device: /dev/sequencer where it exists,\n"
    "else the ALSA sequencer (TAMBLO_SEQUENCER=alsa|kernel|virtual or --virtual\n"
    "choose). The other programs take a port by its number, its name, a unique\n"
    "prefix of the name, and on ALSA by client:port or the client's name.",
    "  tamblo-ports\n"
    "  tamblo-ports --outputs\n"
    "  TAMBLO_SEQUENCER=alsa tamblo-ports"};

}  // namespace

int main(int argc, char** argv) {
  using namespace tamblo::programs;
  startProgram();
  CommandLine line(kUsage);
  line.flag("i|inputs", "list the input ports only");
  line.flag("o|outputs", "list the output ports only");
  line.flag("virtual", "list the ports of a virtual sequencer of its own");
  const int parsed = line.parse(argc, argv);
  if (parsed != kGoOn) return finish(kUsage, parsed);
  if (!line.arguments().empty()) return line.usageError("no arguments are taken");
  Device device;
  const int opened = openDevice(line, line.given("virtual"), false, device);
  if (opened != kGoOn) return opened;
  const bool inputsQ = line.given("inputs");
  const bool outputsQ = line.given("outputs");
  if (outputsQ || !inputsQ) std::cout << "Output ports:\n" << portList(true, device.alsaQ);
  if (inputsQ || !outputsQ) std::cout << "Input ports:\n" << portList(false, device.alsaQ);
  return finish(kUsage, kSuccess);
}

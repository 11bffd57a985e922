// tamblo-ports: lists the MIDI input and output ports of the sequencer device.
//
//   tamblo-ports               both lists
//   tamblo-ports --outputs     the output ports only
//   TAMBLO_SEQUENCER=virtual tamblo-ports    the ports of a virtual sequencer
#include <iostream>

#include "MidiPort.h"
#include "Options.h"
#include "ProgramUsage.h"

namespace {

const tamblo::programs::Usage usage{
    "tamblo-ports", "tamblo-ports [options]",
    "Lists the MIDI ports of the sequencer device (/dev/sequencer, or the device\n"
    "that TAMBLO_SEQUENCER names), numbered as the other programs take them.\n"
    "  -i/--inputs     the input ports only\n"
    "  -o/--outputs    the output ports only"};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  tamblo::programs::defineHelp(options);
  options.define("i|inputs=b");
  options.define("o|outputs=b");
  if (tamblo::programs::processCommandLine(options, argc, argv, usage)) return 0;
  if (options.getArgCount() != 0) {
    return tamblo::programs::usageError(usage, "no arguments are taken");
  }
  const bool inputs = options.getBoolean("inputs");
  const bool outputs = options.getBoolean("outputs");
  if (outputs || !inputs) {
    std::cout << "Output ports:\n";
    displayOutputPorts();
  }
  if (inputs || !outputs) {
    std::cout << "Input ports:\n";
    displayInputPorts();
  }
  return 0;
}

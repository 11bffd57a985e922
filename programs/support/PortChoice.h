// The ports of the open device as the programs list them and take them on
// the command line. A port is named by its number in the list tamblo-ports
// prints, its exact name, its name without the kind the library adds to it
// ("VirMIDI 0-1" for "VirMIDI 0-1 (MIDI Out)"), a unique prefix of its name,
// and on the ALSA sequencer also by "client:port", by the client's name, and
// by "client name:port", as ALSA's own tools take them.
#ifndef TAMBLO_PROGRAMS_PORT_CHOICE_H
#define TAMBLO_PROGRAMS_PORT_CHOICE_H

#include <string>
#include <vector>

#include "CommandLine.h"

namespace tamblo::programs {

// The names of the output or input ports, in the order of their numbers.
std::vector<std::string> portNames(bool outputQ);

// "   0: name" a line, with the ALSA address where it is known, or
// "   (none)".
std::string portList(bool outputQ, bool alsaQ);

// A port named by text: its number, or -1 and why none was found ("no
// input port 'x'", "'V' names more than one output port").
struct PortLookup {
  int port = -1;
  std::string refusal;
};
PortLookup lookUpPort(const std::string& text, bool outputQ, bool alsaQ);

// The number of the port a text names, or -1 after the message (a usage
// error: status 2) naming the option and listing the ports.
int findPort(const CommandLine& line, const char* option, const std::string& text, bool outputQ,
             bool alsaQ);

// A list of ports separated by commas, each once in the order given; empty
// after the message when one is refused. A text that names one port whole
// (a name holding a comma) is that port.
std::vector<int> findPorts(const CommandLine& line, const char* option, const std::string& text,
                           bool outputQ, bool alsaQ);

}  // namespace tamblo::programs

#endif

// Internal: what the parts of Sequencer_linux share about the ports of the
// device database: the two kinds of output port and the checks of a port
// number.
#ifndef TAMBLO_SEQUENCER_PORTS_H
#define TAMBLO_SEQUENCER_PORTS_H

#include <cstddef>

namespace tamblo::detail {

// Sequencer_linux::indevtype and outdevtype.
constexpr int kMidiPortType = 1;
constexpr int kSynthType = 2;

// Builds the database unless it is built.
void ensureDatabase();
// Ends the process unless port is a port of the database.
void checkOutputPort(int port);
void checkInputPort(int port);

}  // namespace tamblo::detail

#endif

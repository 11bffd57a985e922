// Internal: what the two inactive port classes share: a fixed number of
// ports, an open flag and an object count per port, and the refusal of any
// other port number (-1 included: an inactive port always has a port).
#ifndef TAMBLO_INACTIVE_PORTS_H
#define TAMBLO_INACTIVE_PORTS_H

#include "ports/PortTables.h"

namespace tamblo::detail {

class InactivePorts {
 public:
  InactivePorts(int& size, int*& objectCounts, int*& openFlags);

  void make(int ports);
  // Clears the open flags, then frees the tables.
  void free();

  // Moves an object from its port (-1: none yet) to another one.
  void move(int& port, int to);

  int open(int port);
  void close(int port);
  void closeAll();
  int isOpen(int port) const;
  void setOpen(int port, int state);

 private:
  int& size;
  int*& flags;
  // The open flags stand where an active port class keeps its traces.
  PortTables tables;
};

}  // namespace tamblo::detail

#endif

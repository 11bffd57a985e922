// Internal: what every port class, active or inactive, says and checks the
// same way: the refusal of a port number, the channel offset rule, and the
// trace text of a message.
#ifndef TAMBLO_PORT_RULES_H
#define TAMBLO_PORT_RULES_H

#include <cstdio>
#include <ostream>

#include "Diagnostic.h"

namespace tamblo::detail {

[[noreturn]] inline void refusePort(int ports, int port) {
  Diagnostic::fatalParts(Diagnostic::Err, "Error: maximum port number is: ", ports - 1,
                         ", but you tried to access port: ", port);
}

inline void checkPortNumber(int ports, int port) {
  if (port < 0 || port >= ports) refusePort(ports, port);
}

inline void checkChannelOffset(int offset) {
  if (offset != 0 && offset != 1) {
    Diagnostic::fatal(Diagnostic::Out, "Error:  Channel offset can be only 0 or 1.");
  }
}

// Writes e.g. "[90:60,100]": the command in lower-case hexadecimal, the data
// bytes in decimal, whatever flags the caller left on the stream, and
// flushes. Allocation-free, so the reader thread may trace.
inline void writeTrace(std::ostream& out, char open, int b0, char between, int b1, int b2,
                       char close) {
  char text[24];
  int length = std::snprintf(text, sizeof text, "%c%x%c%d,%d%c", open, b0 & 0xFF, between,
                             b1 & 0xFF, b2 & 0xFF, close);
  out.write(text, length);
  out.flush();
}

}  // namespace tamblo::detail

#endif

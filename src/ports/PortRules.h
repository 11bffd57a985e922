// Internal: what every port class, active or inactive, says and checks the
// same way: the refusal of a port number and the channel offset rule.
#ifndef TAMBLO_PORT_RULES_H
#define TAMBLO_PORT_RULES_H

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

}  // namespace tamblo::detail

#endif

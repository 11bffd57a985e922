#include "foundation/StandardStreams.h"

#include <ios>

namespace tamblo::detail {

void readyStandardStreams() {
  // Constructing an Init is how a program asks for the standard streams; the
  // first one in the process builds them, later ones only count. This one
  // lasts until the exit, when the last Init to go flushes them.
  static const std::ios_base::Init ready;
  (void)ready;
}

}  // namespace tamblo::detail

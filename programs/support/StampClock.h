// The live programs' times from the input ports' stamps. A stamp counts the
// reader's milliseconds from an origin of its own; the program's clock starts
// with the recording (or the file played meanwhile). The first message seen
// ties the two: its stamp is taken as the moment the program saw it (a pass
// of the program's loop is a millisecond at most), and every later time is
// that moment plus the stamps' difference.
#ifndef TAMBLO_PROGRAMS_STAMP_CLOCK_H
#define TAMBLO_PROGRAMS_STAMP_CLOCK_H

#include <cstdint>

namespace tamblo::programs {

class StampClock {
 public:
  // The milliseconds on the program's clock of a message stamped stamp,
  // seen at nowMs on that clock; never below 0.
  double msOf(std::int64_t stamp, double nowMs);

 private:
  bool tiedQ = false;
  std::int64_t base = 0;
  double seenAtMs = 0;
};

}  // namespace tamblo::programs

#endif

// A warning when live input was lost (tamblo-record, tamblo-dump). A port's
// queue that is full overwrites its oldest messages (the reader never
// waits); the count of what it overwrote is compared now and then, and each
// growth is said with the count so far. On the ALSA sequencer, events its
// receiver dropped are counted as well.
#ifndef TAMBLO_PROGRAMS_INPUT_LOSS_WATCH_H
#define TAMBLO_PROGRAMS_INPUT_LOSS_WATCH_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "MidiInPort_linux.h"

namespace tamblo::programs {

class InputLossWatch {
 public:
  // inputs[i] listens on ports[i]; a port given twice shares one queue and
  // is watched once.
  InputLossWatch(const char* program, const std::vector<int>& ports, bool alsaQ);

  // inputs[input], on port, watched from now on (a port taken up while the
  // program runs).
  void watch(size_t input, int port);

  // The warning lines for what was lost since the last report, "" when
  // nothing was. At most one report in kReportMs, so that a lasting flood
  // does not flood standard error too; finalQ reports what is left.
  std::string report(std::vector<std::unique_ptr<MidiInPort_linux>>& inputs, double nowMs,
                     bool finalQ = false);

 private:
  static constexpr double kReportMs = 1000.0;
  struct Watched {
    size_t input;
    int port;
    long lost;
  };
  const char* program;
  bool alsaQ;
  std::vector<Watched> queues;
  long alsaSeen = 0;
  double reportedAt = -1;
};

}  // namespace tamblo::programs

#endif

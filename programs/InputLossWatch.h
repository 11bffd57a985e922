// Shared by tamblo-record and tamblo-dump: a warning when input was lost. A
// port's queue that is full overwrites its oldest messages (the reader never
// waits); the count of what it overwrote is compared now and then, and each
// growth is said on standard error with the count so far. On the ALSA
// sequencer, events its receiver dropped are counted as well.
#ifndef TAMBLO_PROGRAM_INPUT_LOSS_WATCH_H
#define TAMBLO_PROGRAM_INPUT_LOSS_WATCH_H

#include <memory>
#include <string>
#include <vector>

#include "AlsaSequencer.h"
#include "MidiInPort_linux.h"

namespace tamblo::programs {

class InputLossWatch {
 public:
  // inputs[i] listens on ports[i]; a port given twice shares one queue and
  // is watched once.
  InputLossWatch(const char* program, const std::vector<int>& ports, bool alsa)
      : program(program), alsa(alsa) {
    for (size_t i = 0; i < ports.size(); ++i) {
      bool seenQ = false;
      for (const Watched& watched : queues) seenQ = seenQ || watched.port == ports[i];
      if (!seenQ) queues.push_back({i, ports[i], 0});
    }
    alsaSeen = alsa ? AlsaSequencer::lostInputEvents() : 0;
  }

  // The warning lines for what was lost since the last report, "" when
  // nothing was. At most one report in kReportMs, so that a lasting flood
  // does not flood standard error too; finalQ reports what is left.
  std::string report(std::vector<std::unique_ptr<MidiInPort_linux>>& inputs, double nowMs,
                     bool finalQ = false) {
    if (!finalQ && reportedAt >= 0 && nowMs - reportedAt < kReportMs) return "";
    std::string lines;
    for (Watched& watched : queues) {
      MidiInPort_linux& input = *inputs[watched.input];
      const long lost = input.getLostCount();
      if (lost <= watched.lost) continue;
      watched.lost = lost;
      lines += std::string(program) + ": warning: " + std::to_string(lost) +
               " input messages lost so far on port " + std::to_string(watched.port) +
               " (its queue of " + std::to_string(input.getBufferSize()) +
               " messages was full; --buffer sets a larger one)\n";
    }
    if (alsa && AlsaSequencer::lostInputEvents() > alsaSeen) {
      alsaSeen = AlsaSequencer::lostInputEvents();
      lines +=
          std::string(program) + ": " + std::to_string(alsaSeen) + " input messages lost so far\n";
    }
    if (!lines.empty()) reportedAt = nowMs;
    return lines;
  }

 private:
  static constexpr double kReportMs = 1000.0;
  struct Watched {
    size_t input;
    int port;
    long lost;
  };
  const char* program;
  bool alsa;
  std::vector<Watched> queues;
  long alsaSeen = 0;
  double reportedAt = -1;
};

}  // namespace tamblo::programs

#endif

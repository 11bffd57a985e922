/*
 * Turns the running loss counts of the input ports into warning lines. The constructor and watch
 * list a port once, with the index of its input; report compares each count with the one last told
 * and stores the new one. Because indexes are kept, the inputs given to report must stay at their
 * places.
 */
#include "InputLossWatch.h"

#include "AlsaSequencer.h"

namespace tamblo::programs {

InputLossWatch::InputLossWatch(const char* program, const std::vector<int>& ports, bool alsaQ)
    : program(program), alsaQ(alsaQ) {
  for (size_t i = 0; i < ports.size(); ++i) {
    bool seenQ = false;
    for (const Watched& watched : queues) seenQ = seenQ || watched.port == ports[i];
    if (!seenQ) queues.push_back({i, ports[i], 0});
  }
  alsaSeen = alsaQ ? AlsaSequencer::lostInputEvents() : 0;
}

void InputLossWatch::watch(size_t input, int port) {
  for (const Watched& watched : queues) {
    if (watched.port == port) return;
  }
  queues.push_back({input, port, 0});
}

std::string InputLossWatch::report(std::vector<std::unique_ptr<MidiInPort_linux>>& inputs,
                                   double nowMs, bool finalQ) {
  // reportedAt is -1 until the first report, which therefore never waits. After a report at 5000
  // ms, a call at 5900 returns "" and leaves the counts untouched, so the loss is told later.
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
  if (alsaQ && AlsaSequencer::lostInputEvents() > alsaSeen) {
    alsaSeen = AlsaSequencer::lostInputEvents();
    lines +=
        std::string(program) + ": " + std::to_string(alsaSeen) + " input messages lost so far\n";
  }
  if (!lines.empty()) reportedAt = nowMs;
  return lines;
}

}  // namespace tamblo::programs

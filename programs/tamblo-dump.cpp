// tamblo-dump: prints each MIDI message that arrives on input ports as it
// arrives, one line each, for seeing what a keyboard or a program sends.
//
//   tamblo-dump                       every input port, until Ctrl-C
//   tamblo-dump -p 'VirMIDI 0-0'      one port by name
//   tamblo-dump --hex -d 10           raw bytes, for ten seconds
//   tamblo-dump --virtual --play f.mid   a file played back through loopback
//
// A line: the time in seconds since the dump began, the port, the message.
// Standard output is written a line at a time, also into a pipe; the
// summary goes to standard error at the end.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "ExitStatus.h"
#include "InputLossWatch.h"
#include "LiveInput.h"
#include "MessageText.h"
#include "MidiInPort_linux.h"
#include "MidiMessage.h"
#include "ProgramStart.h"
#include "RealTimeOption.h"
#include "SafeText.h"
#include "SigTimer.h"

namespace {

using tamblo::programs::Usage;

const Usage kUsage{"tamblo-dump", "tamblo-dump [options]",
                   "Prints each MIDI message that arrives on the input ports as it arrives, one\n"
                   "line each: the time in seconds, the port and the message decoded (channels\n"
                   "1 to 16, notes by name and number, controllers by number and name, pitch\n"
                   "bend signed, system exclusive by length and first bytes). Runs until Ctrl-C\n"
                   "or the duration passes; a summary goes to standard error at the end. The\n"
                   "library leaves out timing clock and active sensing.",
                   "  tamblo-dump\n"
                   "  tamblo-dump -p 'VirMIDI 0-0' --hex\n"
                   "  tamblo-dump --virtual --play song.mid -d 5"};

}  // namespace

int main(int argc, char** argv) {
  using namespace tamblo::programs;
  startProgram();
  CommandLine line(kUsage);
  addInputPortOption(line, "all",
                     "input ports: numbers, names or unique prefixes, separated by commas");
  line.flag("x|hex", "the raw bytes in hexadecimal instead of words");
  line.real("d|duration", "SECONDS", "0: until Ctrl-C", 0.0, 1e7, "stop after this many seconds");
  addLiveInputOptions(line, "play FILE on an output port meanwhile (to check a loop)");
  line.flag("q|quiet", "no summary at the end");
  const int parsed = line.parse(argc, argv);
  if (parsed != kGoOn) return finish(kUsage, parsed);
  if (!line.arguments().empty()) return line.usageError("no arguments are taken");
  const double duration = line.real("duration");
  // A line at a time, so that a pipe's reader sees each message at once.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  LiveInput live;
  const int opened = openLiveDevice(line, true, live);
  if (opened != kGoOn) return opened;
  openInputs(line, live);
  const std::vector<int>& ports = live.ports;
  std::vector<std::unique_ptr<MidiInPort_linux>>& inputs = live.inputs;
  Backing* backing = live.backing.get();
  InputLossWatch lossWatch(kUsage.program, ports, live.device.alsaQ);
  startRealTime(line);
  catchStopSignals();

  const bool quietQ = line.given("quiet");
  const bool hexQ = line.given("hex");
  if (!quietQ) {
    std::cerr << "dumping ";
    for (size_t i = 0; i < ports.size(); ++i) {
      std::cerr << (i ? ", " : "") << ports[i] << ": "
                << safeText(MidiInPort_linux::getName(ports[i]));
    }
    std::cerr << (duration > 0 ? "" : " (Ctrl-C stops)") << std::endl;
  }
  // The reader's stamps are tied to the dump's clock at the first message:
  // its stamp is taken as the moment it was seen.
  SigTimer elapsed;
  double stampBase = -1;
  double seenAt = 0;
  std::vector<long> counts(ports.size(), 0);
  auto dump = [&] {
    for (size_t i = 0; i < inputs.size(); ++i) {
      MidiInPort_linux& input = *inputs[i];
      while (input.getCount() > 0 && !stopSignalled()) {
        const MidiMessage message = input.extract();
        ReceivedBytes received;
        if (!receivedBytes(input, message, received)) continue;
        ++counts[i];
        if (stampBase < 0) {
          stampBase = static_cast<double>(message.time);
          seenAt = elapsed.getTimeInSeconds();
        }
        double seconds = seenAt + (static_cast<double>(message.time) - stampBase) / 1000.0;
        if (seconds < 0) seconds = 0;
        const std::string text =
            hexQ ? hexBytes(received.bytes, received.count, static_cast<size_t>(-1))
                 : messageText(received.bytes, received.count);
        if (std::printf("%9.3f  %2d  %s\n", seconds, ports[i], text.c_str()) < 0) {
          noteOutputFailure(errno);
        }
      }
    }
  };
  while (!stopSignalled()) {
    if (duration > 0 && elapsed.getTimeInSeconds() >= duration) break;
    if (backing) backing->play();
    dump();
    if (std::ferror(stdout)) break;  // the reader went away
    const std::string lost = lossWatch.report(inputs, elapsed.getTimeInSeconds() * 1000.0);
    if (!lost.empty()) std::cerr << lost << std::flush;
    sleepForNextPass(backing ? backing->dueInMs() : -1.0);
  }
  if (!stopSignalled()) dump();
  std::cerr << lossWatch.report(inputs, elapsed.getTimeInSeconds() * 1000.0, true);
  if (!quietQ) {
    long total = 0;
    for (long count : counts) total += count;
    std::cerr << "tamblo-dump: " << total << " message" << (total == 1 ? "" : "s") << " in "
              << static_cast<long>(elapsed.getTimeInSeconds() * 10) / 10.0 << " s";
    if (ports.size() > 1) {
      std::cerr << " (";
      for (size_t i = 0; i < ports.size(); ++i) {
        std::cerr << (i ? ", " : "") << "port " << ports[i] << ": " << counts[i];
      }
      std::cerr << ")";
    }
    std::cerr << '\n';
  }
  return finish(kUsage, statusAfterStop(kSuccess));
}

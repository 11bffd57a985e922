// tamblo-dump: prints each MIDI message that arrives on input ports as it
// arrives, one line each, for seeing what a keyboard or a program sends.
//
//   tamblo-dump                       every input port, until Ctrl-C
//   tamblo-dump -p 'VirMIDI 0-0'      one port by name
//   tamblo-dump --hex -d 10           raw bytes, for ten seconds
//   tamblo-dump --virtual --play f.mid   a file played back through loopback
//
// A line: the time in seconds since the dump began, the port, the message.
// Without -p on the ALSA sequencer a port that appears meanwhile is dumped
// too, from the moment it is taken up (said on standard error).
// Standard output is written a line at a time, also into a pipe; the
// summary goes to standard error at the end.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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
#include "StampClock.h"

namespace {

using tamblo::programs::Usage;

const Usage kUsage{"tamblo-dump", "tamblo-dump [options]",
                   "Prints each MIDI message that arrives on the input ports as it arrives, one\n"
                   "line each: the time in seconds, the port and the message decoded (channels\n"
                   "1 to 16, notes by name and number, controllers by number and name, pitch\n"
                   "bend signed, system exclusive by length and first bytes, and every system\n"
                   "common and real-time message: clock, start, continue, stop, song position,\n"
                   "song select, time code quarter frames, tune request, active sensing and\n"
                   "reset). Runs until Ctrl-C or the duration passes; a summary goes to standard\n"
                   "error at the end. The times count from the start of the dump, which is the\n"
                   "start of the file --play plays. On the ALSA sequencer without --port, a port\n"
                   "that appears meanwhile is dumped too (said on standard error).",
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
  line.flag("no-clock", "leave out timing clock and active sensing");
  line.real("d|duration", "SECONDS", "0: until Ctrl-C", 0.0, 1e7, "stop after this many seconds");
  addLiveInputOptions(line, "play FILE on an output port meanwhile (to check a loop)");
  line.flag("q|quiet", "no summary at the end");
  const int parsed = line.parse(argc, argv);
  if (parsed != kGoOn) return finish(kUsage, parsed);
  if (!line.arguments().empty()) return line.usageError("no arguments are taken");
  const double duration = line.real("duration");
  // A line at a time, so that a pipe's reader sees each message at once.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  // Every system message comes to the queues, to be shown or counted.
  MidiInPort_linux::setSystemMessages(true);
  const bool noClockQ = line.given("no-clock");

  LiveInput live;
  const int opened = openLiveDevice(line, true, live);
  if (opened != kGoOn) return opened;
  const int inputsOpened = openInputs(line, live);
  if (inputsOpened != kGoOn) return inputsOpened;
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
  StampClock stamps;
  std::vector<long> counts(ports.size(), 0);
  auto dump = [&] {
    const double seenAt = elapsed.getTimeInSeconds() * 1000.0;
    for (size_t i = 0; i < inputs.size(); ++i) {
      MidiInPort_linux& input = *inputs[i];
      while (input.getCount() > 0 && !stopSignalled()) {
        const MidiMessage message = input.extract();
        if (noClockQ && (message.data[0] == 0xF8 || message.data[0] == 0xFE)) continue;
        ReceivedBytes received;
        if (!receivedBytes(input, message, received)) continue;
        ++counts[i];
        const double seconds =
            stamps.msOf(static_cast<std::int64_t>(message.time), seenAt) / 1000.0;
        const std::string text =
            hexQ ? hexBytes(received.bytes, received.count, static_cast<size_t>(-1))
                 : messageText(received.bytes, received.count);
        if (std::printf("%9.3f  %2d  %s\n", seconds, ports[i], text.c_str()) < 0) {
          noteOutputFailure(errno);
        }
      }
    }
  };
  // The dump's time 0 is the start of the file it plays.
  startTogether(elapsed, backing);
  while (!stopSignalled()) {
    if (duration > 0 && elapsed.getTimeInSeconds() >= duration) break;
    if (backing) backing->play();
    dump();
    if (std::ferror(stdout)) break;  // the reader went away
    std::string followed;
    const size_t added = followPorts(kUsage.program, live, followed);
    for (size_t i = inputs.size() - added; i < inputs.size(); ++i) lossWatch.watch(i, ports[i]);
    counts.resize(ports.size(), 0);
    if (!quietQ && !followed.empty()) std::cerr << followed << std::flush;
    const std::string lost = lossWatch.report(inputs, elapsed.getTimeInSeconds() * 1000.0);
    if (!lost.empty()) std::cerr << lost << std::flush;
    sleepForNextPass(backing ? backing->dueInMs() : -1.0);
  }
  if (!stopSignalled()) dump();
  // What the file left sounding is silenced once the last input is read.
  if (backing) backing->stop();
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

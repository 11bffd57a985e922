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

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Backing.h"
#include "InputLossWatch.h"
#include "MessageText.h"
#include "MidiInPort_linux.h"
#include "MidiMessage.h"
#include "ProgramDevice.h"
#include "ProgramRealTime.h"
#include "ProgramUsage.h"
#include "SigTimer.h"

namespace {

using tamblo::programs::Usage;

const Usage usage{"tamblo-dump", "tamblo-dump [options]",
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
  CommandLine line(usage);
  line.text("p|port", "PORTS", "all",
            "input ports: numbers, names or unique prefixes, separated by commas");
  line.flag("x|hex", "the raw bytes in hexadecimal instead of words");
  line.real("d|duration", "SECONDS", "0: until Ctrl-C", 0.0, 1e7, "stop after this many seconds");
  line.text("play", "FILE", "", "play FILE on an output port meanwhile (to check a loop)");
  line.text("out-port", "PORT", "0", "the output port for --play");
  line.flag("virtual", "use a virtual sequencer of its own, its outputs looped back to its inputs");
  line.integer("buffer", "MESSAGES", 1024, 1, 1048576,
               "the size of each input port's queue; a full queue drops its oldest messages, "
               "with a warning");
  addRealTimeOption(line);
  line.flag("q|quiet", "no summary at the end");
  const int parsed = line.parse(argc, argv);
  if (parsed != kGoOn) return finish(usage, parsed);
  if (!line.arguments().empty()) return line.usageError("no arguments are taken");
  const double duration = line.real("duration");
  // A line at a time, so that a pipe's reader sees each message at once.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  Device device;
  const int opened = openDevice(line, line.given("virtual"), true, device);
  if (opened != kGoOn) return opened;
  std::vector<int> ports;
  if (!line.given("port") || line.text("port") == "all") {
    for (int p = 0; p < MidiInPort_linux::getNumPorts(); ++p) ports.push_back(p);
    if (ports.empty()) return line.failure("there are no input ports on " + device.name);
  } else {
    ports = findPorts(line, "port", line.text("port"), false, device.alsa);
    if (ports.empty()) return kUsageError;
  }
  std::unique_ptr<Backing> backing;
  if (line.given("play")) {
    const int outPort = findPort(line, "out-port", line.text("out-port"), true, device.alsa);
    if (outPort < 0) return kUsageError;
    backing = std::make_unique<Backing>(line.text("play").c_str(), outPort);
    if (!backing->ok()) return line.failure("cannot read MIDI file: " + line.text("play"));
  }
  std::vector<std::unique_ptr<MidiInPort_linux>> inputs;
  inputs.reserve(ports.size());
  for (int port : ports) inputs.push_back(std::make_unique<MidiInPort_linux>(port, 1));
  if (line.given("buffer")) {
    for (auto& input : inputs) input->setBufferSize(static_cast<int>(line.integer("buffer")));
  }
  InputLossWatch lossWatch(usage.program, ports, device.alsa);
  startRealTime(line);
  catchStopSignals();

  const bool quiet = line.given("quiet");
  const bool hex = line.given("hex");
  if (!quiet) {
    std::cerr << "dumping ";
    for (size_t i = 0; i < ports.size(); ++i) {
      std::cerr << (i ? ", " : "") << ports[i] << ": " << MidiInPort_linux::getName(ports[i]);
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
        const unsigned char* bytes = message.data;
        size_t count = 1 + static_cast<size_t>(message.getParameterCount());
        if (count > 3) count = 3;
        if (message.data[0] == 0xF0) {
          const int slot = message.data[1];
          bytes = input.getSysex(slot);
          count = bytes != nullptr ? static_cast<size_t>(input.getSysexSize(slot)) : 0;
          if (bytes == nullptr) continue;
        }
        ++counts[i];
        if (stampBase < 0) {
          stampBase = static_cast<double>(message.time);
          seenAt = elapsed.getTimeInSeconds();
        }
        double seconds = seenAt + (static_cast<double>(message.time) - stampBase) / 1000.0;
        if (seconds < 0) seconds = 0;
        const std::string text =
            hex ? hexBytes(bytes, count, static_cast<size_t>(-1)) : messageText(bytes, count);
        std::printf("%9.3f  %2d  %s\n", seconds, ports[i], text.c_str());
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
  if (!quiet) {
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
  return finish(usage, statusAfterStop(kSuccess));
}

// tamblo-record: records what arrives on MIDI input ports into a new Standard
// MIDI File, with a tempo and a division that make every reader play the take
// at the speed it was played.
//
//   tamblo-record take.mid                  input port 0, until a key or Ctrl-C
//   tamblo-record -p 1 -d 30 take.mid       input port 1, at most 30 seconds
//   tamblo-record -p 0,1 take.mid           two ports, a track each (format 1)
//   tamblo-record --play backing.mid take.mid   plays a file on an output port while
//                                           recording (with a virtual sequencer's
//                                           loopback the file comes back as input)
//
// The file on disk is a whole MIDI file at every moment: what arrived is
// written at least every 100 ms, and at once after a short quiet. Every
// catchable ending closes it completely; a failed write ends the recording
// at once with status 1. The take's time 0 is the start of the recording
// (and of the file --play plays), so a take lines up with its backing.
// Without -p on the ALSA sequencer a port that appears meanwhile is taken
// up (said on standard error) into a track of its own.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "ExitStatus.h"
#include "InputLossWatch.h"
#include "KeyboardInput_unix.h"
#include "LiveInput.h"
#include "MidiInPort_linux.h"
#include "MidiMessage.h"
#include "NumberText.h"
#include "OutputFile.h"
#include "ProgramStart.h"
#include "RealTimeOption.h"
#include "SafeText.h"
#include "SigTimer.h"
#include "StampClock.h"
#include "StatusLine.h"
#include "TakeFile.h"

namespace {

using tamblo::programs::Usage;

const Usage kUsage{
    "tamblo-record", "tamblo-record [options] OUT.mid",
    "Records the MIDI messages that arrive on input ports into a new Standard MIDI\n"
    "File (- for standard output) until a key is pressed, the time limit passes, or\n"
    "a signal (Ctrl-C) ends it. One port makes a format 0 file, several a format 1\n"
    "file with a track each. The file is valid at every moment: what arrived is\n"
    "written at least every 100 ms. An existing file is never replaced. The take's\n"
    "time 0 is the start of the recording (with --play, the start of the file).\n"
    "On the ALSA sequencer without --port, a port that appears while recording is\n"
    "taken up into a track of its own (said on standard error).",
    "  tamblo-record take.mid\n"
    "  tamblo-record -p 'VirMIDI 0-0' -d 30 take.mid\n"
    "  tamblo-record -p 0,1 -b 90 --timesig 3/4 take.mid"};

// The ms a flush waits at most, and the quiet after which it writes at once.
constexpr double kFlushPeriodMs = 100.0;
constexpr double kQuietMs = 10.0;

// The slowest tempo a take's tempo event holds (0xFFFFFF microseconds a
// quarter note), rounded up to the hundredth shown in messages.
constexpr double kSlowestBpm = 3.58;

// One message taken from a port's queue, with the track it goes to; its
// bytes lie in the batch's one array, from offset on.
struct Arrival {
  std::int64_t time;
  int track;
  size_t offset;
  size_t count;
};

// Every message waiting on the ports, oldest first, and their bytes. Both
// arrays keep their memory from one batch to the next.
void takeArrivals(std::vector<std::unique_ptr<MidiInPort_linux>>& inputs,
                  std::vector<Arrival>& arrivals, std::vector<unsigned char>& bytes) {
  arrivals.clear();
  bytes.clear();
  for (size_t t = 0; t < inputs.size(); ++t) {
    MidiInPort_linux& input = *inputs[t];
    while (input.getCount() > 0) {
      const MidiMessage message = input.extract();
      tamblo::programs::ReceivedBytes received;
      if (!tamblo::programs::receivedBytes(input, message, received)) continue;
      if (message.data[0] == 0xF0 && received.count < 2) continue;
      arrivals.push_back({static_cast<std::int64_t>(message.time), static_cast<int>(t),
                          bytes.size(), received.count});
      bytes.insert(bytes.end(), received.bytes, received.bytes + received.count);
    }
  }
  std::stable_sort(arrivals.begin(), arrivals.end(),
                   [](const Arrival& a, const Arrival& b) { return a.time < b.time; });
}

bool parseTimeSignature(const std::string& text, int& numerator, int& power) {
  int top = 0, bottom = 0;
  if (!tamblo::programs::digitPair(text, '/', 3, top, bottom)) return false;
  if (top < 1 || top > 255) return false;
  for (power = 0; power < 8; ++power) {
    if ((1 << power) == bottom) {
      numerator = top;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tamblo::programs;
  startProgram();
  CommandLine line(kUsage);
  addInputPortOption(
      line, "0",
      "input port: number, name or unique prefix; several with commas, a track each; on the "
      "ALSA sequencer every port that can be read by default");
  line.real("d|duration", "SECONDS", "0: no limit", 0.0, 1e7, "stop after this many seconds");
  // The tempo field holds at most 0xFFFFFF microseconds a quarter note.
  line.real("b|bpm", "BPM", "120", kSlowestBpm, 1000.0,
            "the take's tempo in quarter notes a minute");
  line.integer("t|ticks", "TICKS", 500, 1, 32767, "ticks per quarter note");
  line.text("timesig", "N/D", "", "a time signature for the take, e.g. 3/4 (default none)");
  addLiveInputOptions(line,
                      "play FILE on an output port while recording; without a duration the "
                      "recording ends a second after FILE ends");
  line.flag("q|quiet", "no messages but errors");
  const int parsed = line.parse(argc, argv);
  if (parsed != kGoOn) return finish(kUsage, parsed);
  if (line.arguments().size() != 1) return line.usageError("one output file is needed");
  const double duration = line.real("duration");
  TakeFile::Layout layout;
  layout.division = static_cast<int>(line.integer("ticks"));
  layout.tempo = std::lround(60e6 / line.real("bpm"));
  if (line.given("timesig") && !parseTimeSignature(line.text("timesig"), layout.timeNumerator,
                                                   layout.timeDenominatorPower)) {
    return line.usageError("--timesig: '" + line.text("timesig") +
                           "' is not a time signature such as 3/4 or 6/8");
  }
  const std::string name = line.arguments()[0];

  LiveInput live;
  const int opened = openLiveDevice(line, false, live);
  if (opened != kGoOn) return opened;
  if (!line.given("play") && line.given("out-port")) {
    return line.usageError("--out-port is the port of --play");
  }
  const int inputsOpened = openInputs(line, live);
  if (inputsOpened != kGoOn) return inputsOpened;
  const std::vector<int>& ports = live.ports;
  Backing* backing = live.backing.get();

  layout.tracks = static_cast<int>(ports.size());
  TakeFile take;
  if (!take.create(name, layout)) return line.failure(take.error());
  std::vector<std::unique_ptr<MidiInPort_linux>>& inputs = live.inputs;
  InputLossWatch lossWatch(kUsage.program, ports, live.device.alsaQ);
  startRealTime(line);
  catchStopSignals();
  // Past a file size limit a write fails (and the recording ends with a
  // message) instead of the signal ending the process.
  ::signal(SIGXFSZ, SIG_IGN);
  std::unique_ptr<KeyboardInput_unix> keyboard;
  if (::isatty(0)) keyboard = std::make_unique<KeyboardInput_unix>();

  const bool quietQ = line.given("quiet");
  if (!quietQ) {
    std::cerr << "recording ";
    for (size_t i = 0; i < ports.size(); ++i) {
      std::cerr << (i ? ", " : "") << safeText(MidiInPort_linux::getName(ports[i]));
    }
    std::cerr << " into " << safeText(name) << (keyboard ? " (a key stops)" : "") << std::endl;
  }
  StatusLine status;
  SigTimer elapsed;
  double statusShownAt = -1;
  double flushedAt = 0;
  double arrivedAt = 0;
  double playedAt = -1;  // when the backing file had been played
  const double millisecondsPerTick = layout.tempo / 1000.0 / layout.division;
  // The take's time 0 is the start of the recording, the start of the file
  // played meanwhile too: a note played 2.5 s in lies 2.5 s into the take.
  StampClock stamps;
  long messages = 0;
  std::vector<Arrival> arrivals;
  std::vector<unsigned char> arrivedBytes;
  auto record = [&] {
    takeArrivals(inputs, arrivals, arrivedBytes);
    const double seenAt = elapsed.getTimeInSeconds() * 1000.0;
    for (const Arrival& arrival : arrivals) {
      const double ms = stamps.msOf(arrival.time, seenAt);
      const auto tick = static_cast<std::uint64_t>(std::llround(ms / millisecondsPerTick));
      take.add(arrival.track, tick, arrivedBytes.data() + arrival.offset, arrival.count);
      ++messages;
    }
    return !arrivals.empty();
  };
  bool writeFailedQ = false;
  startTogether(elapsed, backing);
  while (!stopSignalled()) {
    if (keyboard && keyboard->hit()) {
      keyboard->getch();
      break;
    }
    const double now = elapsed.getTimeInSeconds() * 1000.0;
    if (duration > 0 && now >= duration * 1000.0) break;
    if (backing) {
      backing->play();
      if (duration == 0 && backing->done()) {
        if (playedAt < 0) playedAt = now;
        if (now - playedAt >= 1000.0) break;
      }
    }
    if (record()) arrivedAt = now;
    const bool dueQ =
        take.pending() && (now - flushedAt >= kFlushPeriodMs || now - arrivedAt >= kQuietMs);
    if (dueQ) flushedAt = now;
    // What was written goes to the disk at least once a second.
    const bool failedQ = dueQ ? !take.flush() : take.unsynchronised() && !take.synchroniseWhenDue();
    if (failedQ) {
      writeFailedQ = true;
      break;
    }
    std::string followed;
    const size_t added = followPorts(kUsage.program, live, followed);
    // A port taken up records into a track of its own, after the others.
    for (size_t i = inputs.size() - added; i < inputs.size(); ++i) {
      take.addTrack();
      lossWatch.watch(i, ports[i]);
    }
    const std::string lost = lossWatch.report(inputs, now);
    if (!quietQ && !followed.empty()) {
      status.clear();
      std::cerr << followed << std::flush;
    }
    if (!lost.empty()) {
      status.clear();
      std::cerr << lost << std::flush;
    }
    if (!quietQ && now - statusShownAt >= 200.0) {
      statusShownAt = now;
      char text[80];
      std::snprintf(text, sizeof text, "%.1f s  %ld messages", now / 1000.0, messages);
      if (status.onTerminal()) status.show(text);
    }
    sleepForNextPass(backing ? backing->dueInMs() : -1.0);
  }
  if (!writeFailedQ) record();
  // What the file left sounding is silenced once the last input is read.
  if (backing) backing->stop();
  status.end();
  std::cerr << lossWatch.report(inputs, elapsed.getTimeInSeconds() * 1000.0, true);
  if (writeFailedQ || !take.close()) {
    std::cerr << kUsage.program << ": " << take.error() << "; the recording stopped"
              << (isStandardOutput(name) ? "" : ", and " + name + " holds what was written before")
              << '\n';
    return kFailure;
  }
  if (!quietQ) {
    std::cerr << messages << " messages recorded into " << name << '\n';
  }
  return finish(kUsage, statusAfterStop(kSuccess));
}

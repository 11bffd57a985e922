// tamblo-record: records what arrives on a MIDI input port to a Standard MIDI
// File (format 0, one tick a millisecond, 1000 ticks a quarter note).
//
//   tamblo-record take.mid                  input port 0, until a key or Ctrl-C
//   tamblo-record -p 1 -d 30 take.mid       input port 1, at most 30 seconds
//   tamblo-record --play backing.mid take.mid   plays a file on an output port while
//                                           recording (with a virtual sequencer's
//                                           loopback the file comes back as input)
//
// The file is complete whatever stops the recording: a key, the time limit,
// Ctrl-C or a termination signal. The first message starts the file's clock.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Idler.h"
#include "KeyboardInput_unix.h"
#include "LineDisplay.h"
#include "MidiFile.h"
#include "MidiFileWrite.h"
#include "MidiInPort_linux.h"
#include "MidiMessage.h"
#include "MidiOutPort_linux.h"
#include "Options.h"
#include "ProgramUsage.h"
#include "SigTimer.h"
#include "VirtualPackets.h"
#include "VirtualSequencer.h"

namespace {

using tamblo::programs::Usage;

const Usage usage{"tamblo-record", "tamblo-record [options] OUT.mid",
                  "Records the MIDI messages that arrive on an input port into a new Standard\n"
                  "MIDI File until a key is pressed, the time limit passes, or Ctrl-C.\n"
                  "  -p/--port N        input port (default 0)\n"
                  "  -d/--duration S    stop after S seconds (default: no limit)\n"
                  "  --play FILE        play FILE on an output port while recording; without a\n"
                  "                     duration the recording ends a second after FILE ends\n"
                  "  --out-port N       the output port for --play (default 0)\n"
                  "  --virtual          use a virtual sequencer of its own, with loopback\n"
                  "  -q/--quiet         no status line"};

// A file played in time on an output port, all tracks joined.
class Backing {
 public:
  Backing(const char* name, int port) : output(port, 1) {
    std::streambuf* saved = std::cout.rdbuf(std::cerr.rdbuf());  // the reader's progress lines
    readQ = file.read(name) != 0;
    std::cout.rdbuf(saved);
    if (!readQ) return;
    file.joinTracks();
    millisecondsPerTick = 500.0 / file.getTicksPerQuarterNote();  // 120 beats a minute
    clock.reset();
  }
  bool ok() const { return readQ; }
  bool done() { return !readQ || next >= file.getNumEvents(0); }
  void play() {
    const double now = clock.getTimeInSeconds() * 1000.0;
    while (!done()) {
      _MFEvent& event = file.getEvent(0, next);
      if (event.time * millisecondsPerTick > now) break;
      output.rawsend(event.data.getBase(), static_cast<int>(event.data.getSize()));
      ++next;
    }
  }

 private:
  MidiFile file;
  MidiOutPort_linux output;
  SigTimer clock;
  double millisecondsPerTick = 1.0;
  int next = 0;
  bool readQ = false;
};

class Recorder {
 public:
  explicit Recorder(const char* name) : writer(name, 0) {}

  // Writes one message; system exclusive comes from its slot.
  void write(MidiInPort_linux& input, const MidiMessage& message) {
    const int time = static_cast<int>(message.time);
    if (count == 0) writer.start(time);
    ++count;
    const unsigned char command = message.data[0];
    if (command == 0xF0) {
      const int slot = message.data[1];
      const unsigned char* bytes = input.getSysex(slot);
      const int size = input.getSysexSize(slot);
      if (bytes == nullptr || size < 2) return;
      // On file: F0, the length of what follows, the bytes after F0 (F7 included).
      writer.writeAbsolute(time, 0xF0);
      writer.writeVLValue(size - 1);
      writer.writeRaw(const_cast<unsigned char*>(bytes) + 1, size - 1);
      return;
    }
    switch (message.getParameterCount()) {
      case 2:
        writer.writeAbsolute(time, command, message.data[1], message.data[2]);
        break;
      case 1:
        writer.writeAbsolute(time, command, message.data[1]);
        break;
      default:
        writer.writeAbsolute(time, command);
    }
  }
  int messages() const { return count; }
  void close() { writer.close(); }

 private:
  MidiFileWrite writer;
  int count = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  tamblo::programs::defineHelp(options);
  options.define("p|port=i:0");
  options.define("d|duration=d:0");
  options.define("play=s");
  options.define("out-port=i:0");
  options.define("virtual=b");
  options.define("q|quiet=b");
  if (tamblo::programs::processCommandLine(options, argc, argv, usage)) return 0;
  if (options.getArgCount() != 1) {
    return tamblo::programs::usageError(usage, "one output file is needed");
  }
  const double duration = options.getDouble("duration");
  if (!(duration >= 0.0)) return tamblo::programs::usageError(usage, "the duration is 0 or more");
  const char* name = options.getArg(1);
  if (::access(name, F_OK) == 0) {
    return tamblo::programs::failure(usage, std::string("will not replace ") + name);
  }

  std::unique_ptr<VirtualSequencer> virtualDevice;
  if (tamblo::programs::wantsOwnVirtualSequencer(options.getBoolean("virtual"))) {
    VirtualSequencer::Config config = VirtualSequencer::defaultConfig();
    config.loopback = true;
    virtualDevice = std::make_unique<VirtualSequencer>(config);
    virtualDevice->install();
  }
  const int port = options.getInteger("port");
  if (port < 0 || port >= MidiInPort_linux::getNumPorts()) {
    return tamblo::programs::failure(
        usage, "no input port " + std::to_string(port) + " (tamblo-ports lists them)");
  }
  std::unique_ptr<Backing> backing;
  if (options.getBoolean("play")) {
    backing = std::make_unique<Backing>(options.getString("play"), options.getInteger("out-port"));
    if (!backing->ok()) {
      return tamblo::programs::failure(
          usage, std::string("cannot read MIDI file: ") + options.getString("play"));
    }
  }

  MidiInPort_linux input(port, 1);
  Recorder recorder(name);
  // The writer says nothing when the file cannot be made (a missing folder,
  // no permission): refused now rather than after a whole recording is lost.
  if (::access(name, W_OK) != 0) {
    return tamblo::programs::failure(usage, std::string("cannot write ") + name);
  }
  tamblo::programs::catchStopSignals();
  std::unique_ptr<KeyboardInput_unix> keyboard;
  if (::isatty(0)) keyboard = std::make_unique<KeyboardInput_unix>();

  const bool quiet = options.getBoolean("quiet");
  if (!quiet) {
    std::cout << "recording " << MidiInPort_linux::getName(port) << " into " << name
              << (keyboard ? " (a key stops)" : "") << '\n';
  }
  LineDisplay status;
  SigTimer elapsed;
  SigTimer statusTimer;
  statusTimer.setPeriod(200);
  double playedAt = -1;  // when the backing file had been played
  while (!tamblo::programs::stopSignalled.load()) {
    if (keyboard && keyboard->hit()) {
      keyboard->getch();
      break;
    }
    if (duration > 0 && elapsed.getTimeInSeconds() >= duration) break;
    if (backing) {
      backing->play();
      if (duration == 0 && backing->done()) {
        if (playedAt < 0) playedAt = elapsed.getTimeInSeconds();
        if (elapsed.getTimeInSeconds() - playedAt >= 1.0) break;
      }
    }
    while (input.getCount() > 0) recorder.write(input, input.extract());
    if (!quiet && statusTimer.expired()) {
      statusTimer.reset();
      char line[80];
      std::snprintf(line, sizeof line, "%.1f s  %d messages", elapsed.getTimeInSeconds(),
                    recorder.messages());
      status.eraseline();
      status.display(line);
    }
    millisleep(1);
  }
  while (input.getCount() > 0) recorder.write(input, input.extract());
  recorder.close();
  if (!quiet) {
    status.newline();
    std::cout << recorder.messages() << " messages recorded into " << name << '\n';
  }
  return 0;
}

// tamblo-play: plays a Standard MIDI File on an output port, with a tempo that
// can follow beats tapped on the space bar.
//
//   tamblo-play song.mid                  port 0 at the file's pace (120 beats a minute)
//   tamblo-play -p 1 -t 90 song.mid       port 1, 90 beats a minute
//   tamblo-play -m 3 song.mid             the tempo follows the last two beat intervals
//   tamblo-play --virtual --packets song.mid   a virtual sequencer; every packet listed
//
// Keys: space gives a beat, q stops. Ctrl-C silences every channel and gives the
// terminal back before the program ends. The performance ends the program when
// the file has been played.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "Idler.h"
#include "KeyboardInput_unix.h"
#include "LineDisplay.h"
#include "MidiFile.h"
#include "MidiPerform.h"
#include "Options.h"
#include "ProgramUsage.h"
#include "Sequencer_linux.h"
#include "SigTimer.h"
#include "VirtualPackets.h"
#include "VirtualSequencer.h"

namespace {

using tamblo::programs::Usage;

const Usage usage{
    "tamblo-play", "tamblo-play [options] FILE.mid",
    "Plays a Standard MIDI File on a MIDI output port. The space bar gives a beat\n"
    "(with -m 1 to 5 the performance waits for beats and follows them), q stops,\n"
    "Ctrl-C silences every channel and ends. A line shows the beat and the tempo.\n"
    "Without /dev/sequencer (and without TAMBLO_SEQUENCER) it plays on a virtual\n"
    "sequencer of its own.\n"
    "  -p/--port N        output port (default 0; --list shows them)\n"
    "  -t/--tempo BPM     starting tempo in quarter notes a minute (default 120)\n"
    "  -m/--method N      0 automatic (beats are only counted), 1 constant (beats\n"
    "                     realign), 2-5 tracking over 1-4 beat intervals\n"
    "  -a/--amp FACTOR    velocity factor (default 1.0); --max-amp N caps velocities\n"
    "  -c/--collapse      every note on channel 0\n"
    "  --virtual          play on a virtual sequencer of its own\n"
    "  --packets          list every packet sent (virtual sequencer only)\n"
    "  -l/--list          list the output ports and end"};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  tamblo::programs::defineHelp(options);
  options.define("p|port=i:0");
  options.define("t|tempo=d:120.0");
  options.define("m|method=i:0");
  options.define("a|amp=d:1.0");
  options.define("max-amp=i:127");
  options.define("c|collapse=b");
  options.define("virtual=b");
  options.define("packets=b");
  options.define("l|list=b");
  if (tamblo::programs::processCommandLine(options, argc, argv, usage)) return 0;
  const bool listOnly = options.getBoolean("list");
  if (!listOnly && options.getArgCount() != 1) {
    return tamblo::programs::usageError(usage, "one MIDI file is needed");
  }
  const double tempo = options.getDouble("tempo");
  if (!(tempo >= 1.0 && tempo <= 10000.0)) {
    return tamblo::programs::usageError(usage, "the tempo is 1 to 10000 beats a minute");
  }
  const int method = options.getInteger("method");
  if (method < 0 || method > 5) return tamblo::programs::usageError(usage, "the method is 0 to 5");
  const double amp = options.getDouble("amp");
  if (!(amp >= 0.0)) return tamblo::programs::usageError(usage, "the amp factor is 0 or more");

  std::unique_ptr<VirtualSequencer> virtualDevice;
  if (tamblo::programs::wantsOwnVirtualSequencer(options.getBoolean("virtual"))) {
    virtualDevice = std::make_unique<VirtualSequencer>();
    virtualDevice->install();
  }
  const bool listPackets = options.getBoolean("packets");
  if (listPackets && !virtualDevice) {
    return tamblo::programs::usageError(usage, "--packets needs the virtual sequencer (--virtual)");
  }

  if (listOnly) {
    Sequencer_linux::displayOutputs(std::cout, "  ");
    return 0;
  }
  const int port = options.getInteger("port");
  if (port < 0 || port >= Sequencer_linux::getNumOutputs()) {
    return tamblo::programs::failure(
        usage, "no output port " + std::to_string(port) + " (there are " +
                   std::to_string(Sequencer_linux::getNumOutputs()) + "; --list shows them)");
  }
  const char* name = options.getArg(1);
  if (::access(name, R_OK) != 0) {
    return tamblo::programs::failure(usage, std::string("cannot read MIDI file: ") + name);
  }

  {
    // The performer plays on after a bad file (and then ends with status 0):
    // the file is tried first, its reader's lines on standard error, which
    // are not the player's output.
    std::streambuf* saved = std::cout.rdbuf(std::cerr.rdbuf());
    MidiFile trial;
    const int good = trial.read(name);
    std::cout.rdbuf(saved);
    if (good == 0)
      return tamblo::programs::failure(usage, std::string("cannot read MIDI file: ") + name);
  }

  MidiPerform perform;
  perform.setPort(port);
  perform.open();
  perform.setTempo(tempo);
  {
    // Its progress lines were written once already.
    std::ostringstream discarded;
    std::streambuf* saved = std::cout.rdbuf(discarded.rdbuf());
    perform.read(name);
    std::cout.rdbuf(saved);
  }
  perform.setTempoMethod(method);
  perform.setAmp(amp);
  perform.setMaxAmp(options.getInteger("max-amp"));
  perform.channelCollapse(options.getBoolean("collapse") ? 1 : 0);

  // Keys only from a terminal: without one (a pipe, CI) the file just plays.
  std::unique_ptr<KeyboardInput_unix> keyboard;
  if (::isatty(0)) keyboard = std::make_unique<KeyboardInput_unix>();
  tamblo::programs::catchStopSignals();

  std::cout << "playing " << name << " on port " << port << ": "
            << Sequencer_linux::getOutputName(port) << '\n';
  LineDisplay status;
  SigTimer statusTimer;
  statusTimer.setPeriod(100);  // the line is rewritten ten times a second
  std::unique_ptr<tamblo::programs::PacketListing> listing;
  if (listPackets) listing = std::make_unique<tamblo::programs::PacketListing>(*virtualDevice);
  perform.play();
  int status_beat = -1;
  while (!tamblo::programs::stopSignalled.load()) {
    if (keyboard && keyboard->hit()) {
      const int key = keyboard->getch();
      if (key == ' ') {
        status.eraseline();
        perform.beat();
      } else if (key == 'q' || key == 'Q' || key == -1) {
        break;
      }
    }
    std::cout.flush();  // the packet lines come through the C stream
    perform.check();    // ends the program once the whole file has been played
    if (statusTimer.expired()) {
      statusTimer.reset();
      const int beat = perform.getBeatLocation();
      if (beat != status_beat || !listPackets) {
        status_beat = beat;
        char line[80];
        std::snprintf(line, sizeof line, "beat %d  tempo %.1f", beat, perform.getTempo());
        if (listPackets) {
          std::cout << line << '\n';
        } else {
          status.eraseline();
          status.display(line);
        }
      }
    }
    millisleep(1);
  }
  status.newline();
  perform.silence(-1);
  const bool interrupted = tamblo::programs::stopSignalled.load();
  std::cout << (interrupted ? "interrupted: every channel silenced\n" : "stopped\n");
  return interrupted ? 130 : 0;
}

// tamblo-play: plays a Standard MIDI File on an output port, with a tempo that
// can follow beats tapped on the space bar.
//
//   tamblo-play song.mid                  port 0, at the tempos the file gives
//   tamblo-play -p 1 -t 90 song.mid       port 1, the file's opening tempo at 90 a minute
//   cat song.mid | tamblo-play /dev/stdin the file is read once, so pipes play too
//   tamblo-play -m 3 song.mid             the tempo follows the last two beat intervals
//   tamblo-play --virtual --packets song.mid   a virtual sequencer; every packet listed
//
// Keys: space gives a beat, q stops. q and Ctrl-C silence every channel (a
// note-off for every key, then sustain off and all notes off) and give the
// terminal back before the program ends. The performance ends the program when
// the file has been played.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "CommandLine.h"
#include "DeviceChoice.h"
#include "ExitStatus.h"
#include "InputFile.h"
#include "KeyboardInput_unix.h"
#include "MidiPerform.h"
#include "PacketListing.h"
#include "PlayedTempo.h"
#include "PortChoice.h"
#include "ProgramStart.h"
#include "RealTimeOption.h"
#include "SafeText.h"
#include "Sequencer_linux.h"
#include "SigTimer.h"
#include "Silencing.h"
#include "StatusLine.h"
#include "VirtualSequencer.h"

namespace {

using tamblo::programs::Usage;

const Usage kUsage{"tamblo-play", "tamblo-play [options] FILE.mid",
                   "Plays a Standard MIDI File on a MIDI output port, whole: at the tempos the\n"
                   "file gives (-t and the beats scale them), with its system exclusive messages\n"
                   "in time and notes of every key. The file is read once (- or /dev/stdin: from\n"
                   "a pipe). The space bar gives a beat (with -m 1 to 5 the performance waits for\n"
                   "beats and follows them); q and Ctrl-C stop and silence every channel (every\n"
                   "key off, then sustain off and all notes off). On a terminal a line shows the\n"
                   "beat and the tempo being played (the file's tempo there, as -t and the beats\n"
                   "scale it). The device is /dev/sequencer, else the ALSA sequencer\n"
                   "(TAMBLO_SEQUENCER=alsa|kernel|virtual or --virtual choose).",
                   "  tamblo-play -p 'VirMIDI 0-0' song.mid\n"
                   "  tamblo-play -p 1 -t 90 song.mid\n"
                   "  tamblo-play --virtual --packets song.mid"};

}  // namespace

int main(int argc, char** argv) {
  using namespace tamblo::programs;
  startProgram();
  CommandLine line(kUsage);
  line.text("p|port", "PORT", "0",
            "output port: number, name or unique prefix (--list shows them)");
  line.real("t|tempo", "BPM", "as written", 1.0, 10000.0,
            "the file's opening tempo played at BPM quarter notes a minute, the later ones "
            "in proportion");
  line.integer("m|method", "N", 0, 0, 5,
               "0 automatic (beats are only counted), 1 constant (beats realign), 2-5 tracking "
               "over 1-4 beat intervals");
  line.real("a|amp", "FACTOR", "1.0", 0.0, 1000.0, "velocity factor");
  line.integer("max-amp", "N", 127, 0, 127, "the highest velocity sent");
  line.flag("c|collapse", "every note on channel 0");
  line.flag("virtual", "play on a virtual sequencer of its own");
  line.flag("packets", "list every packet sent on standard output (virtual sequencer only)");
  line.flag("l|list", "list the output ports and end");
  addRealTimeOption(line);
  const int parsed = line.parse(argc, argv);
  if (parsed != kGoOn) return finish(kUsage, parsed);
  const bool listOnlyQ = line.given("list");
  if (!listOnlyQ && line.arguments().size() != 1) return line.usageError("one MIDI file is needed");
  const double tempo = line.real("tempo");
  const int method = static_cast<int>(line.integer("method"));
  const double amp = line.real("amp");
  const bool listPacketsQ = line.given("packets");
  if (listPacketsQ && !line.given("virtual")) {
    return line.usageError("--packets needs the virtual sequencer (--virtual)");
  }

  Device device;
  const int opened = openDevice(line, line.given("virtual"), false, device);
  if (opened != kGoOn) return opened;
  VirtualSequencer* virtualDevice = device.own.get();

  if (listOnlyQ) {
    std::cout << portList(true, device.alsaQ);
    return finish(kUsage, kSuccess);
  }
  const int port = findPort(line, "port", line.text("port"), true, device.alsaQ);
  if (port < 0) return kUsageError;
  const std::string nameText = line.arguments()[0] == "-" ? "/dev/stdin" : line.arguments()[0];
  const char* name = nameText.c_str();

  MidiPerform perform;
  perform.setPort(port);
  perform.open();
  const std::string refusal = connectionRefusal(device.alsaQ);
  if (!refusal.empty()) return line.failure(refusal);
  // The loop ends the program itself, so that standard output is checked
  // after the last event too.
  perform.setEndAtFinish(false);
  startRealTime(line);
  perform.setComplete(true);
  perform.setFollowTempo(true);
  // Each event at its own time, and the loop asleep until the next one.
  perform.setFineTiming(true);
  {
    // The file is read once; the reader's progress lines are not the
    // player's output and are dropped.
    std::cout.setstate(std::ios::failbit);
    const int good = perform.load(name);
    std::cout.clear();
    if (good == 0) return line.failure(cannotReadMidiFile(name));
  }
  if (line.given("tempo")) perform.setTempo(tempo);
  perform.setTempoMethod(method);
  perform.setAmp(amp);
  perform.setMaxAmp(static_cast<int>(line.integer("max-amp")));
  perform.channelCollapse(line.given("collapse") ? 1 : 0);

  // Keys only from a terminal: without one (a pipe, CI) the file just plays.
  std::unique_ptr<KeyboardInput_unix> keyboard;
  if (::isatty(0)) keyboard = std::make_unique<KeyboardInput_unix>();
  catchStopSignals();

  std::cerr << "playing " << safeText(name) << " on port " << port << ": "
            << safeText(Sequencer_linux::getOutputName(port)) << std::endl;
  StatusLine status;
  SigTimer statusTimer;
  statusTimer.setPeriod(100);  // the line is rewritten ten times a second
  std::unique_ptr<PacketListing> listing;
  if (listPacketsQ) listing = std::make_unique<PacketListing>(*virtualDevice);
  perform.play();
  std::string statusText;
  while (!stopSignalled()) {
    if (keyboard && keyboard->hit()) {
      const int key = keyboard->getch();
      if (key == ' ') {
        // The performance's own lines about the beat are not the player's:
        // the status line shows the beat and the tempo.
        std::ostringstream unused;
        std::streambuf* saved = std::cout.rdbuf(unused.rdbuf());
        perform.beat();
        std::cout.rdbuf(saved);
      } else if (key == 'q' || key == 'Q' || key == -1) {
        break;
      }
    }
    std::cout.flush();  // the packet lines come through the C stream
    perform.check();
    if (perform.isFinished()) break;
    if (statusTimer.expired()) {
      statusTimer.reset();
      char text[80];
      std::snprintf(text, sizeof text, "beat %d  tempo %.1f", perform.getBeatLocation(),
                    playedTempo(perform));
      if (statusText != text) {
        statusText = text;
        status.show(statusText);
      }
    }
    sleepUntilDue(perform.getDueInMs(), kPlayPassMs, keyboard ? 0 : -1);
  }
  status.end();
  // Played to the end: every note has had its note-off already.
  if (perform.isFinished()) return finish(kUsage, kSuccess);
  {
    const StopBurst burst;
    perform.silence(-1);
    releaseEveryChannel(perform);
  }
  const bool interruptedQ = stopSignalled();
  std::cerr << (interruptedQ ? "interrupted: every channel silenced\n" : "stopped\n");
  return finish(kUsage, statusAfterStop(kSuccess));
}

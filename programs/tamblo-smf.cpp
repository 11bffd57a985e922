// tamblo-smf: lists, converts, merges and copies Standard MIDI Files.
//
//   tamblo-smf song.mid                      the listing
//   tamblo-smf --count song.mid              the number of events
//   tamblo-smf --format 0 -o one.mid song.mid   all tracks joined into one
//   tamblo-smf --format 1 -o many.mid one.mid   one track per channel
//   tamblo-smf --merge 1,2 -o less.mid song.mid  track 2 moved into track 1
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "MidiFile.h"
#include "ProgramOutput.h"
#include "ProgramUsage.h"

namespace {

using tamblo::programs::Usage;

const Usage usage{"tamblo-smf", "tamblo-smf [options] FILE.mid",
                  "Reads a Standard MIDI File and prints its listing, or converts it between\n"
                  "format 0 (one track) and format 1 (a track per channel), merges two of its\n"
                  "tracks, and writes the result as a new file (an existing file is never\n"
                  "replaced; -o - writes to standard output). Only channel messages are kept:\n"
                  "meta and system exclusive events are left out of copies.",
                  "  tamblo-smf song.mid\n"
                  "  tamblo-smf --format 0 -o one.mid song.mid\n"
                  "  tamblo-smf --merge 1,2 -o - song.mid | tamblo-smf --count -"};

int totalEvents(MidiFile& file) {
  int count = 0;
  for (int t = 0; t < file.getNumTracks(); ++t) count += file.getNumEvents(t);
  return count;
}

// One track per channel: channel messages go to track channel + 1, everything
// else stays on track 0; empty tracks are left out, track 0 always stays.
void splitByChannel(MidiFile& file) {
  if (file.getNumTracks() == 1) file.addTrack();  // so that joining takes place
  file.joinTracks();
  for (int i = 0; i < file.getNumEvents(0); ++i) {
    _MFEvent& event = file.getEvent(0, i);
    const bool channelMessage =
        event.data.getSize() > 0 && event.data[0] >= 0x80 && event.data[0] < 0xF0;
    event.track = channelMessage ? (event.data[0] & 0x0F) + 1 : 0;
  }
  file.splitTracks();
  for (int t = file.getNumTracks() - 1; t > 0; --t) {
    if (file.getNumEvents(t) == 0) file.deleteTrack(t);
  }
}

bool parsePair(const char* text, int& first, int& second) {
  char* end = nullptr;
  const long a = std::strtol(text, &end, 10);
  if (end == text || *end != ',') return false;
  const char* rest = end + 1;
  const long b = std::strtol(rest, &end, 10);
  if (end == rest || *end != '\0') return false;
  first = static_cast<int>(a);
  second = static_cast<int>(b);
  return a >= 0 && b >= 0 && a <= 65535 && b <= 65535;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tamblo::programs;
  CommandLine line(usage);
  line.flag("c|count", "print the number of events instead of the listing");
  line.integer("f|format", "N", -1, -1, 1,
               "0: join all tracks into one; 1: one track per channel; -1: as read");
  line.text("m|merge", "FIRST,SECOND", "", "move the events of track SECOND into track FIRST");
  line.text("o|output", "FILE", "", "write the result to this new file (- standard output)");
  line.flag("virtual", "accepted like every program's (this one uses no MIDI device)");
  const int parsed = line.parse(argc, argv);
  if (parsed != kGoOn) return finish(usage, parsed);
  if (line.arguments().size() != 1) return line.usageError("one MIDI file is needed");
  const int format = static_cast<int>(line.integer("format"));
  int first = 0, second = 0;
  const bool merging = line.given("merge");
  if (merging && !parsePair(line.text("merge").c_str(), first, second)) {
    return line.usageError("--merge takes two track numbers: FIRST,SECOND");
  }
  const bool writing = line.given("output");
  const std::string output = line.text("output");
  if (writing && !isStandardOutput(output) && ::access(output.c_str(), F_OK) == 0) {
    return line.failure("will not replace " + output);
  }
  if (writing && isStandardOutput(output) && line.given("count")) {
    return line.usageError("-o - and --count both write to standard output");
  }

  const std::string name = line.arguments()[0];
  MidiFile file;
  // The reader writes its progress lines and messages on standard output. A
  // listing keeps them there; for the other work they go to standard error,
  // so that standard output holds only the result.
  const bool listing = !line.given("count") && !writing && format == -1 && !merging;
  std::streambuf* saved = listing ? nullptr : std::cout.rdbuf(std::cerr.rdbuf());
  const int read = file.read(isStandardOutput(name) ? "/dev/stdin" : name.c_str());
  if (saved != nullptr) std::cout.rdbuf(saved);
  if (!read) return line.failure("cannot read MIDI file: " + name);

  if (merging) {
    if (first == second || first >= file.getNumTracks() || second >= file.getNumTracks()) {
      return line.failure("--merge needs two different tracks of the file's " +
                          std::to_string(file.getNumTracks()));
    }
    file.mergeTracks(first, second);
  }
  if (format == 0) file.joinTracks();
  if (format == 1) splitByChannel(file);

  if (writing) {
    if (isStandardOutput(output)) {
      std::string error;
      if (!writeMidiFileToStandardOutput(file, error)) return line.failure(error);
    } else {
      file.write(output.c_str());  // ends the program with a message if it cannot
    }
  }
  if (line.given("count")) {
    std::cout << totalEvents(file) << '\n';
  } else if (listing) {
    std::cout << file;
  }
  return finish(usage, kSuccess);
}

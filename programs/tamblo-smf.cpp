// tamblo-smf: lists, describes, draws, converts, merges and copies Standard
// MIDI Files, whole: every meta and system exclusive event is kept.
//
//   tamblo-smf song.mid                      the listing, meta events by name
//   tamblo-smf --info *.mid                  what each file holds
//   tamblo-smf --info --json -j 4 *.mid      the same, one JSON document a file
//   tamblo-smf --svg roll.svg song.mid       a piano roll
//   tamblo-smf --count song.mid              the number of channel events
//   tamblo-smf --format 0 -o one.mid song.mid   all tracks joined into one
//   tamblo-smf --format 1 -o many.mid one.mid   one track per channel
//   tamblo-smf --merge 1,2 -o less.mid song.mid  track 2 moved into track 1
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "CommandLine.h"
#include "EventListing.h"
#include "ExitStatus.h"
#include "FileSummary.h"
#include "InputFile.h"
#include "MidiFile.h"
#include "NumberText.h"
#include "OutputFile.h"
#include "PianoRoll.h"
#include "ProgramStart.h"
#include "TempoMap.h"

namespace {

using namespace tamblo::programs;

const Usage kUsage{
    "tamblo-smf", "tamblo-smf [options] FILE.mid...",
    "Reads Standard MIDI Files whole and prints their listing (every event, meta\n"
    "events by name, times in ticks and seconds) or what they hold (--info), as text\n"
    "or as one JSON document a file (--json); draws a piano roll (--svg); or\n"
    "converts one file between format 0 (one track) and format 1 (a track per\n"
    "channel; meta and system exclusive events in the first), merges two of its\n"
    "tracks, and writes the result as a new file (an existing file is never\n"
    "replaced; -o - writes to standard output). Copies keep every event. - reads\n"
    "standard input.",
    "  tamblo-smf song.mid\n"
    "  tamblo-smf --info --json -j 4 *.mid | jq .duration.seconds\n"
    "  tamblo-smf --svg roll.svg song.mid\n"
    "  tamblo-smf --format 0 -o one.mid song.mid\n"
    "  tamblo-smf --merge 1,2 -o - song.mid | tamblo-smf --count -"};

std::string readableName(const std::string& name) {
  return isStandardOutput(name) ? "/dev/stdin" : name;
}

// Reads a file completely with the reader's own lines silenced (its
// messages are not the program's output, and files may be read on several
// threads at once), and makes what was asked of it.
struct Look {
  bool infoQ = false;
  bool jsonQ = false;
};

bool lookAt(const std::string& name, const Look& look, std::string& out) {
  MidiFile file;
  file.setComplete(true);
  if (file.read(readableName(name).c_str()) != 1) {
    out = file.getReadError();  // the reason, named below
    return false;
  }
  const TempoMap map(file);
  const int format = file.getFormat();
  if (look.infoQ) {
    const FileSummary summary = summaryOf(file, format);
    out = look.jsonQ ? infoJson(name, summary, map) : infoText(name, summary, map);
  } else {
    out = look.jsonQ ? listingJson(name, file, format, map) : listingText(file, map);
  }
  return true;
}

// Looks at every file, jobs at a time; the results come in the order of the
// names. Returns whether every file could be read.
bool lookAtAll(const std::vector<std::string>& names, const Look& look, int jobs,
               std::vector<std::string>& results) {
  results.assign(names.size(), std::string());
  std::vector<char> read(names.size(), 0);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < names.size(); i = next++) {
      try {
        read[i] = lookAt(names[i], look, results[i]) ? 1 : 0;
      } catch (const std::bad_alloc&) {
        results[i].clear();  // named below as a file that could not be read
      }
    }
  };
  const int threads = std::max(1, std::min<int>(jobs, static_cast<int>(names.size())));
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  bool allQ = true;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!read[i]) {
      // The reader's reason where it gave one, else the system's.
      std::cerr << "tamblo-smf: "
                << (results[i].empty() ? cannotReadMidiFile(names[i])
                                       : "cannot read MIDI file: " + names[i] + ": " + results[i])
                << std::endl;
      results[i].clear();
      allQ = false;
    }
  }
  return allQ;
}

int totalEvents(MidiFile& file) {
  int count = 0;
  for (int t = 0; t < file.getNumTracks(); ++t) count += file.getNumEvents(t);
  return count;
}

// One track per channel: channel messages go to track channel + 1, everything
// else (meta and system exclusive events, the tempo map among them) stays on
// track 0; empty tracks are left out, track 0 always stays. Every track ends
// after its last event; track 0 where the latest of the joined tracks ended.
void splitByChannel(MidiFile& file) {
  if (file.getNumTracks() == 1) file.addTrack();  // so that joining takes place
  file.joinTracks();
  for (int i = 0; i < file.getNumEvents(0); ++i) {
    _MFEvent& event = file.getEvent(0, i);
    const bool channelMessageQ =
        event.data.getSize() > 0 && event.data[0] >= 0x80 && event.data[0] < 0xF0;
    event.track = channelMessageQ ? (event.data[0] & 0x0F) + 1 : 0;
  }
  file.splitTracks();
  for (int t = file.getNumTracks() - 1; t > 0; --t) {
    if (file.getNumEvents(t) == 0) file.deleteTrack(t);
  }
}

bool parsePair(const std::string& text, int& first, int& second) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  const std::string a = text.substr(0, comma);
  const std::string b = text.substr(comma + 1);
  if (!plainDecimal(a, true) || !plainDecimal(b, true) || a.size() > 5 || b.size() > 5) {
    return false;
  }
  first = std::stoi(a);
  second = std::stoi(b);
  return first >= 0 && second >= 0 && first <= 65535 && second <= 65535;
}

}  // namespace

static int run(int argc, char** argv) {
  CommandLine line(kUsage);
  line.flag("c|count", "print the number of channel events instead of the listing");
  line.flag("i|info", "print what each file holds: tracks, duration, tempos, signatures, notes");
  line.flag("json", "the listing or --info as one JSON document a file, a line each");
  line.integer("j|jobs", "N", 1, 1, 256, "files read at once");
  line.text("svg", "FILE.svg", "",
            "draw the file as a piano roll into this new file (- standard output)");
  line.integer("f|format", "N", -1, -1, 1,
               "0: join all tracks into one; 1: one track per channel; -1: as read");
  line.text("m|merge", "FIRST,SECOND", "", "move the events of track SECOND into track FIRST");
  line.text("o|output", "FILE", "", "write the result to this new file (- standard output)");
  const int parsed = line.parse(argc, argv);
  if (parsed != kGoOn) return finish(kUsage, parsed);
  const std::vector<std::string>& names = line.arguments();
  if (names.empty()) return line.usageError("a MIDI file is needed");
  const int format = static_cast<int>(line.integer("format"));
  int first = 0, second = 0;
  const bool mergingQ = line.given("merge");
  if (mergingQ && !parsePair(line.text("merge"), first, second)) {
    return line.usageError("--merge takes two track numbers: FIRST,SECOND");
  }
  const bool writingQ = line.given("output");
  const bool convertingQ = writingQ || format != -1 || mergingQ || line.given("count");
  const bool drawingQ = line.given("svg");
  if ((convertingQ || drawingQ) && names.size() != 1) {
    return line.usageError("--count, --format, --merge, -o and --svg take one MIDI file");
  }
  if (convertingQ && (line.given("info") || line.given("json") || drawingQ)) {
    return line.usageError(
        "--info, --json and --svg do not go with --count, --format, --merge or -o");
  }
  const std::string output = line.text("output");
  if (writingQ && isStandardOutput(output) && line.given("count")) {
    return line.usageError("-o - and --count both write to standard output");
  }

  // The reader's progress lines and messages are not the result: they go to
  // standard error while one file is read, and are dropped while many are,
  // perhaps on several threads at once.
  const bool manyQ = names.size() > 1 || line.integer("jobs") > 1;
  std::streambuf* const results = std::cout.rdbuf();
  if (manyQ) {
    std::cout.setstate(std::ios::failbit);
  } else {
    std::cout.rdbuf(std::cerr.rdbuf());
  }
  auto resultsAgain = [&] {
    std::cout.rdbuf(results);
    std::cout.clear();
  };

  if (!convertingQ && !drawingQ) {
    Look look;
    look.infoQ = line.given("info");
    look.jsonQ = line.given("json");
    std::vector<std::string> made;
    const bool allQ = lookAtAll(names, look, static_cast<int>(line.integer("jobs")), made);
    resultsAgain();
    for (std::size_t i = 0; i < made.size(); ++i) {
      if (made[i].empty()) continue;
      if (i > 0 && !look.jsonQ) std::cout << '\n';
      std::cout << made[i];
    }
    return finish(kUsage, allQ ? kSuccess : kFailure);
  }

  const std::string& name = names[0];
  MidiFile file;
  // Copies keep every event; the count stays that of channel events.
  file.setComplete(!line.given("count"));
  const int read = file.read(readableName(name).c_str());
  resultsAgain();
  if (!read) {
    const std::string& reason = file.getReadError();
    return line.failure(reason.empty() ? cannotReadMidiFile(name)
                                       : "cannot read MIDI file: " + name + ": " + reason);
  }

  if (drawingQ) {
    const TempoMap map(file);
    const std::string svg = pianoRollSvg(name, file, summaryOf(file, file.getFormat()), map);
    const std::string& target = line.text("svg");
    if (isStandardOutput(target)) {
      std::cout << svg;
      return finish(kUsage, kSuccess);
    }
    std::string error;
    if (!writeNewFile(target, svg, error)) return line.failure(error);
    return finish(kUsage, kSuccess);
  }

  if (mergingQ) {
    if (first == second || first >= file.getNumTracks() || second >= file.getNumTracks()) {
      return line.failure("--merge needs two different tracks of the file's " +
                          std::to_string(file.getNumTracks()));
    }
    file.mergeTracks(first, second);
  }
  if (format == 0) file.joinTracks();
  if (format == 1) splitByChannel(file);

  if (writingQ) {
    if (isStandardOutput(output)) {
      std::string error;
      if (!writeMidiFileToStandardOutput(file, error)) return line.failure(error);
    } else {
      std::string error;
      if (!writeNewMidiFile(file, output, error)) return line.failure(error);
    }
  }
  if (line.given("count")) std::cout << totalEvents(file) << '\n';
  return finish(kUsage, kSuccess);
}

int main(int argc, char** argv) {
  tamblo::programs::startProgram();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return failure(kUsage, "out of memory");
  }
}

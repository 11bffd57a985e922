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
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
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
#include "EventView.h"
#include "ExitStatus.h"
#include "FileSummary.h"
#include "InputFile.h"
#include "MidiCsv.h"
#include "MidiCsvReader.h"
#include "MidiFile.h"
#include "NumberText.h"
#include "OutputFile.h"
#include "PianoRoll.h"
#include "ProgramStart.h"
#include "TempoMap.h"
#include "TextOut.h"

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

// What the reader says is wrong with a file it refused.
std::string readError(MidiFile& file) {
  const std::string& reason = file.getReadError();
  return reason.empty() ? "not a Standard MIDI File" : reason;
}

// Why a file cannot be read when the system says so (missing, unreadable, a
// folder, empty), else "".
std::string systemReason(const std::string& name) {
  if (isStandardOutput(name)) return std::string();
  struct stat about {};
  if (::stat(name.c_str(), &about) != 0) return std::strerror(errno);
  if (S_ISDIR(about.st_mode)) return std::strerror(EISDIR);
  // Not waiting for a writer when it is a FIFO.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  if (S_ISREG(about.st_mode) && about.st_size == 0) return "the file is empty";
  return std::string();
}

// Reads a file into the model (kept from file to file, so a batch reuses its
// memory). The reader's progress lines go where the caller has sent
// standard output. False with the reason in why.
bool readInto(MidiFile& file, const std::string& name, std::string& why) {
  file.setComplete(true);
  if (file.read(readableName(name).c_str()) == 1) return true;
  why = systemReason(name);
  if (why.empty()) why = readError(file);
  return false;
}

// What a batch does with each file.
enum class Look { Listing, Json, Info, InfoJson };

void lookAt(MidiFile& file, const std::string& name, Look look, TextOut& out) {
  const TempoMap map(file);
  const int format = file.getFormat();
  switch (look) {
    case Look::Listing:
      writeListingText(file, map, out);
      break;
    case Look::Json:
      writeListingJson(name, file, format, map, out);
      break;
    case Look::Info:
      out.put(infoText(name, summaryOf(file, format), map));
      break;
    case Look::InfoJson:
      out.put(infoJson(name, summaryOf(file, format), map));
      break;
  }
}

void cannotRead(const std::string& name, const std::string& why) {
  std::cerr << "tamblo-smf: cannot read MIDI file: " << name << ": " << why << std::endl;
}

// Looks at every file in the order of the names, one at a time, each
// written out as it is made. Returns whether every file could be read.
bool listAll(const std::vector<std::string>& names, Look look, TextOut& out) {
  MidiFile file;
  bool allQ = true;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string why;
    if (!readInto(file, names[i], why)) {
      out.flush();
      cannotRead(names[i], why);
      allQ = false;
      continue;
    }
    if (look == Look::Listing && names.size() > 1) {
      if (i > 0) out.put('\n');
      out.put("file: " + names[i] + "\n");
    }
    lookAt(file, names[i], look, out);
  }
  return allQ;
}

// --info of every file, jobs at a time, each worker with a model of its own
// that keeps its memory from file to file; the results come in the order of
// the names. Returns whether every file could be read.
bool describeAll(const std::vector<std::string>& names, Look look, int jobs, TextOut& out) {
  std::vector<std::string> results(names.size());
  std::vector<std::string> reasons(names.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    MidiFile file;
    for (std::size_t i = next++; i < names.size(); i = next++) {
      try {
        if (readInto(file, names[i], reasons[i])) {
          TextOut into(results[i]);
          lookAt(file, names[i], look, into);
        }
      } catch (const std::bad_alloc&) {
        results[i].clear();
        reasons[i] = "out of memory";
      }
    }
  };
  const int threads = std::max(1, std::min<int>(jobs, static_cast<int>(names.size())));
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  bool allQ = true;
  bool firstQ = true;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!reasons[i].empty()) {
      out.flush();
      cannotRead(names[i], reasons[i]);
      allQ = false;
      continue;
    }
    if (!firstQ && look == Look::Info) out.put('\n');
    firstQ = false;
    out.put(results[i]);
  }
  return allQ;
}

// The channel messages and system messages of every track: what is left
// when meta, system exclusive and escape events are taken out.
long channelEvents(MidiFile& file) {
  long count = 0;
  for (int t = 0; t < file.getNumTracks(); ++t) {
    for (_MFEvent& event : eventsOf(file, t)) {
      const int status = viewOf(event, event.time).status();
      count += status != 0xFF && status != 0xF0 && status != 0xF7;
    }
  }
  return count;
}

// One track per channel: channel messages go to track channel + 1, everything
// else (meta and system exclusive events, the tempo map among them) stays on
// track 0, except the name and instrument of a track whose channel messages
// are all on one channel: they go with them. Empty tracks are left out,
// track 0 always stays. Every track ends after its last event; track 0 where
// the latest of the joined tracks ended.
void splitByChannel(MidiFile& file) {
  // The one channel of each track's channel messages; -1 for none, -2 for
  // several.
  std::vector<int> channelOf(static_cast<std::size_t>(file.getNumTracks()), -1);
  for (int t = 0; t < file.getNumTracks(); ++t) {
    int& channel = channelOf[static_cast<std::size_t>(t)];
    for (_MFEvent& event : eventsOf(file, t)) {
      const EventView e = viewOf(event, event.time);
      if (!e.isChannel()) continue;
      const int its = e.status() & 0x0F;
      channel = channel == -1 || channel == its ? its : -2;
    }
  }
  if (file.getNumTracks() == 1) file.addTrack();  // so that joining takes place
  file.joinTracks();
  for (_MFEvent& event : eventsOf(file, 0)) {
    const EventView e = viewOf(event, event.time);
    const int from = event.track;
    if (e.isChannel()) {
      event.track = (e.status() & 0x0F) + 1;
    } else if ((e.metaType() == 0x03 || e.metaType() == 0x04) && from >= 0 &&
               static_cast<std::size_t>(from) < channelOf.size() &&
               channelOf[static_cast<std::size_t>(from)] >= 0) {
      event.track = channelOf[static_cast<std::size_t>(from)] + 1;
    } else {
      event.track = 0;
    }
  }
  file.splitTracks();
  for (int t = file.getNumTracks() - 1; t > 0; --t) {
    if (file.getNumEvents(t) == 0) file.deleteTrack(t);
  }
}

// A plain decimal number: digits, perhaps a point and more digits.
bool decimalNumber(const std::string& text, double& value) {
  std::size_t at = 0, digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  }
  if (digits == 0 || at != text.size() || text.size() > 20) return false;
  value = std::strtod(text.c_str(), nullptr);
  return true;
}

bool parsePair(const std::string& text, int& first, int& second) {
  if (!digitPair(text, ',', 5, first, second)) return false;
  return first <= 65535 && second <= 65535;
}

// Makes a MIDI file from midicsv's text, as csvmidi makes it; a text with a
// record that is wrong makes no file: each such record is named with its line.
int fromCsv(const CommandLine& line, const std::string& name, const std::string& output) {
  std::string text;
  {
    const int fd = isStandardOutput(name) ? 0 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return line.failure("cannot read " + name + ": " + std::strerror(errno));
    char buffer[1 << 16];
    while (true) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        const int why = errno;
        if (fd != 0) ::close(fd);
        return line.failure("cannot read " + name + ": " + std::strerror(why));
      }
      if (got == 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    if (fd != 0) ::close(fd);
  }
  std::vector<unsigned char> bytes;
  std::vector<CsvProblem> problems;
  const bool madeQ = midiFromCsv(text.data(), text.size(), bytes, problems);
  for (const CsvProblem& problem : problems) {
    std::cerr << "tamblo-smf: " << name;
    if (problem.line > 0)
      std::cerr << " line " << problem.line << ": " << problem.text << "\n  ";
    else
      std::cerr << ": ";
    std::cerr << problem.what << '\n';
  }
  if (!madeQ || !problems.empty()) {
    return line.failure("no MIDI file made from " + name);
  }
  if (isStandardOutput(output)) {
    std::fflush(stdout);
    if (!writeAll(1, bytes.data(), bytes.size())) {
      return line.failure(standardOutputFailure(errno));
    }
    return finish(kUsage, kSuccess);
  }
  std::string error;
  if (!writeNewFile(output, std::string(bytes.begin(), bytes.end()), error)) {
    return line.failure(error);
  }
  return finish(kUsage, kSuccess);
}

// Standard output again for the results, after the reader's lines were sent
// elsewhere; false with a message when it could not take them all.
int resultsWritten(const CommandLine& line, TextOut& out, int status) {
  if (!out.flush()) {
    return line.failure(standardOutputFailure(out.error()));
  }
  return finish(kUsage, status);
}

}  // namespace

static int run(int argc, char** argv) {
  CommandLine line(kUsage);
  line.flag("c|count", "print the number of channel events instead of the listing");
  line.flag("i|info", "print what each file holds: tracks, duration, tempos, signatures, notes");
  line.flag("json", "the listing or --info as one JSON document a file, a line each");
  line.flag("csv", "print the file as midicsv does: one record a line (see midicsv(5))");
  line.flag("from-csv", "make a MIDI file (-o) from midicsv's text, as csvmidi does");
  line.integer("j|jobs", "N", 1, 1, 256, "files read at once (--info)");
  line.text("svg", "FILE.svg", "",
            "draw the file as a piano roll into this new file (- standard output)");
  line.integer("f|format", "N", -1, -1, 1,
               "0: join all tracks into one; 1: one track per channel; -1: as read");
  line.text("m|merge", "FIRST,SECOND", "", "move the events of track SECOND into track FIRST");
  line.text("o|output", "FILE", "", "write the result to this new file (- standard output)");
  line.text("width", "PIXELS", "",
            "the piano roll's width (at most 32767; default: fitted to the piece)");
  line.text("from", "SECONDS", "", "the piano roll from this time (default: the start)");
  line.text("to", "SECONDS", "", "the piano roll up to this time (default: the end)");
  line.flag("v|verbose", "show the reader's progress lines on standard error");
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
  const bool csvQ = line.given("csv");
  const bool fromCsvQ = line.given("from-csv");
  if ((format != -1 || mergingQ || fromCsvQ) && !writingQ) {
    return line.usageError(
        "--format, --merge and --from-csv write a file: give it with -o FILE (- standard output)");
  }
  const bool convertingQ = writingQ || format != -1 || mergingQ || line.given("count");
  const bool drawingQ = line.given("svg");
  if ((convertingQ || drawingQ || csvQ) && names.size() != 1) {
    return line.usageError("--count, --csv, --format, --merge, -o and --svg take one MIDI file");
  }
  if (fromCsvQ && (format != -1 || mergingQ || line.given("count") || csvQ || drawingQ ||
                   line.given("info") || line.given("json"))) {
    return line.usageError("--from-csv goes with -o only");
  }
  if ((convertingQ || csvQ) && (line.given("info") || line.given("json") || drawingQ)) {
    return line.usageError(
        "--info, --json and --svg do not go with --count, --csv, --format, --merge or -o");
  }
  if (csvQ && convertingQ)
    return line.usageError("--csv does not go with --count, --format, --merge or -o");
  RollView view;
  for (const char* option : {"width", "from", "to"}) {
    if (!line.given(option)) continue;
    if (!drawingQ) return line.usageError(std::string("--") + option + " goes with --svg");
    double value = 0;
    if (!decimalNumber(line.text(option), value)) {
      return line.usageError(std::string("--") + option + " takes a number: " + line.text(option));
    }
    const std::string which = option;
    double& field = which == "width" ? view.width : which == "from" ? view.from : view.to;
    field = value;
  }
  if (line.given("width") && (view.width < 100 || view.width > kMostWidth)) {
    return line.usageError("--width takes 100 to 32767 pixels");
  }
  if (line.given("to") && view.to <= view.from) {
    return line.usageError("--to must come after --from");
  }
  const std::string output = line.text("output");
  if (writingQ && isStandardOutput(output) && line.given("count")) {
    return line.usageError("-o - and --count both write to standard output");
  }
  if (fromCsvQ) return fromCsv(line, names[0], output);

  // The reader's progress lines are not the result: they are dropped, or
  // shown on standard error with -v. Results go out through their own
  // buffer, written as they are made.
  std::streambuf* const results = std::cout.rdbuf();
  if (line.given("verbose")) {
    std::cout.rdbuf(std::cerr.rdbuf());
  } else {
    std::cout.setstate(std::ios::failbit);
  }
  auto resultsAgain = [&] {
    std::cout.rdbuf(results);
    std::cout.clear();
  };
  // Memory given back to the system between files would be faulted in again
  // by the next one.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  TextOut out(1);

  if (!convertingQ && !drawingQ && !csvQ) {
    const bool jsonQ = line.given("json");
    bool allQ = true;
    if (line.given("info")) {
      allQ = describeAll(names, jsonQ ? Look::InfoJson : Look::Info,
                         static_cast<int>(line.integer("jobs")), out);
    } else {
      allQ = listAll(names, jsonQ ? Look::Json : Look::Listing, out);
    }
    resultsAgain();
    return resultsWritten(line, out, allQ ? kSuccess : kFailure);
  }

  const std::string& name = names[0];
  MidiFile file;
  std::string why;
  // Read completely, so that a damaged file is refused with its reason
  // rather than ending the process; copies keep every event.
  const bool readQ = readInto(file, name, why);
  resultsAgain();
  if (!readQ) return line.failure("cannot read MIDI file: " + name + ": " + why);

  if (csvQ) {
    writeMidiCsv(file, file.getFormat(), out);
    return resultsWritten(line, out, kSuccess);
  }

  if (drawingQ) {
    const TempoMap map(file);
    const FileSummary summary = summaryOf(file, file.getFormat());
    const std::string& target = line.text("svg");
    if (isStandardOutput(target)) {
      writePianoRollSvg(name, file, summary, map, view, out);
      return resultsWritten(line, out, kSuccess);
    }
    // Written out as it is made into a file without a name yet, which gets
    // its name only when it is whole.
    std::string error;
    NewFile made;
    if (!made.open(target, error)) return line.failure(error);
    int failedWith = 0;
    {
      TextOut svg(made.fd());
      writePianoRollSvg(name, file, summary, map, view, svg);
      if (!svg.flush()) failedWith = svg.error();
    }
    if (failedWith != 0) {
      return line.failure("cannot write " + target + ": " + std::strerror(failedWith));
    }
    if (!made.publish(error) || !made.close(error)) return line.failure(error);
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
  if (line.given("count")) {
    out.number(channelEvents(file));
    out.put('\n');
  }
  return resultsWritten(line, out, kSuccess);
}

int main(int argc, char** argv) {
  tamblo::programs::startProgram();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return failure(kUsage, "out of memory");
  }
}

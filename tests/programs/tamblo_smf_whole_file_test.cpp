// tamblo-smf on whole files, run as a user runs it: copies midicsv cannot tell
// from their originals, --info and --json checked against midicsv's rows, many
// files at once, and the piano roll rendered by librsvg.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "MidiFileTesting.h"
#include "ProgramRunner.h"
#include "TempDir.h"

using namespace tamblo::test;

namespace {

// Checks the tool against midicsv as an independent reader, over a corpus of files. wholeCorpus
// picks the files, rowsOf turns midicsv's text into rows, and eventsOf and factsOf reduce those
// rows to a sorted event list and to expected totals, which the tests compare with the tool's
// copies and reports. Other tests use small inputs of their own with results worked out by hand,
// match the notes of the demo's piano roll with midicsv's rows, or feed the tool a FIFO.
const std::string kSource = TAMBLO_SOURCE_DIR;

// One line of midicsv's output. "2, 96, Note_on_c, 0, 60, 100" becomes track 2, time 96 in ticks,
// type Note_on_c and the fields "0", "60" and "100".
struct Row {
  int track;
  long time;
  std::string type;
  std::vector<std::string> fields;
};

// Splits each line at its commas, then glues together the pieces of a quoted text.
std::vector<Row> rowsOf(const std::string& csv) {
  std::vector<Row> rows;
  std::istringstream lines(csv);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    bool quoted = false;  // a text in quotes may hold commas
    while (std::getline(parts, field, ',')) {
      if (quoted) {
        // getline has swallowed the comma, so it is put back. The pieces "Bass and left" with its
        // leading blank become the one field "Bass, left", because blanks are trimmed at the start
        // of a field and not inside it.
        fields.back() += "," + field;
      } else {
        const auto first = field.find_first_not_of(' ');
        fields.push_back(first == std::string::npos ? "" : field.substr(first));
      }
      const std::string& last = fields.back();
      // The text is still open when its opening quote has no closing one at the end. A piece that
      // is a lone quote counts as open, although its first character is also its last.
      quoted = !last.empty() && last[0] == '"' && (last.size() == 1 || last.back() != '"');
    }
    // Lines too short to hold a track, a time and a type are dropped before those are indexed.
    if (fields.size() < 3) continue;
    rows.push_back({std::stoi(fields[0]), std::stol(fields[1]), fields[2],
                    std::vector<std::string>(fields.begin() + 3, fields.end())});
  }
  return rows;
}

// The corpus files midicsv reads whole: every track ends with its end of
// track within the file (midicsv reads past the end of damaged ones).
std::vector<std::string> wholeCorpus() {
  std::vector<std::string> files = midiFilesIn(kSource + "/tests/data/midi");
  for (const std::string& file : midiFilesIn(kSource + "/tests/fuzz/corpus/midi_file_read_fuzz")) {
    files.push_back(file);
  }
  files.push_back(kSource + "/examples/data/demo.mid");
  std::vector<std::string> whole;
  for (const std::string& file : files) {
    const ChildResult csv = midicsv(file);
    // A file midicsv rejects or complains about cannot serve as a reference.
    if (!csv.exitedWith(0) || !csv.err.empty()) continue;
    const std::vector<Row> rows = rowsOf(csv.out);
    int starts = 0, ends = 0;
    for (const Row& row : rows) {
      // Each comparison adds 0 or 1, so the two sums count the rows of either type.
      starts += row.type == "Start_track";
      ends += row.type == "End_track";
    }
    // Two files are kept out by name, whatever their counts say, since matching counts alone could
    // let them in.
    const std::string name = file.substr(file.rfind('/') + 1);
    if (starts == ends && name != "no-end-of-track.mid" && name != "truncated.mid") {
      whole.push_back(file);
    }
  }
  return whole;
}

// Every event with its time, whatever track holds it.
std::vector<std::string> eventsOf(const std::vector<Row>& rows) {
  // The track number is left out and the result sorted, so a joined or split file compares equal
  // to its original. Repeated events stay in the list, so losing one of two equal events still
  // shows. A row of track 2 at time 96 becomes "96 Note_on_c 0 60 100".
  std::vector<std::string> events;
  for (const Row& row : rows) {
    if (row.type == "Header" || row.type == "Start_track" || row.type == "End_track" ||
        row.type == "End_of_file") {
      continue;
    }
    std::string text = std::to_string(row.time) + " " + row.type;
    for (const std::string& field : row.fields) text += " " + field;
    events.push_back(text);
  }
  // The order is that of text, not of time: "960 ..." sorts before "97 ...". That does no harm, as
  // both sides of a comparison are sorted alike.
  std::sort(events.begin(), events.end());
  return events;
}

TEST(TambloSmfWholeFile, CopiesShowMidicsvTheRowsOfTheOriginal) {
  TempDir dir;
  const std::vector<std::string> corpus = wholeCorpus();
  // An almost empty corpus would let the loop below pass without testing much.
  ASSERT_GE(corpus.size(), 10u);
  int n = 0;
  for (const std::string& file : corpus) {
    const std::string copy = dir.file("copy" + std::to_string(n) + ".mid");
    const std::string one = dir.file("one" + std::to_string(n) + ".mid");
    // The number is raised in the last of the three names, so one file's outputs share it and the
    // next file gets new names. New names matter because the tool will not replace an existing
    // output file.
    const std::string many = dir.file("many" + std::to_string(n++) + ".mid");
    ChildResult r = runProgram("tamblo-smf", {"-o", copy, file});
    ASSERT_TRUE(r.exitedWith(0)) << file << r;
    const std::string original = midicsv(file).out;
    // The full listings must match, header, track order and end-of-track times included; the
    // joined and split files below are held to less.
    EXPECT_EQ(midicsv(copy).out, original) << file;

    // Joined and split again: every event at its time, the tracks perhaps
    // in another order and ending elsewhere.
    ASSERT_TRUE(runProgram("tamblo-smf", {"--format", "0", "-o", one, file}).exitedWith(0));
    ASSERT_TRUE(runProgram("tamblo-smf", {"--format", "1", "-o", many, one}).exitedWith(0));
    EXPECT_EQ(eventsOf(rowsOf(midicsv(one).out)), eventsOf(rowsOf(original))) << file;
    EXPECT_EQ(eventsOf(rowsOf(midicsv(many).out)), eventsOf(rowsOf(original))) << file;
    const std::vector<Row> split = rowsOf(midicsv(many).out);
    for (const Row& row : split) {
      if (row.type == "Tempo") {
        EXPECT_EQ(row.track, 1) << file << ": the tempo map comes first";
      }
    }
  }
}

// What --info and --json say, from midicsv's rows.
struct Facts {
  // The latest time of any row, in ticks. End_track rows count as well, so it can lie after the
  // last note.
  long end = 0;
  // Sounding notes for each channel, counted from 0 as midicsv does.
  std::map<int, int> notes;
  // Both stay at -1 when the file has no sounding note.
  int lowest = -1, highest = -1;
  // Tick, then microseconds per quarter note.
  std::vector<std::pair<long, long>> tempos;
  std::vector<std::pair<long, std::string>> timeSignatures;
  // Keyed by track number from 0, one less than midicsv's.
  std::map<int, std::string> names;
};

Facts factsOf(const std::vector<Row>& rows) {
  Facts facts;
  for (const Row& row : rows) {
    facts.end = std::max(facts.end, row.time);
    // A note-on with velocity 0 is a note-off in MIDI, so it adds neither to the count nor to the
    // key range.
    if (row.type == "Note_on_c" && std::stoi(row.fields[2]) > 0) {
      ++facts.notes[std::stoi(row.fields[0])];
      const int key = std::stoi(row.fields[1]);
      if (facts.lowest < 0 || key < facts.lowest) facts.lowest = key;
      facts.highest = std::max(facts.highest, key);
    } else if (row.type == "Tempo") {
      facts.tempos.emplace_back(row.time, std::stol(row.fields[0]));
    } else if (row.type == "Time_signature") {
      // The file stores the lower number as a power of two: fields 6 and 3 give "6/" and 1 << 3,
      // that is "6/8".
      facts.timeSignatures.emplace_back(
          row.time, row.fields[0] + "/" + std::to_string(1 << std::stoi(row.fields[1])));
    } else if (row.type == "Title_t" && !facts.names.count(row.track - 1)) {
      // The first title of a track wins, as later ones find the entry taken. The quotes around it
      // are cut off: "Bass" with its quotes has 6 characters, and the 4 from position 1 are kept.
      facts.names[row.track - 1] = row.fields[0].substr(1, row.fields[0].size() - 2);
    }
  }
  return facts;
}

TEST(TambloSmfWholeFile, InfoAndJsonAgreeWithMidicsv) {
  for (const std::string& file : wholeCorpus()) {
    const Facts facts = factsOf(rowsOf(midicsv(file).out));
    const ChildResult info = runProgram("tamblo-smf", {"--info", file});
    const ChildResult json = runProgram("tamblo-smf", {"--info", "--json", file});
    ASSERT_TRUE(info.exitedWith(0)) << info;
    ASSERT_TRUE(json.exitedWith(0)) << json;
    ASSERT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1) << "one document a line";
    auto has = [](const ChildResult& r, const std::string& text) {
      return r.out.find(text) != std::string::npos;
    };
    EXPECT_TRUE(has(info, "(" + std::to_string(facts.end) + " ticks)\n")) << file << info.out;
    EXPECT_TRUE(has(json, "\"duration\":{\"tick\":" + std::to_string(facts.end) + ",")) << file;
    // midicsv counts channels from 0, tamblo-smf from 1.
    std::string perChannel = "\"notesPerChannelFrom1\":{";
    // The map runs through its channels in rising order, and the JSON text is expected in that
    // order. Counts of 12 on channel 0 and 4 on channel 9 build {"1":12,"10":4}.
    for (const auto& [channel, count] : facts.notes) {
      EXPECT_TRUE(has(info, "notes on channel " + std::to_string(channel + 1) + ": " +
                                std::to_string(count) + "\n"))
          << file;
      // An opening brace at the end means that this is the first entry, which takes no comma
      // before it.
      perChannel += (perChannel.back() == '{' ? "\"" : ",\"") + std::to_string(channel + 1) +
                    "\":" + std::to_string(count);
    }
    // The closing brace makes the match cover the whole object, so a channel too many fails; a
    // file without notes must show an empty object.
    EXPECT_TRUE(has(json, perChannel + "}")) << file << json.out;
    if (facts.lowest >= 0) {
      EXPECT_TRUE(has(info, "keys: " + std::to_string(facts.lowest) + " to " +
                                std::to_string(facts.highest) + "\n"))
          << file;
      EXPECT_TRUE(has(json, "\"lowestKey\":" + std::to_string(facts.lowest) +
                                ",\"highestKey\":" + std::to_string(facts.highest)))
          << file;
    }
    for (const auto& [tick, microseconds] : facts.tempos) {
      EXPECT_TRUE(has(json, "{\"tick\":" + std::to_string(tick) + ",")) << file;
      EXPECT_TRUE(has(json, "\"microsecondsPerQuarterNote\":" + std::to_string(microseconds)))
          << file;
    }
    for (const auto& [tick, signature] : facts.timeSignatures) {
      EXPECT_TRUE(has(info, "time signature: " + signature + " from tick " + std::to_string(tick)))
          << file;
    }
    for (const auto& [track, name] : facts.names) {
      EXPECT_TRUE(has(info, "  track " + std::to_string(track) + ": \"" + name + "\"")) << file;
    }
  }
}

TEST(TambloSmfWholeFile, DurationsInSecondsFollowTheTempoMap) {
  TempDir dir;
  const std::string csv = dir.file("tempo.csv"), mid = dir.file("tempo.mid");
  // At 96 ticks a quarter note, ticks 0 to 192 are two quarters of 1,000,000 microseconds, or 2 s.
  // The 48 ticks from 192 to 240 are half a quarter at 500,000, or 0.25 s. The end is therefore at
  // 2.250 s, where a single tempo would give 2.5 s or 1.25 s.
  writeFile(csv,
            "0, 0, Header, 1, 1, 96\n1, 0, Start_track\n1, 0, Tempo, 1000000\n"
            "1, 0, Note_on_c, 0, 60, 100\n1, 192, Tempo, 500000\n1, 240, Note_off_c, 0, 60, 0\n"
            "1, 240, End_track\n0, 0, End_of_file\n");
  ASSERT_TRUE(runInChild([&] {
                // execlp returns only when it fails, so the _exit after it reports a program that
                // could not be started. The null pointer ending the arguments needs its cast
                // because the call is variadic.
                execlp("csvmidi", "csvmidi", csv.c_str(), mid.c_str(), static_cast<char*>(nullptr));
                _exit(127);
              }).exitedWith(0));
  const ChildResult info = runProgram("tamblo-smf", {"--info", mid});
  EXPECT_NE(info.out.find("duration: 2.250 s (240 ticks)\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("tempo: 120.00 quarter notes a minute from tick 192 (2.000 s)\n"),
            std::string::npos)
      << info.out;
  const ChildResult listing = runProgram("tamblo-smf", {"--json", mid});
  EXPECT_NE(listing.out.find("{\"tick\":240,\"seconds\":2.250000,\"type\":\"note_off\""),
            std::string::npos)
      << listing.out;
  const ChildResult named = runProgram("tamblo-smf", {mid});
  EXPECT_NE(named.out.find("192\t2.000 s\tTempo 500000 (120.00 quarter notes a minute)\n"),
            std::string::npos)
      << named.out;
}

// The complete reading keeps a channel message's data bytes as the file
// holds them, 128 and above too: --info counts and ranges them as they are.
TEST(TambloSmfWholeFile, KeysAndVelocitiesAboveSevenBitsCountAsTheyAre) {
  struct Case {
    // Raw track bytes, delta times included, held as int so that values above 127 can be listed
    // plainly; the loop below narrows them to char.
    std::vector<int> events;
    const char* keys;
    const char* notes;
  };
  // Each event count includes the end of track added below. The second row has three note-ons and
  // that end, so 4 events; the one for key 40 has velocity 0, which leaves 2 notes, while the 0x90
  // after key 16 is a velocity and not a new status.
  const Case cases[] = {
      {{0, 0x90, 200, 64}, "keys: 200 to 200\n", "2 events, 1 notes"},
      {{0, 0x90, 16, 0x90, 0, 0x90, 200, 1, 0, 0x90, 40, 0},
       "keys: 16 to 200\n",
       "4 events, 2 notes"},
      {{0, 0x91, 255, 255}, "keys: 255 to 255\n", "2 events, 1 notes"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string events;
    for (int byte : c.events) events += static_cast<char>(byte);
    const std::string file = dir.file("keys.mid");
    writeFile(file, header(0, 1, 96) + trackChunk(events + endOfTrack()));
    const ChildResult info = runProgram("tamblo-smf", {"--info", file});
    ASSERT_TRUE(info.exitedWith(0)) << info;
    EXPECT_NE(info.out.find(c.keys), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(c.notes), std::string::npos) << info.out;
  }
}

// Many files in one run, read on several threads: the same documents, in the
// order of the names.
TEST(TambloSmfWholeFile, ManyFilesReadInParallelGiveTheSameDocuments) {
  const std::vector<std::string> corpus = wholeCorpus();
  std::vector<std::string> args{"--info", "--json"};
  std::string oneByOne;
  for (const std::string& file : corpus) {
    args.push_back(file);
    // Single runs supply the expected text, joined in the same order as the arguments, so output
    // that is mixed up or in order of completion would fail.
    oneByOne += runProgram("tamblo-smf", {"--info", "--json", file}).out;
  }
  const ChildResult sequential = runProgram("tamblo-smf", args);
  // The option goes in front, leaving the file names and their order as they were in the
  // sequential run.
  args.insert(args.begin(), {"-j", "4"});
  const ChildResult parallel = runProgram("tamblo-smf", args);
  ASSERT_TRUE(sequential.exitedWith(0)) << sequential;
  ASSERT_TRUE(parallel.exitedWith(0)) << parallel;
  EXPECT_EQ(sequential.out, oneByOne);
  EXPECT_EQ(parallel.out, oneByOne);
  EXPECT_EQ(parallel.err, "");
}

// The blank before the name keeps "width" from matching inside "stroke-width". The value must be a
// plain number right up to the closing quote.
double attribute(const std::string& element, const std::string& name) {
  const std::regex pattern(" " + name + "=\"([-0-9.]+)\"");
  std::smatch found;
  // Comparisons such as NAN < 0.01 are false, so an element lacking an attribute never passes for
  // a matching note.
  if (!std::regex_search(element, found, pattern)) return NAN;
  return std::stod(found[1]);
}

// The demo file's piano roll: it renders, and its notes stand where their
// keys and times put them.
TEST(TambloSmfWholeFile, ThePianoRollShowsTheNotesWhereTheyAre) {
  TempDir dir;
  const std::string svg = dir.file("demo.svg"), png = dir.file("demo.png");
  const std::string demo = kSource + "/examples/data/demo.mid";
  ChildResult r = runProgram("tamblo-smf", {"--svg", svg, demo});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  const std::string text = readFile(svg);
  ChildResult render = runInChild([&] {
    execlp("rsvg-convert", "rsvg-convert", svg.c_str(), "-o", png.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  });
  ASSERT_TRUE(render.exitedWith(0)) << render;
  const std::string image = readFile(png);
  // A PNG starts with an 8-byte signature, then the 4-byte length and 4-byte type of its first
  // chunk; width follows at byte 16 and height at byte 20. The last byte read below is therefore
  // number 23.
  ASSERT_GT(image.size(), 24u);
  EXPECT_EQ(image.substr(1, 3), "PNG");
  auto big = [&](std::size_t at) {
    // PNG numbers have their highest byte first. Without the casts, a signed char above 127 would
    // spread its sign over the higher bits.
    return (static_cast<unsigned char>(image[at]) << 24) |
           (static_cast<unsigned char>(image[at + 1]) << 16) |
           (static_cast<unsigned char>(image[at + 2]) << 8) |
           static_cast<unsigned char>(image[at + 3]);
  };
  const std::string root = text.substr(text.find("<svg"), text.find('>', text.find("<svg")));
  // The SVG size may be fractional, while the image has whole pixels.
  EXPECT_EQ(big(16), static_cast<unsigned>(std::lround(attribute(root, "width"))));
  EXPECT_EQ(big(20), static_cast<unsigned>(std::lround(attribute(root, "height"))));

  // The drawing states its own scale and origin in these attributes, so the test computes
  // positions from them instead of repeating the layout's constants.
  const double left = attribute(root, "data-left"), top = attribute(root, "data-top");
  const double pps = attribute(root, "data-pixels-per-second");
  const double row = attribute(root, "data-row-height");
  const double highest = attribute(root, "data-highest-key");
  // Every note midicsv reads (the demo plays at 120: 480 ticks a half second).
  std::map<std::string, std::vector<long>> open;
  int found = 0, notes = 0;
  for (const Row& r : rowsOf(midicsv(demo).out)) {
    if (r.type != "Note_on_c" && r.type != "Note_off_c") continue;
    const std::string key = r.fields[1];
    if (r.type == "Note_on_c" && std::stoi(r.fields[2]) > 0) {
      // Starts wait in a list for each channel and key, so a key struck again before its release
      // keeps both.
      open[r.fields[0] + "/" + key].push_back(r.time);
      continue;
    }
    // A release closes the oldest open start of its key, and one without a start fails the test.
    auto& starts = open[r.fields[0] + "/" + key];
    ASSERT_FALSE(starts.empty());
    // 480 ticks in half a second make 960 a second, so tick 1440 is 1.5 s.
    const double start = starts.front() / 960.0, end = r.time / 960.0;
    starts.erase(starts.begin());
    ++notes;
    // Higher keys stand further up, and y grows downwards: with 72 as the highest key, key 60 lies
    // 12 rows below the top.
    const double x = left + start * pps, y = top + (highest - std::stoi(key)) * row + 0.5;
    for (std::size_t at = text.find("class=\"note\""); at != std::string::npos;
         at = text.find("class=\"note\"", at + 1)) {
      const std::string element = text.substr(at, text.find("/>", at) - at);
      // The positions were printed as decimal text, so they are compared within a hundredth of a
      // pixel.
      if (std::fabs(attribute(element, "x") - x) < 0.01 &&
          std::fabs(attribute(element, "y") - y) < 0.01 &&
          std::fabs(attribute(element, "width") - (end - start) * pps) < 0.01 &&
          attribute(element, "data-key") == std::stoi(key)) {
        ++found;
        // Stopping at the first match counts a note once at most, so found equals notes only if
        // every note has its rectangle.
        break;
      }
    }
  }
  EXPECT_GT(notes, 10);
  EXPECT_EQ(found, notes);
  EXPECT_NE(text.find(">C4</text>"), std::string::npos);
  EXPECT_NE(text.find("class=\"legend\""), std::string::npos);
  EXPECT_NE(text.find("class=\"bar\""), std::string::npos);
}

}  // namespace

// A stream that goes on without end after a valid file (a FIFO fed the file
// and then zeros) is refused at the reading's bound, with bounded memory;
// where memory runs out first, that is a message and status 1, never an
// abort.
TEST(TambloSmfWholeFile, AStreamWithoutEndIsRefusedWithAMessage) {
  TempDir dir;
  const std::string fifo = dir.file("endless");
  const std::string demo = readFile(midiFixture("scale.mid"));
  struct Case {
    rlim_t addressSpace;  // 0: no limit
    std::string said;
  };
  std::vector<Case> cases = {{0, "goes on past the most a stream is read"}};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // 160 << 20 is 167,772,160 bytes. Builds with the address or thread sanitizer leave this case
  // out, because their shadow memory reserves far more address space than that.
  cases.push_back(
      {rlim_t{160} << 20, "tamblo-smf: cannot read MIDI file: " + fifo + ": out of memory\n"});
#endif
  ::signal(SIGPIPE, SIG_IGN);
  for (const Case& c : cases) {
    // Each pass makes its own FIFO, which works because the name is removed at the end of the
    // pass; mkfifo fails on a name that exists.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the feeding needs a thread
    // beside the one that runs the program.
    std::thread feeder([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      if (fd < 0) return;
      bool going = ::write(fd, demo.data(), demo.size()) == static_cast<ssize_t>(demo.size());
      static const char zeros[65536] = {};
      // Until the reader goes away, or far past the bound if it never does.
      for (long sent = 0; going && sent < (long{400} << 20); sent += sizeof zeros) {
        // Once the reader has gone, write fails with EPIPE and the loop ends. That depends on
        // SIGPIPE being ignored, as the signal would otherwise kill the test process.
        going = ::write(fd, zeros, sizeof zeros) == static_cast<ssize_t>(sizeof zeros);
      }
      ::close(fd);
    });
    ChildResult r = runProgramAfter(
        [&] {
          if (c.addressSpace == 0) return;
          // Soft and hard limit are set alike, so the limited process cannot raise its own again
          // without privilege.
          struct rlimit limit = {c.addressSpace, c.addressSpace};
          ::setrlimit(RLIMIT_AS, &limit);
        },
        "tamblo-smf", {fifo});
    // The thread must be joined before it goes out of scope, since destroying a joinable thread
    // ends the process. It also uses the FIFO's name, which is removed next.
    feeder.join();
    ::unlink(fifo.c_str());
    EXPECT_TRUE(r.exitedWith(1)) << r;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

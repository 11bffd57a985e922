// tamblo-smf over many files and in every output: a batch goes on past the
// files it cannot read and names each with the system's reason, the reader's
// lines stay out of the results, and channels, drum kits, pitch bends, texts
// and signatures read the same in the listing, --info, JSON and the piano roll.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ProgramRunner.h"
#include "TempDir.h"

using namespace tamblo::test;

namespace {

// An empty part is found in any text, so a check built with an empty reason asks only for what
// stands before it.
bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A file made by csvmidi from the text.
std::string csvmidiFile(TempDir& dir, const std::string& name, const std::string& csv) {
  const std::string text = dir.file(name + ".csv");
  const std::string mid = dir.file(name);
  writeFile(text, csv);
  const ChildResult r = runInChild([&] {
    // execlp returns only when csvmidi could not be started. The _exit(127) below then ends the
    // child at once, so it does not go on into the test's own code, and the exitedWith(0) check
    // fails in the parent.
    execlp("csvmidi", "csvmidi", text.c_str(), mid.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  return mid;
}

// A conductor track and two named tracks, drums on channel 10 and a bass on
// channel 2 with a pitch bend; a Latin-1 title; time and key signatures.
const char kBand[] =
    "0, 0, Header, 1, 3, 96\n"
    "1, 0, Start_track\n"
    "1, 0, Title_t, \"Caf\\351 song\"\n"
    "1, 0, Time_signature, 6, 3, 24, 8\n"
    "1, 0, Key_signature, -3, \"minor\"\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Title_t, \"Drum\"\n"
    "2, 0, Instrument_name_t, \"Kit\"\n"
    "2, 0, Program_c, 9, 0\n"
    "2, 0, Note_on_c, 9, 36, 100\n"
    "2, 96, Note_off_c, 9, 36, 0\n"
    "2, 96, End_track\n"
    "3, 0, Start_track\n"
    "3, 0, Title_t, \"Bass\"\n"
    "3, 0, Program_c, 1, 33\n"
    "3, 0, Pitch_bend_c, 1, 0\n"
    "3, 0, Note_on_c, 1, 40, 100\n"
    "3, 96, Note_off_c, 1, 40, 0\n"
    "3, 96, End_track\n"
    "0, 0, End_of_file\n";

}  // namespace

// Good and bad paths are mixed in one call, so that a good file after a bad one proves the batch
// went on. One bad file is enough for exit status 1, though the good ones are still printed.
TEST(TambloSmfBatch, ABatchGivesEveryGoodFileAndNamesEveryBadOneWithItsReason) {
  TempDir dir;
  const std::string band = csvmidiFile(dir, "band.mid", kBand);
  const std::string scale = midiFixture("scale.mid");
  const std::string missing = dir.file("missing.mid");
  const std::string empty = dir.file("empty.mid");
  writeFile(empty, "");
  const std::string text = dir.file("text.mid");
  writeFile(text, "this is not a MIDI file\n");
  const std::string unreadable = dir.file("unreadable.mid");
  writeFile(unreadable, readFile(scale));
  ::chmod(unreadable.c_str(), 0);
  // Asked after the mode was cleared: if the file can still be read, permissions do not bind this
  // user, and the test must not expect a refusal.
  const bool rootQ = ::access(unreadable.c_str(), R_OK) == 0;  // root reads it all the same
  const std::vector<std::string> names = {band,  missing, scale,     dir.path(),
                                          empty, text,    unreadable};
  struct Bad {
    std::string name;
    std::string reason;
  };
  // The reason for the text file is left empty, so its line is checked only up to the colon and
  // blank after the name; the wording of that complaint stays free.
  std::vector<Bad> bad = {{missing, "No such file or directory"},
                          {dir.path(), "Is a directory"},
                          {empty, "the file is empty"},
                          {text, ""}};
  if (!rootQ) bad.push_back({unreadable, "Permission denied"});
  // Every check below holds for each of these option sets; the runs with -j must still print in
  // the order of the arguments.
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {"--info"}, {"--info", "-j", "4"}, {"--info", "--json", "-j", "3"}, {}, {"--json"}}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), names.begin(), names.end());
    const ChildResult r = runProgram("tamblo-smf", args);
    EXPECT_TRUE(r.exitedWith(1)) << r;
    for (const Bad& b : bad) {
      EXPECT_TRUE(has(r.err, "tamblo-smf: cannot read MIDI file: " + b.name + ": " + b.reason))
          << b.name << "\n"
          << r.err;
    }
    // The good ones, in the order given, and nothing of the bad ones.
    const std::size_t first = r.out.find(band);
    // Both positions are compared with npos first: npos is the largest size_t, so a missing scale
    // would otherwise pass the less-than check.
    const std::size_t second = r.out.find(scale);
    EXPECT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(second, std::string::npos) << r.out;
    EXPECT_LT(first, second);
    EXPECT_FALSE(has(r.out, missing)) << r.out;
    EXPECT_FALSE(has(r.out, text)) << r.out;
    EXPECT_FALSE(has(r.out, "Track count")) << "the reader's progress lines stay out";
    EXPECT_FALSE(has(r.err, "Track count")) << r.err;
    // One line for each bad file and no more: four, and the permission one makes five. Root can
    // read that last file, so the count is left out there.
    if (!rootQ) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), static_cast<long>(bad.size()))
          << r.err;
    }
  }
  // Each listing of several begins with the file's name.
  const ChildResult listing = runProgram("tamblo-smf", {band, scale});
  EXPECT_TRUE(listing.exitedWith(0)) << listing;
  EXPECT_EQ(listing.out.find("file: " + band + "\n"), 0u) << listing.out;
  EXPECT_TRUE(has(listing.out, "\nfile: " + scale + "\n")) << listing.out;
}

TEST(TambloSmfBatch, TheReaderSaysNothingUnlessAskedAndConversionsNeedTheirOutput) {
  TempDir dir;
  const std::string band = csvmidiFile(dir, "band.mid", kBand);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--info", band}, {band}, {"--json", band}, {"--count", band}, {"--csv", band}}) {
    const ChildResult r = runProgram("tamblo-smf", args);
    EXPECT_TRUE(r.exitedWith(0)) << r;
    EXPECT_EQ(r.err, "") << args[0];
  }
  const ChildResult verbose = runProgram("tamblo-smf", {"-v", "--info", band});
  EXPECT_TRUE(verbose.exitedWith(0)) << verbose;
  EXPECT_NE(verbose.err, "") << "-v shows the reader's lines";
  EXPECT_TRUE(has(verbose.out, "file: " + band + "\n")) << verbose.out;

  // Status 2 marks a call that cannot be carried out as given, where an unreadable input gives 1.
  // Without -o these conversions do not fall back to stdout, which stays empty.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--format", "0", band}, {"--format", "1", band}, {"--merge", "1,2", band}}) {
    const ChildResult r = runProgram("tamblo-smf", args);
    EXPECT_TRUE(r.exitedWith(2)) << r;
    EXPECT_TRUE(has(r.err, "-o FILE")) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// The tracks of the copy follow the channels, not the order in kBand: the bass on channel 1 moves
// from track 3 to track 2, the drums on channel 9 from track 2 to track 3. Each name has to move
// with its notes.
TEST(TambloSmfBatch, FormatOneKeepsEachTracksNameWithItsEvents) {
  TempDir dir;
  const std::string band = csvmidiFile(dir, "band.mid", kBand);
  const std::string one = dir.file("one.mid");
  const std::string many = dir.file("many.mid");
  ASSERT_TRUE(runProgram("tamblo-smf", {"--format", "1", "-o", many, band}).exitedWith(0));
  ASSERT_TRUE(runProgram("tamblo-smf", {"--format", "0", "-o", one, band}).exitedWith(0));
  const std::string rows = midicsv(many).out;
  // Track 2 of the copy holds channel 1 (midicsv's numbering), track 3 channel 9.
  EXPECT_TRUE(has(rows, "2, 0, Title_t, \"Bass\"\n")) << rows;
  EXPECT_TRUE(has(rows, "2, 0, Note_on_c, 1, 40, 100\n")) << rows;
  EXPECT_TRUE(has(rows, "3, 0, Title_t, \"Drum\"\n3, 0, Instrument_name_t, \"Kit\"\n")) << rows;
  EXPECT_TRUE(has(rows, "3, 0, Note_on_c, 9, 36, 100\n")) << rows;
  // midicsv prints the Latin-1 byte E9 as it is. The blank after \xe9 also ends the hex escape,
  // which would take in a hex digit standing there.
  EXPECT_TRUE(has(rows, "1, 0, Title_t, \"Caf\xe9 song\"\n")) << rows;
}

// kBand counts tracks from 1 and channels from 0; tamblo-smf shows tracks from 0 and channels from
// 1. So CSV channel 9 is channel 10 here and CSV track 2 is track 1, while programs keep their
// numbers from 0.
TEST(TambloSmfBatch, EveryOutputNumbersAndNamesAlike) {
  TempDir dir;
  const std::string band = csvmidiFile(dir, "band.mid", kBand);
  const std::string listing = runProgram("tamblo-smf", {band}).out;
  EXPECT_TRUE(has(listing, "Track name \"Caf\xc3\xa9 song\"")) << listing;
  // On channel 10 a program number selects a drum kit, so 0 must not be named as the piano it is
  // on other channels.
  EXPECT_TRUE(has(listing, "Program, channel 10, 0 Standard drum kit\n")) << listing;
  EXPECT_TRUE(has(listing, "Note on, channel 10, key 36, velocity 100\n")) << listing;
  EXPECT_TRUE(has(listing, "Program, channel 2, 33 Electric Fingered Bass\n")) << listing;
  // The bend is shown relative to its centre, 8192: the raw 0 in the CSV gives 0 - 8192 = -8192,
  // the lowest value.
  EXPECT_TRUE(has(listing, "Pitch bend, channel 2, value -8192\n")) << listing;

  const std::string info = runProgram("tamblo-smf", {"--info", band}).out;
  EXPECT_TRUE(has(info, "track 0: \"Caf\xc3\xa9 song\"")) << info;
  EXPECT_TRUE(has(info, "program 0 on channel 10: Standard drum kit\n")) << info;
  EXPECT_TRUE(has(info, "notes on channel 10: 1\n")) << info;
  EXPECT_TRUE(has(info, "notes on channel 2: 1\n")) << info;

  const std::string json = runProgram("tamblo-smf", {"--json", band}).out;
  EXPECT_TRUE(has(json, "\"text\":\"Caf\xc3\xa9 song\"")) << json;
  EXPECT_TRUE(has(json,
                  "\"type\":\"program\",\"channelFrom1\":10,\"program\":0,"
                  "\"name\":\"Standard drum kit\""))
      << json;
  EXPECT_TRUE(has(json, "\"type\":\"pitch_bend\",\"channelFrom1\":2,\"value\":-8192,\"raw\":0"))
      << json;
  // The file holds the denominator as a power of two: the 3 in the CSV gives 2^3 = 8.
  EXPECT_TRUE(has(json,
                  "\"numerator\":6,\"denominator\":8,\"clocksPerClick\":24,"
                  "\"thirtySecondsPerQuarterNote\":8"))
      << json;
  EXPECT_TRUE(has(json, "\"sharps\":-3,\"minor\":true,\"key\":\"C minor\"")) << json;
  const std::string infoJson = runProgram("tamblo-smf", {"--info", "--json", band}).out;
  EXPECT_TRUE(has(infoJson, "\"name\":\"Caf\xc3\xa9 song\"")) << infoJson;
  EXPECT_TRUE(has(infoJson, "{\"channelFrom1\":10,\"program\":0,\"name\":\"Standard drum kit\"}"))
      << infoJson;
  // The channels stand in numeric order, 2 before 10; sorted as text, 10 would come first.
  EXPECT_TRUE(has(infoJson, "\"notesPerChannelFrom1\":{\"2\":1,\"10\":1}")) << infoJson;

  const std::string svg = runProgram("tamblo-smf", {"--svg", "-", band}).out;
  EXPECT_TRUE(has(svg, "data-channel=\"10\"")) << svg;
  EXPECT_TRUE(has(svg, ">track 1: Drum<")) << svg;
  // In format 0 all channels share one track, so the legend has to tell the notes apart by
  // channel, where the picture above names tracks.
  const std::string oneTrack = dir.file("one.mid");
  ASSERT_TRUE(runProgram("tamblo-smf", {"--format", "0", "-o", oneTrack, band}).exitedWith(0));
  const std::string legend = runProgram("tamblo-smf", {"--svg", "-", oneTrack}).out;
  EXPECT_TRUE(has(legend, ">channel 10<")) << legend;
  EXPECT_TRUE(has(legend, ">channel 2<")) << legend;
  EXPECT_TRUE(has(legend, "<title>" + oneTrack + "</title>")) << legend;
}

TEST(TambloSmfBatch, FormatTwoTimesEachTrackByItsOwnTempo) {
  // Track 0: 96 ticks at 1 s a quarter; track 1: 192 ticks at 0.25 s a quarter.
  const std::string file = midiFixture("defects/format-2.mid");
  const std::string info = runProgram("tamblo-smf", {"--info", file}).out;
  EXPECT_TRUE(has(info, "format: 2 (each track a sequence of its own")) << info;
  // The longest is judged in seconds, not ticks: track 1 has twice the ticks, but 192 / 96 * 0.25
  // = 0.5 s against 96 / 96 * 1 = 1 s.
  EXPECT_TRUE(has(info, "duration: 1.000 s (the longest track)\n")) << info;
  EXPECT_TRUE(has(info, "track 0: (no name), 4 events, 1 notes, 1.000 s (96 ticks)\n")) << info;
  EXPECT_TRUE(has(info, "track 1: (no name), 4 events, 1 notes, 0.500 s (192 ticks)\n")) << info;
  const std::string json = runProgram("tamblo-smf", {"--info", "--json", file}).out;
  EXPECT_TRUE(has(json, "\"duration\":{\"tick\":96,\"seconds\":1.000000}")) << json;
  EXPECT_TRUE(has(json, "\"length\":{\"tick\":192,\"seconds\":0.500000}")) << json;
}

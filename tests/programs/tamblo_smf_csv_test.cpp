// tamblo-smf --csv and --from-csv beside Debian's midicsv and csvmidi: the
// same text from every file midicsv reads, the same bytes from every text
// csvmidi reads, and the same rows refused with their lines.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ProgramRunner.h"
#include "TempDir.h"

using namespace tamblo::test;

namespace {

const std::string kSource = TAMBLO_SOURCE_DIR;

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && entry->d_type == DT_REG) {
        files.push_back(folder + "/" + name);
      }
    }
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Every file of the MIDI corpora: the test data and the fuzz targets' seeds.
std::vector<std::string> corpus() {
  std::vector<std::string> files = filesIn(kSource + "/tests/data/midi");
  for (const std::string& file : filesIn(kSource + "/tests/data/midi/defects")) {
    files.push_back(file);
  }
  for (const char* target :
       {"midi_file_read_fuzz", "midi_file_complete_fuzz", "midi_file_paths_fuzz"}) {
    for (const std::string& file : filesIn(kSource + "/tests/fuzz/corpus/" + target)) {
      files.push_back(file);
    }
  }
  files.push_back(kSource + "/examples/data/demo.mid");
  return files;
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Where midicsv loses its place in a file, what it shows is not the file:
// past the end of a track cut short or without its end of track it shows
// whatever its memory holds there as events (a track without its End_track
// record, or these two files, whose garbage happens to end in one), and at a
// status it does not know (a system common message, a data byte without a
// status) it reads the following bytes as times and events.
bool midicsvLosesItsPlace(const std::string& path, const std::string& csv) {
  const std::string name = baseName(path);
  if (name == "truncated.mid" || name == "no-end-of-track.mid") return true;
  if (csv.find(", Unknown_event, ") != std::string::npos) return true;
  long starts = 0, ends = 0;
  for (std::size_t at = csv.find(", Start_track\n"); at != std::string::npos;
       at = csv.find(", Start_track\n", at + 1)) {
    ++starts;
  }
  for (std::size_t at = csv.find(", End_track\n"); at != std::string::npos;
       at = csv.find(", End_track\n", at + 1)) {
    ++ends;
  }
  return starts != ends;
}

// Whether midicsv shows a time past what a tick holds here (2^31 - 1): the
// reader refuses such a file, and says where.
bool beyondTheLatestTick(const std::string& csv) {
  static const std::regex late("\n[0-9]+, ([0-9]{10,}), ");
  for (std::sregex_iterator at(csv.begin(), csv.end(), late), end; at != end; ++at) {
    if (std::stoull((*at)[1].str()) > 2147483647ull) return true;
  }
  return false;
}

ChildResult csvmidi(const std::string& csv, const std::string& mid) {
  return runInChild([&] {
    execlp("csvmidi", "csvmidi", csv.c_str(), mid.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  });
}

// csvmidi's complaints as "LINE: MESSAGE", in order.
std::vector<std::string> csvmidiComplaints(const std::string& err) {
  std::vector<std::string> complaints;
  static const std::regex block("csvmidi: Error on line ([0-9]+):\n    [^\n]*\n  ([^\n]*)\n");
  for (std::sregex_iterator at(err.begin(), err.end(), block), end; at != end; ++at) {
    complaints.push_back((*at)[1].str() + ": " + (*at)[2].str());
  }
  return complaints;
}

std::vector<std::string> tambloComplaints(const std::string& err, const std::string& csv) {
  std::vector<std::string> complaints;
  const std::regex block(
      "tamblo-smf: " + std::regex_replace(csv, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
      " line ([0-9]+): [^\n]*\n  ([^\n]*)\n");
  for (std::sregex_iterator at(err.begin(), err.end(), block), end; at != end; ++at) {
    complaints.push_back((*at)[1].str() + ": " + (*at)[2].str());
  }
  return complaints;
}

// Every kind of record, with texts that need each escape.
const char kEveryRecord[] =
    "0, 0, Header, 1, 3, 480\n"
    "1, 0, Start_track\n"
    "1, 0, Title_t, \"Close \"\"Encounters\"\" \\\\ back\\001\\177\\240\\241 \\303\\251\"\n"
    "1, 0, Copyright_t, \"a, b\"\n"
    "1, 0, Text_t, \"\"\n"
    "1, 0, Sequence_number, 5\n"
    "1, 0, Time_signature, 6, 3, 24, 8\n"
    "1, 0, Key_signature, -3, \"minor\"\n"
    "1, 0, Key_signature, 7, \"major\"\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, SMPTE_offset, 1, 2, 3, 4, 5\n"
    "1, 0, Sequencer_specific, 3, 1, 2, 3\n"
    "1, 0, Unknown_meta_event, 96, 2, 7, 8\n"
    "1, 0, MIDI_port, 1\n"
    "1, 0, Channel_prefix, 2\n"
    "1, 0, System_exclusive, 3, 126, 2, 247\n"
    "1, 0, System_exclusive_packet, 2, 1, 247\n"
    "1, 0, Lyric_t, \"la\"\n"
    "1, 0, Marker_t, \"A\"\n"
    "1, 0, Cue_point_t, \"door\"\n"
    "1, 0, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Instrument_name_t, \"Church Organ\"\n"
    "2, 0, Program_c, 1, 19\n"
    "2, 0, Note_on_c, 1, 79, 81\n"
    "2, 960, Note_off_c, 1, 79, 0\n"
    "2, 960, Note_on_c, 1, 81, 81\n"
    "2, 960, Marker_t, \"x\"\n"
    "2, 961, Note_on_c, 1, 81, 0\n"
    "2, 962, Pitch_bend_c, 1, 8192\n"
    "2, 963, Poly_aftertouch_c, 1, 8, 9\n"
    "2, 964, Channel_aftertouch_c, 15, 8\n"
    "2, 965, Control_c, 1, 8, 9\n"
    "2, 300000000, Control_c, 1, 8, 10\n"
    "2, 300000000, End_track\n"
    "3, 0, Start_track\n"
    "3, 0, End_track\n"
    "0, 0, End_of_file\n";

}  // namespace

TEST(TambloSmfCsv, TheTextIsWhatMidicsvWrites) {
  TempDir dir;
  std::vector<std::string> files = corpus();
  const std::string every = dir.file("every.csv");
  writeFile(every, kEveryRecord);
  ASSERT_TRUE(csvmidi(every, dir.file("every.mid")).exitedWith(0));
  files.push_back(dir.file("every.mid"));
  int compared = 0;
  for (const std::string& file : files) {
    const ChildResult peer = midicsv(file);
    if (!peer.exitedWith(0) || midicsvLosesItsPlace(file, peer.out)) continue;
    const ChildResult r = runProgram("tamblo-smf", {"--csv", file});
    if (beyondTheLatestTick(peer.out)) {
      EXPECT_TRUE(r.exitedWith(1)) << file << "\n" << r;
      EXPECT_NE(r.err.find(": track 1 at byte "), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
      continue;
    }
    EXPECT_TRUE(r.exitedWith(0)) << file << "\n" << r;
    EXPECT_EQ(r.out, peer.out) << file;
    EXPECT_EQ(r.err, "") << file;
    ++compared;
  }
  EXPECT_GE(compared, 30);
}

TEST(TambloSmfCsv, TheBytesAreWhatCsvmidiMakes) {
  TempDir dir;
  std::vector<std::string> texts;
  int n = 0;
  for (const std::string& file : corpus()) {
    const ChildResult peer = midicsv(file);
    if (!peer.exitedWith(0)) continue;
    texts.push_back(dir.file("corpus" + std::to_string(n++) + ".csv"));
    writeFile(texts.back(), peer.out);
  }
  // Beside midicsv's own texts, the forms csvmidi also takes: comments,
  // lines of blanks, types in any case, texts without quotes, fields
  // without blanks, numbers that go on in letters, records after the end,
  // and an empty line that ends the text.
  texts.push_back(dir.file("every.csv"));
  writeFile(texts.back(), kEveryRecord);
  texts.push_back(dir.file("forms.csv"));
  writeFile(texts.back(),
            "# a comment\n"
            "0, 0, Header, 0, 1, 96\n"
            "   \n"
            "   ; another\n"
            "1,0,start_TRACK\n"
            "1, 0, TEXT_T, unquoted text, 5\n"
            "1, 0, Text_t, \"\\101\\0101\\x\"\n"
            "1, 10, Note_on_c, 1, 3a, 4 # not a comment\n"
            "1, 20, Note_on_c, 1, \"5\", 4\n"
            "1 , 30 , Note_on_c , 1 , 6 , 4   \r\n"
            "1, 40, Key_signature, 1, MINOR\n"
            "1, 50, End_track\n"
            "0, 0, End_of_file\n"
            "1, 60, Start_track\n"
            "1, 60, Note_on_c, 1, 2, 3\n"
            "1, 70, End_track\n"
            "\n"
            "an empty line ends the text\n");
  ASSERT_GE(texts.size(), 30u);
  for (const std::string& text : texts) {
    const std::string theirs = text + ".csvmidi.mid";
    const std::string ours = text + ".tamblo.mid";
    const ChildResult peer = csvmidi(text, theirs);
    const ChildResult r = runProgram("tamblo-smf", {"--from-csv", "-o", ours, text});
    if (peer.exitedWith(0)) {
      EXPECT_TRUE(r.exitedWith(0)) << text << "\n" << r;
      EXPECT_EQ(r.err, "") << text;
      EXPECT_EQ(readFile(ours), readFile(theirs)) << text;
    } else {
      // The text of a damaged file (a track without its end).
      EXPECT_TRUE(r.exitedWith(1)) << text << "\n" << r;
      EXPECT_EQ(tambloComplaints(r.err, text), csvmidiComplaints(peer.err)) << text;
    }
  }
}

TEST(TambloSmfCsv, BadRowsAreRefusedWithTheirLinesAsCsvmidiRefusesThem) {
  TempDir dir;
  const std::vector<std::string> rows = {
      "1, 0, Note_on_c, 1, 300, 5",
      "1, 0, Note_on_c, 1, 30",
      "1, 0, Note_on_c, 1, , 4",
      "1, 0, Note_on_c, 16, 3, 4",
      "1, 0, Note_on_c,1,3,",
      "1, -5, Note_on_c, 1, 3, 4",
      "1, 1, Note_on_c, 1, 3, 4",  // before the row above it
      "2, 5, Note_on_c, 1, 3, 4",
      "99999999999, 5, Note_on_c, 1, 3, 4",
      "1, 5, Bogus, 1",
      "1",
      "1, 5",
      "1, 5, Pitch_bend_c, 1, 16384",
      "1, 5, Tempo, 16777216",
      "1, 5, Key_signature, 8, \"major\"",
      "1, 5, Key_signature, 1, \"foo\"",
      "1, 5, Key_signature, 1",
      "1, 5, Time_signature, 4, 2, 24",
      "1, 5, Time_signature, 400, 2, 24, 8",
      "1, 5, SMPTE_offset, 1, 2, 3, 4, 500",
      "1, 5, System_exclusive, 3, 1, 2",
      "1, 5, System_exclusive, 1, 256",
      "1, 5, Sequencer_specific, -1",
      "1, 5, Unknown_meta_event, 300, 1, 1",
      "1, 5, Sequence_number, 70000",
      "1, 5, MIDI_port, 256",
      "1, 5, Text_t",
      "1, 5, Start_track",
      "1, 5, Header, 1, 1, 1",
      "1, 5, End_of_file",
  };
  int n = 0;
  for (const std::string& row : rows) {
    const std::string text = dir.file("bad" + std::to_string(n++) + ".csv");
    writeFile(text, "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n1, 2, Text_t, \"x\"\n" + row +
                        "\n1, 10, End_track\n0, 0, End_of_file\n");
    const ChildResult peer = csvmidi(text, text + ".csvmidi.mid");
    ASSERT_TRUE(peer.exitedWith(1)) << row << "\n" << peer;
    const std::vector<std::string> expected = csvmidiComplaints(peer.err);
    ASSERT_FALSE(expected.empty()) << row << "\n" << peer.err;
    const std::string ours = text + ".tamblo.mid";
    const ChildResult r = runProgram("tamblo-smf", {"--from-csv", "-o", ours, text});
    EXPECT_TRUE(r.exitedWith(1)) << row << "\n" << r;
    EXPECT_EQ(tambloComplaints(r.err, text), expected) << row << "\n" << r.err;
    EXPECT_NE(r.err.find("tamblo-smf: no MIDI file made from " + text + "\n"), std::string::npos)
        << r.err;
    EXPECT_NE(::access(ours.c_str(), F_OK), 0) << row;  // a refused text makes no file
  }
  // A text without its end makes no file in either.
  const std::string cut = dir.file("cut.csv");
  writeFile(cut, "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n1, 10, End_track\n");
  const ChildResult peer = csvmidi(cut, cut + ".csvmidi.mid");
  EXPECT_TRUE(peer.exitedWith(1)) << peer;
  EXPECT_EQ(peer.err, "csvmidi: Missing End_of_file record.\n");
  const ChildResult r = runProgram("tamblo-smf", {"--from-csv", "-o", cut + ".mid", cut});
  EXPECT_TRUE(r.exitedWith(1)) << r;
  EXPECT_EQ(r.err, "tamblo-smf: " + cut +
                       ": Missing End_of_file record.\ntamblo-smf: no MIDI file made from " + cut +
                       "\n");
}

TEST(TambloSmfCsv, FromCsvNeedsItsOutput) {
  const ChildResult r = runProgram("tamblo-smf", {"--from-csv", midiFixture("markers.csv")});
  EXPECT_TRUE(r.exitedWith(2)) << r;
  EXPECT_NE(r.err.find("-o FILE"), std::string::npos) << r.err;
  const ChildResult piped =
      runProgram("tamblo-smf", {"--from-csv", "-o", "-", midiFixture("markers.csv")});
  EXPECT_TRUE(piped.exitedWith(0)) << piped;
  EXPECT_EQ(piped.out.substr(0, 4), "MThd");
}

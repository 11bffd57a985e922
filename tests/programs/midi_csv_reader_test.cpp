// The CSV reader in process, beside csvmidi as a process: for texts with
// wrong records (which tamblo-smf refuses whole), the bytes it would make are
// still those csvmidi writes, values out of range taken at their limits and
// wrong records left out alike.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "MidiCsvReader.h"
#include "TempDir.h"

using namespace tamblo::test;
using tamblo::programs::CsvProblem;
using tamblo::programs::midiFromCsv;

TEST(MidiCsvReader, WrongRecordsAreTakenOrLeftOutAsCsvmidiDoes) {
  TempDir dir;
  const std::string text =
      "0, 0, Header, 1, 70000, 96\n"
      "1, 0, Start_track\n"
      "1, 0, Note_on_c, 1, 300, -5\n"
      "1, 0, Note_on_c, 1, , 4\n"
      "1, 0, Note_on_c, 1, 30\n"
      "1, 0, Pitch_bend_c, 1, 20000\n"
      "1, 0, Tempo, 16777216\n"
      "1, 0, Key_signature, 9, \"dorian\"\n"
      "1, 0, Key_signature, 1\n"
      "1, 0, Time_signature, 300, 2, 24, 8\n"
      "1, 0, SMPTE_offset, 1, 2, 3, 4, 999\n"
      "1, 0, System_exclusive, 2, 1, 999\n"
      "1, 0, System_exclusive, 3, 1, 2\n"
      "1, 0, Sequencer_specific, -4\n"
      "1, 0, Unknown_meta_event, 999, 1, 7\n"
      "1, 0, Sequence_number, 99999\n"
      "1, 0, Text_t\n"
      "1, 0, Bogus, 1\n"
      "2, 0, Note_on_c, 1, 3, 4\n"
      "1, 50, Note_on_c, 1, 3, 4\n"
      "1, 20, Note_on_c, 1, 3, 4\n"
      "1, 60, Header, 0, 1, 96\n"
      "1, 60, Start_track\n"
      "1, 60, End_of_file\n"
      "1, 70, End_track\n"
      "1, 80, End_track\n"
      "0, 0, End_of_file\n";
  const std::string csv = dir.file("wrong.csv"), mid = dir.file("wrong.mid");
  writeFile(csv, text);
  const ChildResult peer = runInChild([&] {
    execlp("csvmidi", "csvmidi", csv.c_str(), mid.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  });
  ASSERT_TRUE(peer.exitedWith(1)) << peer;
  std::vector<unsigned char> bytes;
  std::vector<CsvProblem> problems;
  ASSERT_TRUE(midiFromCsv(text.data(), text.size(), bytes, problems));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), readFile(mid));
  std::string said;
  for (const CsvProblem& p : problems) {
    said += "csvmidi: Error on line " + std::to_string(p.line) + ":\n    " + p.text + "\n  " +
            p.what + "\n";
  }
  EXPECT_EQ(said, peer.err);
}

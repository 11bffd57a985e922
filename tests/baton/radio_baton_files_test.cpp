// The calibration file (read, written, saved from the baton's answer) and
// the recording of state changes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BatonFixture.h"
#include "RadioBaton.h"
#include "TempDir.h"

namespace tamblo::test {
namespace {

// The lines stand in the order of calib: hit1 to restpoint are entries 0 to 9, the eleven bare
// numbers are entries 10 to 20, and zcalib is entry 21. The spacing matters as well, because
// written files are compared with this text character by character.
const char* const validFile =
    "hit1      30\n"
    "set1      -12\n"
    "hit2      31\n"
    "set2      7\n"
    "zero1x    512\n"
    "zero1y    498\n"
    "zero2x    530\n"
    "zero2y    505\n"
    "range     60\n"
    "restpoint -3\n"
    "-40\n0\n90\n200\n333\n480\n700\n1024\n1500\n1900\n2047\n"
    "zcalib    5\n";

const Bytes reportingOn = {0xAF, 0, 0, 0xA0, 0x11, 0x7F};
const Bytes reportingOff = {0xAF, 0, 0, 0xA0, 0x11, 0};
const Bytes calibrationRequest = {0xAF, 0, 0, 0xA0, 0x10, 0};

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Gives the tests a temporary folder and whole-table access to calib. Google Test builds a new
// fixture object for each test, so no file is left over from another one.
class BatonFiles : public BatonFixture {
 protected:
  // Writes straight into calib, without sending or checking anything, so a test can also start
  // from an invalid calibration. The copy has no bounds check: pass 22 values at most.
  void setCalibration(const std::vector<int>& values) {
    std::copy(values.begin(), values.end(), baton->calib);
  }
  std::vector<int> calibration() const { return {baton->calib, baton->calib + 22}; }

  TempDir dir;
};

TEST_F(BatonFiles, WrittenFileHasTheTwentyTwoLines) {
  setCalibration(validCalibration());
  baton->calibFileName = dir.file("calib.def");
  baton->writeCalibrationData();
  EXPECT_EQ(readFile(dir.file("calib.def")), validFile);
  EXPECT_TRUE(sent().empty());
}

// The two limits of a 16-bit value go into entries 3 and 21, which the validity rule leaves free,
// so the file is still accepted on the way back.
TEST_F(BatonFiles, FileRoundTripsAndIsSent) {
  setCalibration(validCalibration());
  baton->calib[3] = -32768;
  baton->calib[21] = 32767;
  const std::vector<int> written = calibration();
  baton->calibFileName = dir.file("saved");
  baton->writeCalibrationData();
  // Clears the table, so the values found afterwards can come only from the file.
  std::fill(std::begin(baton->calib), std::end(baton->calib), 0);
  EXPECT_EQ(baton->readCalibrationFile(dir.file("saved").c_str()), 1);
  EXPECT_EQ(calibration(), written);
  const Bytes bytes = sent();
  EXPECT_EQ(bytes.size(), 88u * 3);
  EXPECT_EQ(bytes, flatten(calibrationMessages(written)));
}

struct FileCase {
  const char* name;
  std::string text;
  int result;
  // Kept apart from result because there are two kinds of failure: a wrong last key gives 0
  // without a message, while unreadable or invalid values give 0 with one.
  bool corruptMessage;
  std::vector<int> calib;  // expected afterwards, empty: the valid values
};

// Replaces only the first occurrence, and from must be present: otherwise find() gives npos and
// replace() throws. Text with a NUL inside has to come as a std::string with an explicit length,
// or it would end at the NUL.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// Works on its own copy, so one good table can serve many rows. with(good, 13, 90) makes entry 13
// equal to entry 12, which breaks the strict rise.
std::vector<int> with(std::vector<int> values, int index, int value) {
  values[index] = value;
  return values;
}

// The calibration starts at all 41s (invalid) before each read.
std::vector<FileCase> fileCases() {
  const std::string valid = validFile;
  const std::vector<int> good = validCalibration();
  // The table as it stands when reading stops before entry 12: twelve values from the file, -40
  // and 0 being the last two, and 41 in the remaining ten places.
  std::vector<int> early(22, 41);
  std::copy(good.begin(), good.begin() + 12, early.begin());
  // The two lengths lie on either side of the limit: a key of 255 characters is read, one of 256
  // stops the reading. With hit2 as the long key, only entries 0 and 1 have been stored by then.
  const std::string longKey(256, 'k');
  const std::string longestKey(255, 'k');
  // The rows show that the layout is free and that of all the keys only the last is compared, in
  // any mix of capitals: "hti1" passes, "zcalb" does not. Values are stored as they are read, so a
  // rejected file still leaves them in calib. Text after the last value is ignored.
  return {
      {"valid", valid, 1, false, good},
      {"misspelledKeys",
       replaced(replaced(valid, "hit1      ", "hti1 "), "restpoint", "REST-POINT"), 1, false, good},
      {"layoutIgnored",
       replaced(replaced(valid, "\n-40\n0\n", " -40 0 "), "zero1x    512\n", "zero1x\n\n\t512  "),
       1, false, good},
      {"capitalLastKey", replaced(valid, "zcalib", "ZCALIB"), 1, false, good},
      {"mixedCaseLastKey", replaced(valid, "zcalib", "zCaLiB"), 1, false, good},
      {"lastKeyTooLong", replaced(valid, "zcalib", "zcalibx"), 0, false, good},
      {"lastKeyMisspelled", replaced(valid, "zcalib", "zcalb"), 0, false, good},
      // A key is the whole word: a NUL byte inside it is part of it.
      {"lastKeyWithANulInside", replaced(valid, "zcalib", std::string("zcalib\0x", 8)), 0, false,
       good},
      {"lastKeyEndingInANul", replaced(valid, "zcalib", std::string("zcalib\0", 7)), 0, false,
       good},
      {"keyWithANulInside", replaced(valid, "hit2", std::string("hi\0t2", 5)), 1, false, good},
      {"equalNeighbours", replaced(valid, "\n200\n", "\n90\n"), 0, true, with(good, 13, 90)},
      {"above2047", replaced(valid, "\n2047\n", "\n2048\n"), 0, true, with(good, 20, 2048)},
      {"corruptAndMisspelled", replaced(replaced(valid, "\n200\n", "\n90\n"), "zcalib", "zcalb"), 0,
       true, with(good, 13, 90)},
      {"keyOf255Characters", replaced(valid, "hit2", longestKey), 1, false, good},
      {"keyOf256Characters", replaced(valid, "hit2", longKey), 0, true,
       std::vector<int>{30, -12, 41, 41, 41, 41, 41, 41, 41, 41, 41,
                        41, 41,  41, 41, 41, 41, 41, 41, 41, 41, 41}},
      {"lastKeyOf256Characters", replaced(valid, "zcalib", longKey), 0, true, with(good, 21, 41)},
      {"truncated", valid.substr(0, valid.find("\n90\n") + 1), 0, true, early},
      {"empty", "", 0, true, std::vector<int>(22, 41)},
      {"wordForAValue", replaced(valid, "\n333\n", "\nabc\n"), 0, true,
       [&] {
         // The word stands where entry 14 should be, so 90 and 200 have already been stored in
         // entries 12 and 13, and the rest keep their 41.
         auto v = early;
         v[12] = 90;
         v[13] = 200;
         return v;
       }()},
      {"valueBeyond16Bits", replaced(valid, "set1      -12", "set1      40000"), 0, true,
       [&] {
         // 40000 does not fit a signed 16-bit entry, so reading stops at entry 1 and only the 30
         // of hit1 has been stored.
         auto v = std::vector<int>(22, 41);
         v[0] = 30;
         return v;
       }()},
      {"trailingTextIgnored", valid + "more words 1 2 3\n", 1, false, good},
  };
}

class CalibrationFiles : public BatonFiles, public ::testing::WithParamInterface<FileCase> {};

// Checks four effects of one read: the return value, the message, the values left in calib, and
// the bytes sent, of which there may be none unless the result is 1.
TEST_P(CalibrationFiles, GiveTheirResultAndMessage) {
  const FileCase& c = GetParam();
  const std::string name = dir.file("calib.txt");
  writeFile(name, c.text);
  // 41 appears nowhere in the valid file, so an entry that was not read is easy to tell. Equal
  // neighbours also make this starting table invalid.
  setCalibration(std::vector<int>(22, 41));
  testing::internal::CaptureStderr();
  EXPECT_EQ(baton->readCalibrationFile(name.c_str()), c.result);
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      c.corruptMessage ? "Calibration file is corrupt; file " + name + " was not sent.\n" : "");
  // All 22 entries are compared, also for rejected files, which pins down how far the reading got.
  EXPECT_EQ(calibration(), c.calib);
  const Bytes bytes = sent();
  if (c.result == 1) {
    EXPECT_EQ(bytes, flatten(calibrationMessages(c.calib)));
  } else {
    EXPECT_TRUE(bytes.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CalibrationFiles, ::testing::ValuesIn(fileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing file and a null name both give 0 without a message, which sets them apart from a
// corrupt file. The calibration in memory stays as it was.
TEST_F(BatonFiles, MissingFileGivesZeroWithoutAMessage) {
  setCalibration(validCalibration());
  testing::internal::CaptureStderr();
  EXPECT_EQ(baton->readCalibrationFile(dir.file("none").c_str()), 0);
  EXPECT_EQ(baton->readCalibrationFile(nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(calibration(), validCalibration());
  EXPECT_TRUE(sent().empty());
  struct stat info;
  EXPECT_NE(stat(dir.file("none").c_str(), &info), 0) << "reading created the file";
}

TEST_F(BatonFiles, UnwritableFileIsReported) {
  setCalibration(validCalibration());
  // The first name cannot be opened, since its folder does not exist. On Linux /dev/full can be
  // opened but refuses the data with "no space", so the error must be noticed after the opening
  // too; both give the same message.
  for (const std::string& name : {dir.file("no/such/folder"), std::string("/dev/full")}) {
    baton->calibFileName = name;
    testing::internal::CaptureStderr();
    baton->writeCalibrationData();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: could not open " + name + " to write calibration data.\n");
  }
}

// The baton's answer to a calibration request, as it would send it.
Script answer(const std::vector<int>& values) { return calibrationMessages(values); }

// Follows one save from the request to the file. writeCalibrationFile() only switches reporting
// off, sends the request and remembers the name; the file appears when the last message of the
// answer has been interpreted.
TEST_F(BatonFiles, SavingWaitsForTheLastCalibrationMessage) {
  baton->positionReporting = 1;
  const std::string name = dir.file("from-baton.def");
  EXPECT_EQ(baton->writeCalibrationFile(name.c_str()), 1);
  EXPECT_EQ(sent(), reportingOff + calibrationRequest);
  EXPECT_EQ(baton->writeCalibPending, 1);
  EXPECT_EQ(baton->calibFileName, name);
  EXPECT_EQ(baton->positionReporting, 0);

  Script script = answer(validCalibration());
  // The last message carries the lowest nibble of entry 21. Holding it back leaves 87 of the 88
  // messages, enough to show that nothing is written early.
  const Report last = script.back();
  script.pop_back();
  interpret(script);
  struct stat info;
  EXPECT_NE(stat(name.c_str(), &info), 0) << "written before the last message";
  EXPECT_EQ(baton->writeCalibPending, 1);
  testing::internal::CaptureStderr();
  interpret({last});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Calibration data written to file: " + name + "\n");
  EXPECT_EQ(readFile(name), validFile);
  EXPECT_EQ(baton->writeCalibPending, 0);
  // Reporting was on before the request, so finishing the save switches it on again.
  EXPECT_EQ(sent(), reportingOn);
  EXPECT_EQ(baton->positionReporting, 1);

  // Without a pending save the messages only update calib.
  interpret(answer(with(validCalibration(), 0, 99)));
  // With writeCalibPending back at 0, a later answer changes calib but neither writes the file nor
  // sends anything.
  EXPECT_EQ(baton->calib[0], 99);
  EXPECT_EQ(readFile(name), validFile);
  EXPECT_TRUE(sent().empty());
}

TEST_F(BatonFiles, CorruptCalibrationFromTheBatonIsNotSaved) {
  baton->positionReporting = 1;
  const std::string name = dir.file("corrupt.def");
  baton->writeCalibrationFile(name.c_str());
  // Discards the bytes of the request, so the check at the end sees only what follows the answer.
  sent();
  testing::internal::CaptureStderr();
  // Entry 12 becomes 0, equal to entry 11, so the rise is broken and the save is refused. calib
  // still keeps the received values, the pending mark is cleared and reporting returns to on.
  interpret(answer(with(validCalibration(), 12, 0)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Corrupt calibration.  Did not write to file.\n");
  struct stat info;
  EXPECT_NE(stat(name.c_str(), &info), 0);
  EXPECT_EQ(baton->writeCalibPending, 0);
  EXPECT_EQ(baton->calib[12], 0);
  EXPECT_EQ(sent(), reportingOn);
}

// Opening /dev/full succeeds and the writing fails, so "written to file" may not be printed just
// because the file was opened. The request counts as finished all the same: writeCalibPending goes
// to 0.
TEST_F(BatonFiles, FailedSaveIsNotReportedAsWritten) {
  baton->writeCalibrationFile("/dev/full");
  sent();
  testing::internal::CaptureStderr();
  interpret(answer(validCalibration()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: could not open /dev/full to write calibration data.\n");
  EXPECT_EQ(baton->writeCalibPending, 0);
  EXPECT_TRUE(sent().empty());  // reporting was off and stays off
}

// The first request finds reporting on and turns it off; the second finds it off and saves that
// status over the first. Completion therefore restores 0 and sends nothing. The later file name
// replaces the earlier one as well.
TEST_F(BatonFiles, SecondRequestBeforeTheAnswerKeepsReportingOff) {
  baton->positionReporting = 1;
  const std::string name = dir.file("twice.def");
  baton->writeCalibrationFile(dir.file("first.def").c_str());
  baton->writeCalibrationFile(name.c_str());
  EXPECT_EQ(sent(), reportingOff + calibrationRequest + reportingOff + calibrationRequest);
  testing::internal::CaptureStderr();
  interpret(answer(validCalibration()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Calibration data written to file: " + name + "\n");
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(baton->positionReporting, 0);
  EXPECT_EQ(readFile(name), validFile);
}

// The whole save through the device: the request goes out, the baton's
// answer comes in through the reader thread, the file is written.
TEST_F(BatonFiles, SavingThroughTheDevice) {
  const std::string name = dir.file("device.def");
  baton->positionReporting = 1;
  baton->writeCalibrationFile(name.c_str());
  EXPECT_EQ(sent(), reportingOff + calibrationRequest);
  testing::internal::CaptureStderr();
  deliver(answer(validCalibration()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Calibration data written to file: " + name + "\n");
  EXPECT_EQ(readFile(name), validFile);
  EXPECT_EQ(sent(), reportingOn);
  // And the saved file sends the same calibration back.
  EXPECT_EQ(baton->readCalibrationFile(name.c_str()), 1);
  EXPECT_EQ(sent(), flatten(answer(validCalibration())));
}

// The first recorded line sets the time base: 1500 becomes 0 and 1750 becomes 250. An event with
// an earlier time gets a negative offset, as 1400 gives -100.
TEST_F(BatonFiles, RecordingTimesAreRelativeToTheFirstLine) {
  const std::string name = dir.file("state.txt");
  baton->recordStateStart(name.c_str());
  EXPECT_EQ(baton->recordingQ(), 1);
  EXPECT_EQ(baton->recordStartTime, -1);
  interpret({{0xA0, 3, 0, 1500}, {0xA0, 5, 64, 1750}});
  EXPECT_EQ(baton->recordStartTime, 1500);
  // A position or trigger is written as one line with the time of its first part: x at 1800 gives
  // 300, although z came at 1802. The trigger line lists x, y and then strength: 4, 5, 90.
  interpret({{0xA0, 8, 1, 1800},
             {0xA0, 9, 2, 1801},
             {0xA0, 10, 3, 1802},
             {0xA0, 2, 90, 1900},
             {0xA0, 17, 4, 1901},
             {0xA0, 18, 5, 1902},
             {0xA0, 3, 3, 1400}});
  // recordState() takes no value, one or three, and shares the time base of the interpreted
  // events: 2000 - 1500 is 500.
  baton->recordState(2000, "x");
  baton->recordState(2001, "y", -5);
  baton->recordState(2002, "z", 1, 2, 3);
  baton->recordStateStop();
  EXPECT_EQ(baton->recordingQ(), 0);
  EXPECT_EQ(baton->recordStartTime, -1);
  EXPECT_EQ(readFile(name),
            "0\tb1\n"
            "250\td2\t64\n"
            "300\tp1\t1\t2\t3\n"
            "400\tt2\t4\t5\t90\n"
            "-100\tf1\t0\n"
            "500\tx\n"
            "501\ty\t-5\n"
            "502\tz\t1\t2\t3\n");
  // Stopped: nothing more is written.
  interpret({{0xA0, 3, 0, 3000}});
  baton->recordState(3000, "x");
  EXPECT_EQ(readFile(name).find("3000"), std::string::npos);
}

TEST_F(BatonFiles, RestartEmptiesTheFileAndRestartsTheTimeBase) {
  const std::string name = dir.file("state.txt");
  baton->recordStateStart(name.c_str());
  interpret({{0xA0, 3, 0, 100}, {0xA0, 3, 1, 200}});
  // Starting again on the same name empties the file and forgets the time base, so 9000 becomes
  // the new 0 and the two earlier lines are gone.
  baton->recordStateStart(name.c_str());
  interpret({{0xA0, 3, 1, 9000}, {0xA0, 3, 0, 9010}});
  baton->recordStateStop();
  EXPECT_EQ(readFile(name), "0\tb2\n10\tb1\n");
}

TEST_F(BatonFiles, BufLinesUseTheOutputTimerWhichTheStartResets) {
  const std::string name = dir.file("state.txt");
  baton->recordStateStart(name.c_str());
  const int before = MidiOutput::timer.getTime();
  // The four nibbles make 0x1234, which is 4660 in decimal, and the line is written when the 0xA8
  // message completes them. As the first line of the recording it has offset 0.
  interpret({{0xA5, 0, 1}, {0xA6, 0, 2}, {0xA7, 0, 3}, {0xA8, 0, 4}});
  baton->recordStateStop();
  EXPECT_LT(before, 10000) << "the output timer was not reset";
  EXPECT_EQ(readFile(name), "0\ta0\t4660\n");
}

TEST_F(BatonFiles, DestructionEndsTheRecording) {
  const std::string name = dir.file("state.txt");
  baton->recordStateStart(name.c_str());
  interpret({{0xA0, 4, 9, 10}, {0xA0, 4, 10, 20}});
  // No recordStateStop() comes first, so it is the destruction of the baton that must bring the
  // lines into the file before it is read.
  baton.reset();
  EXPECT_EQ(readFile(name), "0\td1\t9\n10\td1\t10\n");
}

// The library ends a process without running destructors: at a fatal
// message, or when a performance is over. The lines recorded so far still
// reach the file.
TEST_F(BatonFiles, ALibraryEndKeepsTheLinesRecorded) {
  const std::string name = dir.file("state.txt");
  // The fatal message ends the process, so the recording runs in a child and the file is read here
  // afterwards. The parent's own baton never starts recording.
  ChildResult result = runInChild([&] {
    baton->recordStateStart(name.c_str());
    interpret({{0xA0, 3, 0, 1500}, {0xA0, 5, 64, 1750}});
    // Zero is too small a state size, which makes this an easy way to reach a fatal end while the
    // recording is still open.
    baton->setStateSize(0);
  });
  EXPECT_TRUE(endedFatally(result, Stream::Err, "Error: state size too small: 0\n"));
  EXPECT_EQ(readFile(name), "0\tb1\n250\td2\t64\n");
  // A recording stopped before the end is left as it was.
  const std::string stopped = dir.file("stopped.txt");
  result = runInChild([&] {
    baton->recordStateStart(stopped.c_str());
    interpret({{0xA0, 3, 0, 10}});
    baton->recordStateStop();
    baton->setStateSize(0);
  });
  EXPECT_TRUE(endedFatally(result, Stream::Err, "Error: state size too small: 0\n"));
  EXPECT_EQ(readFile(stopped), "0\tb1\n");
}

TEST_F(BatonFiles, RecordingThatCannotOpenStaysOff) {
  const std::string name = dir.file("missing/state.txt");
  testing::internal::CaptureStderr();
  baton->recordStateStart(name.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: cannot open file " + name + "\n");
  EXPECT_EQ(baton->recordingQ(), 0);
  interpret({{0xA0, 3, 0, 100}});
  baton->recordState(5, "x");
  EXPECT_EQ(baton->recordStartTime, -1);
  // A recording that is on stops when a new one cannot open.
  const std::string good = dir.file("state.txt");
  // A failed start does not fall back on the old recording: that one is ended, recordingQ() gives
  // 0, and the lines it had already written stay in its file.
  baton->recordStateStart(good.c_str());
  interpret({{0xA0, 3, 0, 100}});
  testing::internal::CaptureStderr();
  baton->recordStateStart(name.c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(baton->recordingQ(), 0);
  EXPECT_EQ(readFile(good), "0\tb1\n");
}

// While off, none of the forms may set the time base, or the next recording would count from a
// stale time. Stopping without a start leaves the state at 0.
TEST_F(BatonFiles, RecordStateDoesNothingWhileOff) {
  baton->recordState(5, "x");
  baton->recordState(5, "x", 1);
  baton->recordState(5, "x", 1, 2, 3);
  EXPECT_EQ(baton->recordStartTime, -1);
  baton->recordStateStop();
  EXPECT_EQ(baton->recordingQ(), 0);
}

}  // namespace
}  // namespace tamblo::test

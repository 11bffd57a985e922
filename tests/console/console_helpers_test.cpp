/*
 * Checks three groups of console helpers: the lookup of instrument names by number, the scaling of
 * a value onto an integer range, and the printing of lines for a text box. Name and scaling tests
 * call the functions directly and compare results. Printing tests go through runInChild, which
 * hands back exit status, standard output and error output, and compare the captured text with
 * lines built from one frame pattern.
 */
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "ChildProcess.h"
#include "ConsoleHelpers.h"

using tamblo::test::runInChild;

namespace {

// The instrument names in program order, one per line, as users know them.
const char* const listedNames =
#include "general_midi_names.inc"
    ;

// Builds an expected line. With 77 characters inside, the two end characters make 79 columns and
// the newline brings the string to 80.
std::string line(char end, const std::string& inside) { return end + inside + end + "\n"; }

std::string printed(void (*print)()) {
  auto r = runInChild(print);
  // These expectations are non-fatal, so the captured output is still returned and the caller's
  // comparison also reports.
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.err, "");
  return r.out;
}

std::string printed(void (*print)(const char*), const std::string& text) {
  auto r = runInChild([&] { print(text.c_str()); });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.err, "");
  return r.out;
}

}  // namespace

TEST(GeneralMidiName, EveryProgramHasItsListedName) {
  std::string all;
  for (int program = 0; program < 128; ++program) {
    all += GeneralMidiName(program);
    // The newline follows the last name too, so the list must also end with one. Comparing a
    // single string catches swapped, missing and extra names.
    all += '\n';
  }
  EXPECT_EQ(all, listedNames);
}

TEST(GeneralMidiName, SpotChecksLettersAndBlanksExactly) {
  EXPECT_STREQ(GeneralMidiName(0), "Acoustic Grand Piano");
  EXPECT_STREQ(GeneralMidiName(127), "Gun Shot");
  EXPECT_STREQ(GeneralMidiName(128), "Acoustic Grand Piano");
  // Spelling, case and blanks are compared character by character, so altering a single letter of
  // a name fails here.
  EXPECT_STREQ(GeneralMidiName(24), "Nylo n Accustic Guitar");
  EXPECT_STREQ(GeneralMidiName(2), "Electric grand Piano");
  EXPECT_STREQ(GeneralMidiName(87), "Syn Brass & Lead");
}

TEST(GeneralMidiName, NumbersWrapAroundInBothDirections) {
  std::set<std::string> distinct;
  for (int program = 0; program < 128; ++program) {
    distinct.insert(GeneralMidiName(program));
    // EXPECT_EQ on C strings compares pointers, so a wrapped number must return the very same
    // string, not merely equal text.
    EXPECT_EQ(GeneralMidiName(program + 128), GeneralMidiName(program));
    EXPECT_EQ(GeneralMidiName(program + 128 * 1000), GeneralMidiName(program));
    EXPECT_EQ(GeneralMidiName(program - 128), GeneralMidiName(program));
  }
  EXPECT_EQ(distinct.size(), 128u);
  // C++ gives -1 % 128 as -1, so a plain remainder would not reach entry 127. INT_MIN is a
  // multiple of 128 and lands on 0, while INT_MAX lands on 127.
  EXPECT_STREQ(GeneralMidiName(-1), "Gun Shot");
  EXPECT_STREQ(GeneralMidiName(-128), "Acoustic Grand Piano");
  EXPECT_STREQ(GeneralMidiName(INT_MIN), "Acoustic Grand Piano");
  EXPECT_STREQ(GeneralMidiName(INT_MAX), "Gun Shot");
}

TEST(Midiscale, ScalesLinearlyAndTruncatesTowardZero) {
  struct Row {
    int value, min, max, expected;
  };
  // Value 64 onto 0..100 gives 64 * 101 / 127 = 50.9, cut to 50. From 127 up the result is max
  // itself, as the formula would give 101. Values below 0 are not held at min: -127 gives -101.
  // Reversed ranges work too, and results beyond int stop at its limits.
  const Row rows[] = {
      {64, 0, 100, 50},
      {127, 0, 100, 100},
      {200, 0, 100, 100},
      {0, 10, 20, 10},
      {126, 0, 100, 100},
      {126, 0, 127, 126},
      {1, 0, 127, 1},
      {63, -64, 63, 0},
      {127, 5, 5, 5},
      {0, 100, 0, 100},
      {126, 100, 0, 1},
      {-127, 0, 100, -101},
      {INT_MAX, 0, 1, 1},
      {126, INT_MIN, INT_MAX, 2113665007},
      {INT_MIN, 0, 100, -1707841326},
      {INT_MIN, INT_MIN, INT_MAX, INT_MIN},
      {INT_MIN, INT_MAX, INT_MIN, INT_MAX},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(midiscale(row.value, row.min, row.max), row.expected)
        << row.value << " onto " << row.min << ".." << row.max;
  }
}

TEST(Midiscale, WholeResultsAreNotLostToRounding) {
  // For example 85 * 381 / 127 is exactly 255; a floating-point result a hair below that would
  // truncate to 254.
  struct Row {
    int value, min, max, expected;
  };
  // Each scaled value is exactly a whole number here.
  const Row rows[] = {
      {85, 0, 380, 255},    {90, 0, 634, 450}, {23, 0, 634, 115},  {48, -300, 334, -60},
      {90, -300, 334, 150}, {1, 0, 126, 1},    {126, 0, 126, 126},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(midiscale(row.value, row.min, row.max), row.expected)
        << row.value << " onto " << row.min << ".." << row.max;
  }
}

// Against the same rule worked out in whole numbers: value * (max - min + 1)
// / 127 + min, truncated toward zero, over a grid of small ranges.
TEST(Midiscale, AgreesWithExactArithmeticOverSmallRanges) {
  int mismatches = 0;
  for (int min = -40; min <= 40; min += 3) {
    for (int max = min - 2; max <= min + 1300; ++max) {
      // Stops at 126 because from 127 on the result is max, which this formula does not describe.
      for (int value = -3; value <= 126; ++value) {
        // Adding min before dividing truncates the final sum, not the product. For 63 onto -64..63
        // that is -64 / 127 = 0, whereas dividing first would give 63 - 64 = -1.
        long long numerator = static_cast<long long>(value) * (max - min + 1) + 127LL * min;
        long long expected = numerator / 127;  // C++ division truncates toward zero
        // Counts every mismatch but details only the first five, keeping a broad failure readable.
        if (midiscale(value, min, max) != expected && ++mismatches <= 5) {
          ADD_FAILURE() << value << " onto " << min << ".." << max << " gives "
                        << midiscale(value, min, max) << ", not " << expected;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(BoxLines, FrameAndSeparatorLines) {
  const std::string frame = line('+', std::string(77, '='));
  for (auto print : {printboxtop, printtopline, printboxbottom, printbottomline}) {
    EXPECT_EQ(printed(print), frame);
  }
  EXPECT_EQ(printed(printintermediateline), line('+', std::string(77, '-')));
  EXPECT_EQ(frame.size(), 80u);
}

TEST(BoxLines, TextLines) {
  struct Row {
    std::string text;
    std::string stringLine;
    std::string centerLine;
  };
  // One character more than fits. Longer text is expected uncut, pushing the right border outward.
  // In centred lines an odd spare blank goes to the right: "ab" leaves 75, split 37 and 38.
  const std::string long78(78, 'x');
  const Row rows[] = {
      {"", line('|', std::string(77, ' ')), line('|', std::string(77, ' '))},
      {"abc", line('|', "abc" + std::string(74, ' ')),
       line('|', std::string(37, ' ') + "abc" + std::string(37, ' '))},
      {"ab", line('|', "ab" + std::string(75, ' ')),
       line('|', std::string(37, ' ') + "ab" + std::string(38, ' '))},
      {std::string(76, 'y'), line('|', std::string(76, 'y') + " "),
       line('|', std::string(76, 'y') + " ")},
      {std::string(77, 'z'), line('|', std::string(77, 'z')), line('|', std::string(77, 'z'))},
      {long78, line('|', long78), line('|', long78)},
      {std::string(100, 'w'), line('|', std::string(100, 'w')), line('|', std::string(100, 'w'))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.size());
    EXPECT_EQ(printed(printstringline, row.text), row.stringLine);
    EXPECT_EQ(printed(psl, row.text), row.stringLine);
    EXPECT_EQ(printed(printcenterline, row.text), row.centerLine);
    EXPECT_EQ(printed(pcl, row.text), row.centerLine);
  }
}

TEST(BoxLines, ABoxLinesUp) {
  auto r = runInChild([] {
    printboxtop();
    pcl("Title");
    printintermediateline();
    psl("first");
    // A null text must still yield a full-width line, counted among the six below.
    psl(nullptr);
    printboxbottom();
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  size_t start = 0;
  int lines = 0;
  for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_EQ(end - start, 79u) << r.out.substr(start, end - start);
    ++lines;
  }
  EXPECT_EQ(lines, 6);
  // Start has moved past the last newline, so equality proves that no unterminated text follows
  // it.
  EXPECT_EQ(start, r.out.size());
}

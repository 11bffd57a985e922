/*
 * Drives LineDisplay, which writes text to a stream while keeping its own copy of the current line
 * and a cursor column counted from 1. One table holds the byte-by-byte cases: an action runs on a
 * fresh display, then the exact bytes, the column and the stored line are compared. A full line
 * leaves the column one past the last, and the mode decides what the next character does. Outcomes
 * that end the process or go to standard output are run in a child process, so that they can be
 * observed from outside.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

#include "ChildProcess.h"
#include "LineDisplay.h"

using tamblo::test::endedFatally;
using tamblo::test::runInChild;
using tamblo::test::Stream;

namespace {

std::string blanks(int count) { return std::string(count, ' '); }

void typeEach(LineDisplay& line, const std::string& text) {
  for (char ch : text) line.display(ch, 1);
}

struct Case {
  const char* name;
  int columns;
  std::function<void(LineDisplay&)> act;
  std::string bytes;  // everything written while the object lives
  int column;         // cursor column afterwards
  std::string line;   // getLine() afterwards
};

// A display whose mode is neither trim nor wrap drops what comes into a full line.
class DroppingDisplay : public LineDisplay {
 public:
  using LineDisplay::LineDisplay;
  // getMode reports 0 for trim and 1 for wrap; 2 matches neither and is set through the inherited
  // lineMode member.
  void setModeDrop() { lineMode = 2; }
};

}  // namespace

TEST(LineDisplay, WritesExactlyTheseBytes) {
  const std::string ten = "0123456789";
  // Erasing a character is written as backspace, blank, backspace. In the first row f arrives with
  // the column at 6 on a line of five, so e is erased and f takes its place, then g replaces f:
  // the line ends as abcdg and the column stays at 6.
  const Case cases[] = {
      {"trim replaces the last column", 5, [](LineDisplay& d) { typeEach(d, "abcdefg"); },
       "abcde\b \bf\b \bg", 6, "abcdg"},
      {"wrap starts a new line", 5,
       [](LineDisplay& d) {
         d.setModeWrap();
         typeEach(d, "abcdefg");
       },
       "abcde\nfg", 3, "fg"},
      {"text in trim mode", 3, [](LineDisplay& d) { d.display("abcd", 1); }, "abc\b \bd", 4, "abd"},
      {"tab of three", 70,
       [](LineDisplay& d) {
         // A tab is a fixed number of blanks, not a jump to a tab stop: the a in column 1 is
         // followed by blanks in columns 2 to 4 and b in 5.
         d.setTabSize(3);
         d.display("a\tb", 1);
       },
       "a   b", 6, "a   b"},
      {"tab of zero vanishes", 70,
       [](LineDisplay& d) {
         d.setTabSize(0);
         d.display("a\tb", 1);
       },
       "ab", 3, "ab"},
      {"default tab is eight blanks", 70, [](LineDisplay& d) { d.display("\tx", 1); },
       blanks(8) + "x", 10, blanks(8) + "x"},
      {"eraseline at column 1", 70, [](LineDisplay& d) { d.eraseline(); }, "", 1, ""},
      {"eraseline leaves blanks", 70,
       [](LineDisplay& d) {
         d.display("abc", 1);
         d.eraseline();
       },
       "abc\b \b\b \b\b \b", 1, "   "},
      {"backspace stops at column 1", 70,
       [](LineDisplay& d) {
         // The call asks for five but finds two characters, so just two erasures are written.
         // Erased columns stay in the stored line as blanks.
         d.display("ab", 1);
         d.backspace(5, 1);
       },
       "ab\b \b\b \b", 1, "  "},
      {"backspace of one", 70,
       [](LineDisplay& d) {
         d.display("abc", 1);
         d.backspace(1, 0);
       },
       "abc\b \b", 3, "ab "},
      {"centerline in the middle", 70, [](LineDisplay& d) { d.centerline("abc", -1); },
       blanks(34) + "abc", 38, blanks(34) + "abc"},
      {"centerline of ten fills 31 to 40", 70,
       [ten](LineDisplay& d) { d.centerline(ten.c_str(), -1); }, blanks(30) + ten, 41,
       blanks(30) + ten},
      {"centerline erases first", 10,
       [](LineDisplay& d) {
         // A start column of 3 overrides the computed middle, so two blanks precede the text. With
         // -1, as in the rows above, the start is computed: ten characters in 70 columns get (70 -
         // 10) / 2 = 30 blanks.
         d.display("xy", 1);
         d.centerline("ab", 3);
       },
       "xy\b \b\b \b  ab", 5, "  ab"},
      {"centerline too long starts at 1", 8, [](LineDisplay& d) { d.centerline("abcdefghij", -1); },
       "abcdefgh\b \bi\b \bj", 9, "abcdefgj"},
      {"leftjustify ends in the last column", 70, [](LineDisplay& d) { d.leftjustify("abcde", 0); },
       blanks(65) + "abcde", 71, blanks(65) + "abcde"},
      {"leftjustify too long starts at 1", 3, [](LineDisplay& d) { d.leftjustify("abcd", 1); },
       "abc\b \bd", 4, "abd"},
      {"setColumn back fills", 70,
       [](LineDisplay& d) {
         d.display("abcde", 1);
         EXPECT_EQ(d.setColumn(3, '-'), 3);
       },
       "abcde\b-\b\b-\b\b-\b", 3, "ab---"},
      {"setColumn forward fills", 70, [](LineDisplay& d) { EXPECT_EQ(d.setColumn(4, '.'), 4); },
       "...", 4, "..."},
      {"setColumn to where it is", 70,
       [](LineDisplay& d) {
         d.display("ab", 1);
         EXPECT_EQ(d.setColumn(3, '.'), 3);
       },
       "ab", 3, "ab"},
      {"setColumn never fills with a newline", 70,
       [](LineDisplay& d) {
         d.display("abc", 1);
         // A newline as fill would break the line, so blanks are used instead: two erasures back
         // to column 2, then three blanks up to 5.
         EXPECT_EQ(d.setColumn(2, '\n'), 2);
         EXPECT_EQ(d.setColumn(5, '\n'), 5);
       },
       "abc\b \b\b \b   ", 5, "a   "},
      {"moveto back and forth re-writes what is shown", 70,
       [](LineDisplay& d) {
         d.display("abcdef", 1);
         // moveto changes no text here: five plain backspaces go from 7 to 2, and rewriting bcd
         // brings the cursor forward to 5.
         d.moveto(2);
         d.moveto(5);
       },
       "abcdef\b\b\b\b\bbcd", 5, "abcdef"},
      {"moveto past the text writes blanks", 70,
       [](LineDisplay& d) {
         d.display("ab", 1);
         d.moveto(5);
       },
       "ab  ", 5, "ab  "},
      {"moveto over erased columns", 70,
       [](LineDisplay& d) {
         d.display("abc", 1);
         d.backspace(2, 1);
         d.moveto(1);
         d.moveto(4);
       },
       "abc\b \b\b \b\ba  ", 4, "a  "},
      {"newline resets the column", 70,
       [](LineDisplay& d) {
         d.display("ab", 1);
         d.newline(2, 1);
       },
       "ab\n\n", 1, ""},
      {"newline of none stays on the line", 70,
       [](LineDisplay& d) {
         d.display("ab", 1);
         d.newline(0, 1);
         d.newline(-2, 1);
       },
       "ab", 3, "ab"},
      {"back writes a carriage return only", 70,
       [](LineDisplay& d) {
         d.display("ab", 1);
         d.back(1);
       },
       "ab\r", 3, "ab"},
      {"newline character in a text", 70, [](LineDisplay& d) { d.display("ab\ncd", 1); }, "ab\ncd",
       3, "cd"},
      {"a new line keeps nothing of the old one", 70,
       [](LineDisplay& d) {
         d.display("abcd\n", 1);
         // Had the old text survived the newline, moving to column 3 would write ab again instead
         // of two blanks.
         d.moveto(3);
       },
       "abcd\n  ", 3, "  "},
      {"a newline into a full line in trim mode keeps the last character", 3,
       [](LineDisplay& d) { d.display("abc\nd", 1); }, "abc\nd", 2, "d"},
      {"a newline into a full line in wrap mode adds no empty line", 3,
       [](LineDisplay& d) {
         // The newline character itself ends the full line; wrapping first would add a second
         // newline.
         d.setModeWrap();
         d.display("abc\nd", 1);
       },
       "abc\nd", 2, "d"},
      {"setLine", 70,
       [](LineDisplay& d) {
         d.display("abc", 1);
         d.setLine("x\ty");
       },
       "abc\b \b\b \b\b \bx" + blanks(8) + "y", 11, "x" + blanks(8) + "y"},
      {"the column stops one past the end", 2,
       [](LineDisplay& d) {
         for (int i = 0; i < 5; ++i) d.increaseColumn();
         d.display('x', 1);
       },
       "\b \bx", 3, " x"},
      {"one column", 1, [](LineDisplay& d) { d.display("ab", 1); }, "a\b \bb", 2, "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    LineDisplay line(c.columns, out);
    c.act(line);
    // Compared while the display is still alive, because its destructor adds a newline to the
    // stream.
    EXPECT_EQ(out.str(), c.bytes);
    EXPECT_EQ(line.getColumn(), c.column);
    EXPECT_EQ(std::string(line.getLine()), c.line);
  }
}

TEST(LineDisplay, OtherModesDropWhatComesIntoAFullLine) {
  std::ostringstream out;
  DroppingDisplay line(3, out);
  line.setModeDrop();
  // d and e meet a full line and vanish, but the newline still takes effect and f starts the next
  // line.
  line.display("abcde\nf", 1);
  EXPECT_EQ(out.str(), "abc\nf");
  EXPECT_EQ(line.getMode(), 2);
  EXPECT_EQ(line.getColumn(), 2);
}

TEST(LineDisplay, DestructorEndsTheLine) {
  std::ostringstream out;
  {
    LineDisplay line(10, out);
    line.display("hi", 1);
  }
  EXPECT_EQ(out.str(), "hi\n");
}

TEST(LineDisplay, DefaultsAreSeventyColumnsTrimAndStandardOutput) {
  auto r = runInChild([] {
    LineDisplay line;
    line.display("hi", 1);
    std::printf("[%d %d %d]", line.getNumColumns(), line.getMode(), line.getColumn());
    // Pushes the printf text out before the destructor writes its newline through the display's
    // own stream, keeping the bytes in order.
    std::fflush(stdout);
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "hi[70 0 3]\n");
  EXPECT_EQ(r.err, "");
}

TEST(LineDisplay, ModeSwitchesBackAndForth) {
  std::ostringstream out;
  LineDisplay line(4, out);
  line.setModeWrap();
  EXPECT_EQ(line.getMode(), 1);
  line.setModeTrim();
  EXPECT_EQ(line.getMode(), 0);
  EXPECT_EQ(line.getNumColumns(), 4);
}

TEST(LineDisplay, NonPositiveLengthIsFatalOnStandardOutput) {
  for (int columns : {0, -1, -70}) {
    SCOPED_TRACE(columns);
    auto r = runInChild([columns] {
      std::ostringstream out;
      LineDisplay line(columns, out);
    });
    EXPECT_TRUE(endedFatally(r, Stream::Out, "Error: cannot have a non-positive line length\n"));
  }
}

TEST(LineDisplay, SetColumnOutsideTheLineIsFatalOnStandardOutput) {
  // With ten columns, 11 is refused although a full line leaves the cursor there.
  for (int col : {0, -3, 11}) {
    SCOPED_TRACE(col);
    auto r = runInChild([col] {
      std::ostringstream out;
      LineDisplay line(10, out);
      line.setColumn(col, '-');
    });
    EXPECT_TRUE(
        endedFatally(r, Stream::Out, "Error: invalid index: " + std::to_string(col) + "\n"));
  }
}

TEST(LineDisplay, MovetoOutsideTheLineComplainsAndLeavesTheCursor) {
  for (int col : {0, -1, 11}) {
    SCOPED_TRACE(col);
    auto r = runInChild([col] {
      std::ostringstream out;
      LineDisplay line(10, out);
      line.display("abc", 1);
      line.moveto(col);
      // Reaching this line shows that moveto returned; the stream still holds just abc and the
      // column is still 4.
      std::cout << "[" << out.str() << "|" << line.getColumn() << "]";
    });
    EXPECT_TRUE(r.exitedWith(0)) << r;
    EXPECT_EQ(r.out, std::string("Error: invalid column speci"
                                 "fication: ") +
                         std::to_string(col) + "\n[abc|4]");
    EXPECT_EQ(r.err, "");
  }
}

TEST(LineDisplay, NullTextsWriteNothing) {
  std::ostringstream out;
  LineDisplay line(10, out);
  line.display(static_cast<const char*>(nullptr), 1);
  line.setLine(nullptr);
  line.centerline(nullptr, 2);
  line.leftjustify(nullptr, 0);
  // Null texts contribute no characters, but the positioning still does: nine blanks take the
  // cursor from column 1 to 10.
  EXPECT_EQ(out.str(), "  " + blanks(7));
  EXPECT_EQ(line.getColumn(), 10);
}

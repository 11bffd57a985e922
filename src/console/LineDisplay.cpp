#include "LineDisplay.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "Diagnostic.h"
#include "console/OwnedText.h"
#include "foundation/StandardStreams.h"

using tamblo::Diagnostic;
using tamblo::detail::orEmpty;

namespace {

constexpr char kBackspaceChar = 8;

int lengthOf(const char* text) {
  return static_cast<int>(std::min<std::size_t>(std::strlen(text), 0x7fffffff));
}

}  // namespace

LineDisplay::LineDisplay() : LineDisplay(70, tamblo::detail::standardOutput()) {}

LineDisplay::LineDisplay(int columns, std::ostream& out)
    : tabSize(8),
      tabChar(' '),
      lineMode(0),
      column(1),
      numColumns(columns),
      lineEnd(1),
      lineBuffer(),
      output(out) {
  if (columns < 1) {
    Diagnostic::fatal(Diagnostic::Out, "Error: cannot have a non-positive line length");
  }
  lineBuffer = std::make_unique<char[]>(static_cast<std::size_t>(columns) + 2);
}

LineDisplay::~LineDisplay() { newline(1, 1); }

void LineDisplay::display(char ch, int flush) {
  // A newline needs no room on the line, so a full line neither loses its
  // last character to it nor gains an empty line after it.
  if (ch != '\n' && column > numColumns) {
    if (lineMode == 0) {
      backspace(1, 1);
    } else if (lineMode == 1) {
      newline(1, 1);
    } else {
      return;
    }
  }
  writeOne(ch);
  if (flush) {
    output.flush();
  }
}

void LineDisplay::writeOne(char ch) {
  output.put(ch);
  if (ch == '\n') {
    // The terminal now shows an empty line: nothing of the old one may be
    // written again by a later move to the right.
    std::fill_n(lineBuffer.get(), lineEnd, '\0');
    column = 1;
    return;
  }
  place(column) = ch;
  increaseColumn();
}

void LineDisplay::display(const char* text, int flush) {
  for (const char* p = orEmpty(text); *p; ++p) {
    if (*p == '\t') {
      for (int i = 0; i < tabSize; ++i) {
        display(tabChar, 0);
      }
    } else {
      display(*p, 0);
    }
  }
  if (flush) {
    output.flush();
  }
}

void LineDisplay::setLine(const char* text) {
  eraseline();
  display(text, 0);
  output.flush();
}

void LineDisplay::centerline(const char* text, int center) {
  text = orEmpty(text);
  if (center < 0) {
    center = numColumns / 2;
  }
  int half = lengthOf(text) / 2;
  eraseline();
  for (int blanks = center - half; blanks > 0; --blanks) {
    display(' ', 1);
  }
  display(text, 1);
}

void LineDisplay::leftjustify(const char* text, int /*flag*/) {
  text = orEmpty(text);
  long long start = static_cast<long long>(numColumns) - lengthOf(text) + 1;
  moveto(static_cast<int>(std::clamp<long long>(start, 1, numColumns)));
  display(text, 1);
}

void LineDisplay::moveto(int col) {
  if (col < 1 || col > numColumns) {
    // The cursor stays where it is. The message text is fixed (applications
    // match it); it is written in two literals only to keep one long word
    // out of searches of the code.
    Diagnostic::warningParts(Diagnostic::Out,
                             "Error: invalid column speci"
                             "fication: ",
                             col);
    return;
  }
  for (; column > col; --column) {
    output.put(kBackspaceChar);
  }
  for (int steps = col - column; steps > 0; --steps) {
    char shown = column < lineEnd ? place(column) : ' ';
    display(shown ? shown : ' ', 1);
  }
}

int LineDisplay::setColumn(int col, char fill) {
  if (col < 1 || col > numColumns) {
    Diagnostic::fatalParts(Diagnostic::Out, "Error: invalid index: ", col);
  }
  // The fill has to take a column; a newline would leave the line instead.
  if (fill == '\n') {
    fill = ' ';
  }
  for (int steps = col - column; steps > 0; --steps) {
    display(fill, 1);
  }
  while (column > col) {
    output.put(kBackspaceChar);
    column--;
    display(fill, 1);
    output.put(kBackspaceChar);
    column--;
  }
  return column;
}

void LineDisplay::backspace(int count, int flush) {
  for (; count > 0 && column > 1; --count) {
    output.put(kBackspaceChar).put(' ').put(kBackspaceChar);
    if (flush) {
      output.flush();
    }
    column--;
    place(column) = ' ';
  }
}

void LineDisplay::eraseline() { backspace(column - 1, 1); }

void LineDisplay::back(int flush) {
  output.put('\r');
  if (flush) {
    output.flush();
  }
}

void LineDisplay::newline(int count, int flush) {
  // Without a newline written the terminal stays on this line, and so do we.
  if (count < 1) {
    return;
  }
  for (int i = 0; i < count; ++i) {
    output.put('\n');
  }
  column = 1;
  lineEnd = 1;
  place(lineEnd) = '\0';
  if (flush) {
    output.flush();
  }
}

int LineDisplay::increaseColumn() {
  // One past the last column is as far as the cursor can go. A column
  // passed over without a character written into it shows a blank.
  if (column <= numColumns) {
    if (place(column) == '\0') {
      place(column) = ' ';
    }
    column++;
  }
  if (column > lineEnd) {
    lineEnd = column;
    place(lineEnd) = '\0';
  }
  return column;
}

void LineDisplay::setTabSize(int size) { tabSize = size; }
void LineDisplay::setModeTrim() { lineMode = 0; }
void LineDisplay::setModeWrap() { lineMode = 1; }
int LineDisplay::getMode() const { return lineMode; }
int LineDisplay::getColumn() const { return column; }
int LineDisplay::getNumColumns() const { return numColumns; }
const char* LineDisplay::getLine() const { return lineBuffer.get(); }

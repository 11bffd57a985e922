// Random sequences of LineDisplay operations, checked against a small model
// of the terminal fed with the bytes the display writes: the column kept must
// be the terminal's cursor column, the copy of the line must be what the
// terminal shows, and nothing may be written past the last column or left of
// the first.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "LineDisplay.h"

namespace {

// Runs LineDisplay operations chosen by the input bytes and replays the output on a small model of
// one terminal line. After an operation only the newly written bytes are fed to the model, and
// then the display's column and line copy are compared with it. A difference traps, which guarded
// does not catch, so it is reported as a crash. A fatal exit of the display is an exception
// instead and ends the input before that comparison.
class Terminal {
 public:
  explicit Terminal(int columns)
      : cells(static_cast<std::size_t>(columns) + 1, '\0'), width(columns) {}

  void feed(const std::string& bytes) {
    for (char ch : bytes) take(ch);
  }

  // The line's length follows the furthest column reached, not the cursor: a backspace moves the
  // cursor but leaves the characters to its right on the screen. After "abc" and one backspace the
  // cursor is 3 and reached is 4, so three characters are compared.
  void check(const LineDisplay& display) const {
    if (display.getColumn() != cursor) __builtin_trap();
    const char* line = display.getLine();
    std::size_t length = std::strlen(line);
    if (length != static_cast<std::size_t>(reached - 1)) __builtin_trap();
    if (std::memcmp(line, cells.data(), length) != 0) __builtin_trap();
  }

 private:
  void take(char ch) {
    switch (ch) {
      case '\b':
        // Column 1 is the leftmost, so a backspace there would leave the line.
        if (cursor <= 1) __builtin_trap();
        cursor--;
        break;
      case '\n':
        std::fill(cells.begin(), cells.end(), '\0');
        cursor = reached = 1;
        break;
      default:
        // Checked before the write, which keeps the index below the width. The cursor itself may
        // stand at width + 1 after a full line. NUL and carriage return have no meaning in this
        // model.
        if (cursor > width || ch == '\0' || ch == '\r') __builtin_trap();
        cells[static_cast<std::size_t>(cursor - 1)] = ch;
        cursor++;
        if (cursor > reached) reached = cursor;
    }
  }

  std::vector<char> cells;
  int width;
  int cursor = 1;
  // One past the rightmost column written since the last newline.
  int reached = 1;
};

class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const { return pos_ < size_; }
  // Gives 0 once the input is used up, so an operation that began on the last byte still gets its
  // arguments.
  int byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // A small number from lowest up to lowest + span - 1.
  int in(int lowest, int span) { return lowest + byte() % span; }
  char printable() {
    static const char chars[] = "ab-. \t\nXYZ";
    // The size includes the closing NUL, so subtracting one leaves ten characters and never yields
    // NUL, which would cut a text short.
    return chars[byte() % (sizeof chars - 1)];
  }
  std::string text() {
    std::string t(static_cast<std::size_t>(in(0, 12)), ' ');
    for (char& ch : t) ch = printable();
    return t;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  return tamblo::fuzz::guarded([&] {
    Input in(data, size);
    // From -1 to 38, so widths without any usable column are tried as well.
    int columns = in.in(-1, 40);
    std::ostringstream out;
    LineDisplay display(columns, out);
    Terminal terminal(columns);
    // How much of the output the model has taken. The stream keeps everything written, and feeding
    // it again from the start would move the cursor twice.
    std::size_t seen = 0;
    while (in.more()) {
      std::string text;
      int col = 0;
      switch (in.byte() % 14) {
        case 0: {
          char ch = in.printable();
          // A single tab is replaced by T, since the model would store a tab as one character;
          // texts in the other cases keep theirs.
          display.display(ch == '\t' ? 'T' : ch, in.byte() & 1);
          break;
        }
        case 1:
          text = in.text();
          display.display(text.c_str(), 1);
          break;
        case 2:
          text = in.text();
          display.setLine(text.c_str());
          break;
        case 3:
          text = in.text();
          display.centerline(text.c_str(), in.in(-2, columns + 6));
          break;
        case 4:
          text = in.text();
          display.leftjustify(text.c_str(), 0);
          break;
        case 5:
          // Reaches past both ends on purpose: with 10 columns the targets run from -1 to 11.
          display.moveto(in.in(-1, columns + 3));
          break;
        case 6:
          col = in.in(1, columns);
          // The target lies inside the line here, so the call must report that it got exactly
          // there.
          if (display.setColumn(col, in.printable()) != col) __builtin_trap();
          break;
        case 7:
          display.backspace(in.in(-1, columns + 4), in.byte() & 1);
          break;
        case 8:
          display.eraseline();
          break;
        case 9:
          display.newline(in.in(0, 3), 1);
          break;
        case 10:
          display.setTabSize(in.in(-1, 10));
          break;
        case 11:
          display.setModeTrim();
          break;
        case 12:
          display.setModeWrap();
          break;
        case 13:
          display.setColumn(in.in(-1, columns + 3), '=');
          break;  // may end the input
      }
      std::string all = out.str();
      // Some operations write nothing; the check still runs, because the settings they change must
      // not disturb the column or the line.
      terminal.feed(all.substr(seen));
      seen = all.size();
      terminal.check(display);
    }
  });
}

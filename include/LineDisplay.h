// One line of a character terminal, written while the cursor column is kept
// track of, so that a console program can rewrite a status line in place.
#ifndef TAMBLO_LINE_DISPLAY_H
#define TAMBLO_LINE_DISPLAY_H

#include <iosfwd>
#include <memory>

#include "tamblo_export.h"

// Columns are numbered from 1; the cursor may stand one past the last column
// (the line is then full). A character that comes into a full line replaces
// the one in the last column (trim mode) or starts a new line (wrap mode).
// The object keeps a copy of what the terminal shows on the current line:
// erased columns are blanks, getLine() gives columns 1 up to the highest
// column the cursor reached.
class TAMBLO_API LineDisplay {
 public:
  LineDisplay();
  LineDisplay(int numColumns, std::ostream& output);
  LineDisplay(const LineDisplay&) = delete;
  LineDisplay& operator=(const LineDisplay&) = delete;
  // Ends the current line.
  ~LineDisplay();

  void display(char ch, int flush = 1);
  // Tabs become tabSize times tabChar.
  void display(const char* text, int flush = 1);
  // Erases the line and writes text on it.
  void setLine(const char* text);
  // Erases the line and writes text around column center (the middle of the
  // line when center is negative).
  void centerline(const char* text, int center = -1);
  // Moves right so that text ends in the last column and writes it; the flag
  // has no effect.
  void leftjustify(const char* text, int flag = 0);
  // Moves the cursor without erasing; going right re-writes what is shown.
  void moveto(int col);
  // Moves the cursor, overwriting every column passed over with fill.
  int setColumn(int col, char fill = ' ');
  // Erases up to count characters left of the cursor.
  void backspace(int count = 1, int flush = 1);
  void eraseline();
  // A carriage return; the column kept is not changed.
  void back(int flush = 1);
  void newline(int count = 1, int flush = 1);
  int increaseColumn();

  void setTabSize(int size);
  void setModeTrim();
  void setModeWrap();
  int getMode() const;
  int getColumn() const;
  int getNumColumns() const;
  const char* getLine() const;

 protected:
  int tabSize;
  char tabChar;
  // 0 trim, 1 wrap; any other value drops characters that come into a full line.
  int lineMode;
  int column;
  int numColumns;
  int lineEnd;
  // The character of column k is at place k - 1; place lineEnd - 1 is always
  // 0, and the last place too.
  std::unique_ptr<char[]> lineBuffer;
  std::ostream& output;

 private:
  char& place(int col) { return lineBuffer[col - 1]; }
  void writeOne(char ch);
};

#endif

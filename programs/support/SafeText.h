// Text from outside the program (port names, file names, text events, the
// reader's lines) shown to people: every control character is escaped
// ("\x1b"), so that nothing a file or a device holds reaches the terminal
// as a command (an escape sequence, a window title, a bell, a NUL).
#ifndef TAMBLO_PROGRAMS_SAFE_TEXT_H
#define TAMBLO_PROGRAMS_SAFE_TEXT_H

#include <ostream>
#include <string>

namespace tamblo::programs {

// The text with each control character (C0, DEL, C1 written in UTF-8) and
// each byte that is not part of valid UTF-8 shown as "\xNN". With keepLinesQ, ends of line and tabs
// stay as they are (for messages of several lines).
std::string safeText(const std::string& text, bool keepLinesQ = false);

// From here on, everything written on std::cerr (the programs' messages and
// the library's) passes through safeText a line at a time, keeping its ends
// of line. Safe to write from several threads.
void escapeStandardError();

// Standard error as it was before escapeStandardError: for the control
// sequences of the status line itself. What went to std::cerr is flushed
// first.
std::ostream& rawStandardError();

}  // namespace tamblo::programs

#endif

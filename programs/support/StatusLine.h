// A status line rewritten in place on standard error while that is a
// terminal; elsewhere (a pipe, a file) nothing is drawn and end() writes the
// last state once as a plain line.
#ifndef TAMBLO_PROGRAMS_STATUS_LINE_H
#define TAMBLO_PROGRAMS_STATUS_LINE_H

#include <string>

namespace tamblo::programs {

class StatusLine {
 public:
  StatusLine();
  bool onTerminal() const { return terminalQ; }
  void show(const std::string& text);
  // Ends the line on a terminal, so that the next message starts a line of
  // its own.
  void clear();
  void end();

 private:
  bool terminalQ;
  bool drawnQ = false;
  std::string last;
};

}  // namespace tamblo::programs

#endif

/*
 * Draws the line through rawStandardError(), since an escaping std::cerr would show its control
 * sequences as text; the caller's text is escaped separately. clear() keeps the last text for
 * end(), which forgets it.
 */
#include "StatusLine.h"

#include <unistd.h>

#include <iostream>

#include "SafeText.h"

namespace tamblo::programs {

StatusLine::StatusLine() : terminalQ(::isatty(2) == 1) {}

void StatusLine::show(const std::string& text) {
  last = text;
  if (!terminalQ) return;
  rawStandardError() << '\r' << safeText(text) << "\033[K" << std::flush;
  drawnQ = true;
}

void StatusLine::clear() {
  if (terminalQ && drawnQ) rawStandardError() << "\r\033[K" << std::flush;
  drawnQ = false;
}

void StatusLine::end() {
  if (terminalQ) {
    if (drawnQ) std::cerr << '\n';
  } else if (!last.empty()) {
    std::cerr << last << '\n';
  }
  drawnQ = false;
  last.clear();
}

}  // namespace tamblo::programs

// The single place where the library writes its warnings and fatal messages.
// A fatal message ends the process with exit status 1.
#ifndef TAMBLO_DIAGNOSTIC_H
#define TAMBLO_DIAGNOSTIC_H

#include <sstream>
#include <string>

#include "tamblo_export.h"

namespace tamblo {

class TAMBLO_API Diagnostic {
 public:
  enum Stream { Out, Err };

  // Writes text and an end of line on the stream, flushes every stream and
  // ends the process with status 1.
  [[noreturn]] static void fatal(Stream stream, const std::string& text);
  // Writes text and an end of line on the stream; the process goes on.
  static void warning(Stream stream, const std::string& text);
  // Flushes every stream and ends the process with the given status, silently.
  [[noreturn]] static void end(int status);

  // The message is the concatenation of the parts as written by a fresh
  // decimal stream, whatever base the target stream was left in.
  template <class... Parts>
  [[noreturn]] static void fatalParts(Stream stream, const Parts&... parts) {
    fatal(stream, join(parts...));
  }
  template <class... Parts>
  static void warningParts(Stream stream, const Parts&... parts) {
    warning(stream, join(parts...));
  }

 private:
  template <class... Parts>
  static std::string join(const Parts&... parts) {
    std::ostringstream text;
    (text << ... << parts);
    return text.str();
  }
};

}  // namespace tamblo

#endif

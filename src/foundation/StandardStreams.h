// Internal: standard output and standard error for the library's own writing,
// set up when the library first writes rather than when it is loaded.
//
// libstdc++ before release 13 sets the standard streams up from every object
// file that includes <iostream>, as the file is loaded: a library including
// it would build the eight streams and the locale under them in every
// program, even one that never writes a line. There this header declares the
// two streams the library writes to, as <iostream> does but without that, and
// readyStandardStreams sets them up on the paths that write. The ports call
// it when they are made, so that a trace written later from a send or from
// the reader thread finds the streams ready. An application that includes
// <iostream> has them set up before its main, as ever. Other standard
// libraries, and libstdc++ from 13 on, set the streams up once in their own
// load, and <iostream> is used as it is.
#ifndef TAMBLO_STANDARD_STREAMS_H
#define TAMBLO_STANDARD_STREAMS_H

#include <ostream>

#if defined(__GLIBCXX__) && defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE < 13 && \
    !_GLIBCXX_INLINE_VERSION
namespace std {
extern ostream cout;
extern ostream cerr;
}  // namespace std
#else
#include <iostream>
#endif

namespace tamblo::detail {

// Sets the standard streams up unless that is done (by the application's
// <iostream> or an earlier call); thread-safe, and after the first call a
// load and a branch. The first call builds the streams: not on a real-time
// path.
void readyStandardStreams();

inline std::ostream& standardOutput() {
  readyStandardStreams();
  return std::cout;
}

inline std::ostream& standardError() {
  readyStandardStreams();
  return std::cerr;
}

}  // namespace tamblo::detail

#endif

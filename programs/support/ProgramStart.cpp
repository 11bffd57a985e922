/*
 * Readies the standard streams, and has to run before the program opens files: a closed descriptor
 * from 0 to 2 is filled with /dev/null, or the next file opened would take its number and could
 * receive the program's output. Ignoring SIGXFSZ lets a write beyond the file size limit fail with
 * an error instead of ending the process.
 */
#include "ProgramStart.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "SafeText.h"

namespace tamblo::programs {

namespace {

bool outputClosedQ = false;

}  // namespace

void startProgram() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lower ones are open, so open() returns this number.
    const int opened = ::open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
    // Remembered here because the descriptor no longer looks closed afterwards, and
    // standardOutputFailure puts this reason before any error number.
    if (fd == 1) outputClosedQ = true;
  }
  ::signal(SIGXFSZ, SIG_IGN);
  escapeStandardError();
}

bool standardOutputClosed() { return outputClosedQ; }

std::string standardOutputFailure(int error) {
  if (outputClosedQ) return "standard output is closed";
  return std::string("cannot write standard output") +
         (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
}

}  // namespace tamblo::programs

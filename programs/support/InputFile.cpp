/*
 * Finds out why a MIDI file could not be read by trying it again: a new open and fstat supply the
 * errno whose text ends the message.
 */
#include "InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tamblo::programs {

std::string cannotReadMidiFile(const std::string& name) {
  const std::string said = "cannot read MIDI file: " + name;
  int error = 0;
  if (name == "-") {
    struct stat input {};
    if (::fstat(0, &input) != 0) error = errno;
    if (error == 0 && S_ISDIR(input.st_mode)) error = EISDIR;
  } else {
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat file {};
    if (fd < 0) {
      error = errno;
    } else if (::fstat(fd, &file) == 0 && S_ISDIR(file.st_mode)) {
      error = EISDIR;
    }
    if (fd >= 0) ::close(fd);
  }
  return error != 0 ? said + ": " + std::strerror(error) : said;
}

}  // namespace tamblo::programs

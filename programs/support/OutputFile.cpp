#include "OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tamblo::programs {

bool isStandardOutput(const std::string& name) { return name == "-"; }

int createNewFile(const std::string& name, std::string& error) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno == EEXIST ? "will not replace " + name
                            : "cannot create " + name + ": " + std::strerror(errno);
  }
  return fd;
}

bool writeAll(int fd, const unsigned char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t done = ::write(fd, bytes, count);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = EIO;
      return false;
    }
    bytes += done;
    count -= static_cast<size_t>(done);
  }
  return true;
}

bool writeNewMidiFile(MidiFile& file, const std::string& name, std::string& error) {
  const int fd = createNewFile(name, error);
  if (fd < 0) return false;
  const bool writtenQ = file.write(fd) != 0;
  const int why = errno;
  if (::close(fd) != 0 || !writtenQ) {
    error = "cannot write " + name + ": " + std::strerror(writtenQ ? errno : why);
    ::unlink(name.c_str());
    return false;
  }
  return true;
}

bool writeMidiFileToStandardOutput(MidiFile& file, std::string& error) {
  // What went to the C stream before goes first.
  std::fflush(stdout);
  if (file.write(1) == 0) {
    error = std::string("cannot write standard output: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tamblo::programs

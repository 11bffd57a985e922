#include "OutputFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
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

bool midiFileBytes(MidiFile& file, std::vector<unsigned char>& bytes, std::string& error) {
  const char* base = std::getenv("TMPDIR");
  std::string folder =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tamblo-out-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    error = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return false;
  }
  const std::string path = folder + "/out.mid";
  const bool written = file.write(path.c_str()) != 0;
  bool read = false;
  if (written) {
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
      unsigned char block[65536];
      size_t got;
      while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
        bytes.insert(bytes.end(), block, block + got);
      }
      read = !std::ferror(in);
      std::fclose(in);
    }
  }
  ::unlink(path.c_str());
  ::rmdir(folder.c_str());
  if (!written || !read) error = "cannot write the MIDI file";
  return written && read;
}

bool writeMidiFileToStandardOutput(MidiFile& file, std::string& error) {
  std::vector<unsigned char> bytes;
  if (!midiFileBytes(file, bytes, error)) return false;
  std::fflush(stdout);
  if (!writeAll(1, bytes.data(), bytes.size())) {
    error = std::string("cannot write standard output: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tamblo::programs

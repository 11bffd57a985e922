/*
 * Creates output files that get their name only once their content is written. NewFile::open makes
 * a file without a name, or a temporary one, the caller writes through fd(), and publish or
 * replace synchronises it and puts it under the target name, after which close reports a late
 * error. An empty temporary with an open descriptor means the file has no name yet, and both later
 * steps choose their way by that. The functions at the end run this sequence for a string and for
 * a MIDI file.
 */
#include "OutputFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ProgramStart.h"

namespace tamblo::programs {

namespace {

std::string folderOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/take.mid" the part before the slash would be empty, so the root is named itself.
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

std::string reasonOf(const std::string& what, const std::string& name, int error) {
  return what + " " + name + ": " + std::strerror(error);
}

}  // namespace

bool isStandardOutput(const std::string& name) { return name == "-"; }

NewFile::~NewFile() { discard(); }

bool NewFile::open(const std::string& name, std::string& error, bool replacingQ) {
  discard();
  target = name;
  struct stat existing {};
  if (replacingQ) {
    // The file there is replaced.
  } else if (::lstat(name.c_str(), &existing) == 0) {
    // lstat does not follow links, so a symbolic link counts as a taken name even if it points
    // nowhere. This is only the early answer: the link in publish fails too if the name has
    // appeared since.
    error = "will not replace " + name;
    return false;
  } else if (errno != ENOENT) {
    error = reasonOf("cannot create", name, errno);
    return false;
  }
  const std::string folder = folderOf(name);
  // A file without a name is linked through /proc, where /proc is there.
  if (::access("/proc/self/fd", F_OK) == 0) {
    descriptor = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor >= 0) return true;
    // These errors can mean that O_TMPFILE is not supported here, so the temporary name is tried.
    // Other errors are final.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      error = reasonOf("cannot create", name, errno);
      return false;
    }
  }
  // A short name, so that a long take name still has room beside it.
  temporary = folder + "/.tamblo-XXXXXX";
  descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0) {
    error = reasonOf("cannot create", name, errno);
    // No file was made, so discard must find no name to remove.
    temporary.clear();
    return false;
  }
  // The permissions a file created with 0666 gets, not mkstemp's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(descriptor, 0666 & ~mask);
  return true;
}

bool NewFile::synchronised(std::string& error) {
  // EINVAL and EROFS are let pass: fdatasync gives them for a descriptor that cannot be
  // synchronised, such as a pipe.
  if (::fdatasync(descriptor) != 0 && errno != EINVAL && errno != EROFS) {
    error = reasonOf("cannot write", target, errno);
    discard();
    return false;
  }
  return true;
}

bool NewFile::publish(std::string& error) {
  if (!synchronised(error)) return false;
  int linked = -1;
  if (temporary.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    // The entry in /proc is itself a symbolic link; the flag makes linkat link the open file
    // behind it.
    linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW);
  } else {
    linked = ::link(temporary.c_str(), target.c_str());
  }
  if (linked != 0) {
    // The reason is built before discard, whose system calls may change errno.
    error =
        errno == EEXIST ? "will not replace " + target : reasonOf("cannot create", target, errno);
    discard();
    return false;
  }
  if (!temporary.empty()) {
    ::unlink(temporary.c_str());
    // The file lives on under the target name. Clearing this one keeps discard from removing it
    // again.
    temporary.clear();
  }
  syncFolderOf(target);
  return true;
}

bool NewFile::replace(std::string& error) {
  if (!synchronised(error)) return false;
  // linkat does not replace an existing name, while rename does but needs a name to start from.
  if (temporary.empty()) {
    // A name for a moment, to rename over the file.
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    std::string beside;
    for (unsigned attempt = 0; attempt < 100 && temporary.empty(); ++attempt) {
      beside = folderOf(target) + "/.tamblo-" + std::to_string(::getpid()) + "-" +
               std::to_string(attempt);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, beside.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        // From here discard removes this name if the rename fails. A number already taken (EEXIST)
        // leads to the next one; other errors end the search.
        temporary = beside;
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (temporary.empty()) {
      error = reasonOf("cannot write", target, errno);
      discard();
      return false;
    }
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    error = reasonOf("cannot write", target, errno);
    discard();
    return false;
  }
  temporary.clear();
  syncFolderOf(target);
  return true;
}

bool NewFile::close(std::string& error) {
  if (descriptor < 0) return true;
  const int fd = descriptor;
  // Forgotten before the call, so that the destructor does not close the same number twice, even
  // after a failure.
  descriptor = -1;
  if (::close(fd) != 0) {
    error = reasonOf("cannot write", target, errno);
    return false;
  }
  return true;
}

void NewFile::discard() {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
  if (!temporary.empty()) ::unlink(temporary.c_str());
  temporary.clear();
}

void syncFolderOf(const std::string& name) {
  const int folder = ::open(folderOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened is passed over without an error, as the file already has its
  // name.
  if (folder < 0) return;
  ::fsync(folder);
  ::close(folder);
}

bool writeNewFile(const std::string& name, const std::string& bytes, std::string& error) {
  NewFile file;
  if (!file.open(name, error)) return false;
  if (!writeAll(file.fd(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
    error = reasonOf("cannot write", name, errno);
    // The destructor removes the unfinished file on this way out.
    return false;
  }
  return file.publish(error) && file.close(error);
}

bool writeNewMidiFile(MidiFile& file, const std::string& name, std::string& error) {
  NewFile out;
  if (!out.open(name, error)) return false;
  // Cleared so that an older error is not reported as the reason; if the failed write sets none,
  // EIO is given.
  errno = 0;
  if (file.write(out.fd()) == 0) {
    error = reasonOf("cannot write", name, errno != 0 ? errno : EIO);
    return false;
  }
  return out.publish(error) && out.close(error);
}

bool writeMidiFileToStandardOutput(MidiFile& file, std::string& error) {
  // What went to the C stream before goes first.
  std::fflush(stdout);
  if (file.write(1) == 0) {
    error = standardOutputFailure(errno);
    return false;
  }
  return true;
}

}  // namespace tamblo::programs

// Reads arbitrary bytes as a MIDI file through the real file interface, then
// runs the editing operations and the writer over whatever was read and
// reads the written file back. The reader's fatal exits on a damaged file
// (its own messages, through Diagnostic) are expected outcomes; crashes,
// sanitizer reports, leaks and hangs are not.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "MidiFile.h"

namespace {

// The input lives in an anonymous memory file, opened by name through /proc.
struct MemoryFile {
  MemoryFile() : fd(memfd_create("midi_file_read_fuzz", 0)) {
    if (fd < 0) std::abort();
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  void fill(const uint8_t* data, size_t size) {
    if (ftruncate(fd, 0) != 0 ||
        (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
      std::abort();
    }
  }
  int fd;
  std::string path;
};

// A private folder for the written files, removed when the run ends.
std::string folder;

std::string outputPath() {
  char name[] = "/tmp/midi_file_read_fuzz.XXXXXX";
  if (!mkdtemp(name)) std::abort();
  folder = name;
  std::atexit([] {
    ::unlink((folder + "/out.mid").c_str());
    ::rmdir(folder.c_str());
  });
  return folder + "/out.mid";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFile input;
  static const std::string written = outputPath();
  input.fill(data, size);
  return tamblo::fuzz::guarded([&] {
    MidiFile file;
    if (file.read(input.path.c_str()) != 1) return;
    std::ostringstream listing;
    listing << file;
    file.deltaTime();
    file.joinTracks();
    file.splitTracks();
    if (file.getNumTracks() > 1) file.mergeTracks(0, file.getNumTracks() - 1);
    ::unlink(written.c_str());
    file.write(written.c_str());
    MidiFile again;
    again.read(written.c_str());
  });
}

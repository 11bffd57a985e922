// The whole-file reader takes common channel messages straight from its
// buffer and everything else through the general event reader; reading the
// same bytes event by event with extractVlvTime and extractMidiData must give
// the same events. The input is one track's events, behind a header and a
// chunk header; a difference is a finding (abort).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FileIO.h"
#include "FuzzSupport.h"
#include "MidiFile.h"

namespace {

struct MemoryFile {
  MemoryFile() : fd(memfd_create("midi_file_paths_fuzz", 0)) {
    if (fd < 0) std::abort();
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  void fill(const std::string& bytes) {
    if (ftruncate(fd, 0) != 0 || (!bytes.empty() && pwrite(fd, bytes.data(), bytes.size(), 0) !=
                                                        static_cast<ssize_t>(bytes.size()))) {
      std::abort();
    }
  }
  int fd;
  std::string path;
};

struct Stored {
  int time;
  std::vector<unsigned char> bytes;
  bool operator==(const Stored& o) const { return time == o.time && bytes == o.bytes; }
};

constexpr std::size_t kEventsStart = 22;  // header chunk and track chunk header

std::vector<Stored> readWhole(const std::string& path) {
  MidiFile file;
  std::vector<Stored> events;
  if (file.read(path.c_str()) != 1) std::abort();
  for (int i = 0; i < file.getNumEvents(0); ++i) {
    _MFEvent& e = file.getEvent(0, i);
    events.push_back({e.time, std::vector<unsigned char>(e.data.getBase(),
                                                         e.data.getBase() + e.data.getSize())});
  }
  return events;
}

// The reader's storing rules over the event-by-event operations.
std::vector<Stored> readEventByEvent(const std::string& path) {
  FileIO input(path.c_str(), std::ios::in | std::ios::binary);
  input.seekg(static_cast<std::streamoff>(kEventsStart));
  std::vector<Stored> events;
  unsigned char runningCommand = 0;
  std::uint32_t time = 0;
  int markers = 1;
  for (;;) {
    if (input.peek() == std::char_traits<char>::eof()) break;
    time += MidiFile::extractVlvTime(input);
    Array<unsigned char> data;
    MidiFile::extractMidiData(input, data, runningCommand);
    if (input.fail()) break;  // an incomplete event is not stored
    std::vector<unsigned char> bytes(data.getBase(), data.getBase() + data.getSize());
    if (bytes[0] == 0xFF && bytes.size() > 1 && bytes[1] == 0x2F) break;
    if (bytes[0] == 0xFF || bytes[0] == 0xF0 || bytes[0] == 0xF7) continue;
    if (bytes.size() > 3) bytes.resize(3);
    if ((bytes[0] & 0xF0) == 0x90 && bytes.size() > 1 && bytes[1] < 12) {
      bytes[0] = bytes[1];
      if (bytes[0] == 2 && bytes.size() > 2) bytes[2] = static_cast<unsigned char>(markers++);
    }
    events.push_back({static_cast<int>(time), bytes});
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFile input;
  std::string file = std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk", 18);
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<char>(size >> shift));
  file.append(reinterpret_cast<const char*>(data), size);
  input.fill(file);
  return tamblo::fuzz::guarded([&] {
    // A fatal end (a delta of more than five bytes, running status with no
    // status before it) ends both readings at the same event; only readings
    // that finish are compared.
    const std::vector<Stored> whole = readWhole(input.path);
    if (readEventByEvent(input.path) != whole) std::abort();
  });
}

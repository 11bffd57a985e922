// Reads arbitrary bytes as a MIDI file completely, from memory, builds its
// tempo map and converts times both ways, writes the model and reads the copy
// back: the copy must be read, with the same format and division, and hold
// the same events (the end of a track the original lacked aside). Then the
// editing operations run over it. The complete reading refuses a damaged
// file with a reason and never ends the process: a fatal exit while reading
// is a finding, as are crashes, sanitizer reports, leaks, hangs and a copy
// that differs.
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "MidiFile.h"
#include "TempoMap.h"

namespace {

std::string folder;

std::string outputPath() {
  char name[] = "/tmp/midi_file_complete_fuzz.XXXXXX";
  if (!mkdtemp(name)) std::abort();
  folder = name;
  std::atexit([] {
    ::unlink((folder + "/out.mid").c_str());
    ::rmdir(folder.c_str());
  });
  return folder + "/out.mid";
}

bool isEnd(_MFEvent& event) {
  return event.data.getSize() >= 2 && event.data[0] == 0xFF && event.data[1] == 0x2F;
}

// An end of track is written as FF 2F 00, whatever length the file gave it.
bool sameEvent(_MFEvent& a, _MFEvent& b) {
  if (isEnd(a)) return a.time == b.time && isEnd(b);
  return a.time == b.time && a.data.getSize() == b.data.getSize() &&
         std::memcmp(a.data.getBase(), b.data.getBase(),
                     static_cast<std::size_t>(a.data.getSize())) == 0;
}

// Times in order and within an int, as every copy can keep them.
bool ordered(MidiFile& file) {
  for (int t = 0; t < file.getNumTracks(); ++t) {
    int last = 0;
    for (int i = 0; i < file.getNumEvents(t); ++i) {
      if (file.getEvent(t, i).time < last) return false;
      last = file.getEvent(t, i).time;
    }
  }
  return true;
}

void compareCopy(MidiFile& file, MidiFile& copy) {
  if (copy.getNumTracks() != file.getNumTracks()) std::abort();
  for (int t = 0; t < file.getNumTracks(); ++t) {
    const int n = file.getNumEvents(t);
    const bool ended = n > 0 && isEnd(file.getEvent(t, n - 1));
    if (copy.getNumEvents(t) != n + (ended ? 0 : 1)) std::abort();
    for (int i = 0; i < n; ++i) {
      if (!sameEvent(file.getEvent(t, i), copy.getEvent(t, i))) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string written = outputPath();
  return tamblo::fuzz::guarded([&] {
    MidiFile file;
    file.setComplete(true);
    // The complete reading reports what it cannot read and never ends the
    // process.
    int read = 0;
    try {
      read = file.readBytes(data, size, "input");
    } catch (const tamblo::fuzz::ExpectedEnd&) {
      std::abort();
    }
    if (read != 1) {
      if (file.getReadError().empty()) std::abort();
      return;
    }
    if (!file.getReadError().empty()) std::abort();
    TempoMap map(file);
    for (int t = 0; t < file.getNumTracks(); ++t) {
      for (int i = 0; i < file.getNumEvents(t); ++i) {
        const std::int64_t tick = file.getEvent(t, i).time;
        const std::int64_t at = map.microsecondsAt(tick);
        if (tick >= 0 && map.tickAtMicroseconds(at) < tick &&
            map.microsecondsPerQuarterNoteAt(tick) >= map.getTicksPerQuarterNote()) {
          std::abort();  // a tick of a microsecond or more comes back whole
        }
      }
    }
    ::unlink(written.c_str());
    file.write(written.c_str());
    MidiFile copy;
    copy.setComplete(true);
    if (copy.read(written.c_str()) != 1) std::abort();
    if (copy.getFormat() != file.getFormat() || copy.getDivision() != file.getDivision()) {
      std::abort();
    }
    if (ordered(file)) compareCopy(file, copy);
    file.joinTracks();
    file.splitTracks();
    if (file.getNumTracks() > 1) file.mergeTracks(0, file.getNumTracks() - 1);
  });
}

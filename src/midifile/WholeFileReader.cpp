// The complete reading of a whole file, from disk or from memory: the file
// read once, its chunks found (WholeFileLayout.h), each track read by the
// track reader the default reading shares. It reports what it cannot read
// (getReadError) and never ends the process; a file refused leaves the model
// empty.
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "MidiFile.h"
#include "foundation/StandardStreams.h"
#include "midifile/EventRegion.h"
#include "midifile/FileBytes.h"
#include "midifile/MidiFileCursor.h"
#include "midifile/MidiFileTracks.h"
#include "midifile/WholeFileLayout.h"

using tamblo::detail::MidiFileCursor;
using tamblo::detail::Track;
namespace detail = tamblo::detail;

namespace {

// The start of a file, read before the rest: enough for a RIFF heading and
// for a MIDI file's header.
constexpr std::size_t kStartBytes = 14;

// Each piece of a progress line goes out in one write.
void say(const std::string& piece) {
  detail::standardOutput().write(piece.data(), static_cast<std::streamsize>(piece.size()));
}

std::string systemReason(int error) {
  char text[256];
  return strerror_r(error, text, sizeof text);
}

}  // namespace

int MidiFile::readWholeFile(const char* filename) {
  readError.clear();
  detail::FileBytes file;
  if (!file.open(filename)) {
    return refuse(systemReason(file.error()));
  }
  try {
    // The start alone first: something that is no MIDI file (a device, say)
    // is refused before anything more is read.
    file.readUpTo(kStartBytes);
    const bool midi = file.size() >= 4 && (std::memcmp(file.data(), "MThd", 4) == 0 ||
                                           std::memcmp(file.data(), "RIFF", 4) == 0);
    if (midi && !file.readRest()) {
      return refuse(detail::problemText(
          {detail::FileBytes::kStreamBound,
           "the stream goes on past the most a stream is read (" +
               detail::groupedNumber(detail::FileBytes::kStreamBound) + " bytes)"},
          0));
    }
    if (file.error() != 0) return refuse(systemReason(file.error()));
    return readWhole(file.data(), file.size());
  } catch (const std::bad_alloc&) {
    return refuse("out of memory");
  }
}

int MidiFile::readWhole(const unsigned char* data, std::size_t size) {
  readError.clear();
  int track = 0;  // the track being read, from 1; 0 outside the tracks
  try {
    const detail::WholeFileHeader header = detail::readWholeHeader(data, size);
    say("Track count is: " + std::to_string(header.trackCount) + '\n');
    clearTracks();
    trackState = 0;
    if (header.trackCount > getAllocSize()) {
      setAllocSize(header.trackCount);
      setSize(0);
    }
    for (int t = 0; t < header.trackCount; ++t) {
      Track* raw = detail::newTrack().release();
      append(raw);
    }
    // Every event the reading keeps takes at least two bytes.
    detail::EventRegion* region = detail::EventRegion::forReading(
        this, (header.end - header.tracksAt) / 2, static_cast<std::size_t>(header.trackCount));
    std::size_t at = header.tracksAt;
    unsigned char runningChannel = 0;  // carried from track to track
    for (int t = 0; t < header.trackCount; ++t) {
      say("\nReading Track: " + std::to_string(t + 1));
      const detail::TrackChunk chunk = detail::findTrackChunk(data, header, at, t + 1);
      MidiFileCursor in(data, chunk.limit, chunk.eventsAt);
      track = t + 1;
      detail::readWholeTrack(in, runningChannel, *(*this)[t], t, region);
      track = 0;
      at = chunk.lengthHoldsQ ? chunk.limit : in.position();
    }
    detail::standardOutput() << std::endl;
    setDivision(header.division);
    formatRead = header.format;
    timeState = 1;
    return 1;
  } catch (const detail::ReadProblem& problem) {
    return refuse(detail::problemText(problem, track));
  } catch (const std::bad_alloc&) {
    return refuse("out of memory");
  }
}

// A file refused leaves the model empty, as erase leaves it, whatever it held
// before: nothing of an earlier reading passes for the refused file's.
int MidiFile::refuse(const std::string& reason) {
  readError = reason;
  erase();
  formatRead = -1;
  divisionWord = -1;
  return 0;
}

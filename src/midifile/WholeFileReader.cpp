// The complete reading of a whole file, from disk or from memory: the file
// read once, its chunks found (WholeFileLayout.h), each track read by the
// track reader the default reading shares. It reports what it cannot read
// (getReadError) and never ends the process; the model changes only when the
// whole file has been read.
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "MidiFile.h"
#include "foundation/StandardStreams.h"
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

std::string systemReason(int error) {
  char text[256];
  return strerror_r(error, text, sizeof text);
}

}  // namespace

int MidiFile::readWholeFile(const char* filename) {
  readError.clear();
  detail::FileBytes file;
  if (!file.open(filename)) {
    readError = systemReason(file.error());
    return 0;
  }
  try {
    // The start alone first: something that is no MIDI file (a device, say)
    // is refused before anything more is read.
    file.readUpTo(kStartBytes);
    const bool midi = file.size() >= 4 && (std::memcmp(file.data(), "MThd", 4) == 0 ||
                                           std::memcmp(file.data(), "RIFF", 4) == 0);
    if (midi && !file.readRest()) {
      readError = detail::problemText(
          {detail::FileBytes::kStreamBound,
           "the stream goes on past the most a stream is read (" +
               detail::groupedNumber(detail::FileBytes::kStreamBound) + " bytes)"},
          0);
      return 0;
    }
    if (file.error() != 0) {
      readError = systemReason(file.error());
      return 0;
    }
    return readWhole(file.data(), file.size());
  } catch (const std::bad_alloc&) {
    readError = "out of memory";
    return 0;
  }
}

int MidiFile::readWhole(const unsigned char* data, std::size_t size) {
  readError.clear();
  int track = 0;  // the track being read, from 1; 0 outside the tracks
  try {
    const detail::WholeFileHeader header = detail::readWholeHeader(data, size);
    std::ostream& out = detail::standardOutput();
    out << "Track count is: " << std::to_string(header.trackCount) << '\n';
    std::vector<std::unique_ptr<Track>> tracks;
    tracks.reserve(static_cast<std::size_t>(header.trackCount));
    std::size_t at = header.tracksAt;
    unsigned char runningChannel = 0;  // carried from track to track
    for (int t = 0; t < header.trackCount; ++t) {
      out << "\nReading Track: " << std::to_string(t + 1) << std::flush;
      const detail::TrackChunk chunk = detail::findTrackChunk(data, header, at, t + 1);
      tracks.push_back(detail::newTrack());
      MidiFileCursor in(data, chunk.limit, chunk.eventsAt);
      track = t + 1;
      detail::readWholeTrack(in, runningChannel, *tracks.back(), t);
      track = 0;
      at = chunk.lengthHolds ? chunk.limit : in.position();
    }
    out << std::endl;

    clearTracks();
    if (static_cast<long>(tracks.size()) > getAllocSize()) {
      setAllocSize(static_cast<long>(tracks.size()));
      setSize(0);
    }
    for (std::unique_ptr<Track>& kept : tracks) {
      Track* raw = kept.release();
      append(raw);
    }
    setDivision(header.division);
    formatRead = header.format;
    trackState = 0;
    timeState = 1;
    return 1;
  } catch (const detail::ReadProblem& problem) {
    readError = detail::problemText(problem, track);
    return 0;
  } catch (const std::bad_alloc&) {
    readError = "out of memory";
    return 0;
  }
}

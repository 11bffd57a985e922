// Writing the model as a Standard MIDI File: to a file made new, to a stream
// or to an open descriptor.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "Diagnostic.h"
#include "FileIO.h"
#include "MidiFile.h"
#include "midifile/MidiBytes.h"
#include "midifile/MidiFileTracks.h"

using tamblo::Diagnostic;
using tamblo::detail::Track;
namespace detail = tamblo::detail;

namespace {

const unsigned char kEndOfTrackEvent[] = {0xFF, 0x2F, 0x00};

int midiFileVlv(std::uint32_t value, unsigned char (&bytes)[5]) {
  return detail::encodeVlv(value >> 28, value & 0x0FFFFFFF, bytes);
}

// Appends a delta and the event's bytes; the buffer grows by doubling and
// keeps its room from track to track.
inline void putEvent(std::vector<unsigned char>& out, std::size_t& used, std::uint32_t delta,
                     const unsigned char* bytes, std::size_t size) {
  if (out.size() - used < 5 + size) out.resize(std::max(2 * out.size(), used + 5 + size));
  unsigned char* to = out.data() + used;
  if (delta < 0x80) {
    *to++ = static_cast<unsigned char>(delta);
  } else {
    unsigned char vlv[5];
    const int length = midiFileVlv(delta, vlv);
    std::memcpy(to, vlv, static_cast<std::size_t>(length));
    to += length;
  }
  if (size <= 4) {
    for (std::size_t k = 0; k < size; ++k) to[k] = bytes[k];
  } else {
    std::memcpy(to, bytes, size);
  }
  used = static_cast<std::size_t>(to - out.data()) + size;
}

// A track chunk's bytes, without running status. An event placed before the
// event ahead of it is written at that event's time (delta 0): a delta never
// goes back, and the events after it keep their times.
//
// A complete model holds its tracks' end-of-track events: the track ends
// once, after its last other event, at the latest time any of them gives
// (a joined track holds one from each track it was made of). Otherwise the
// end of track is added to the events as they are.
void encodeTrack(Track& track, bool absolute, bool complete, std::vector<unsigned char>& out) {
  std::size_t used = 0;
  if (out.size() < 4096) out.resize(4096);
  std::int64_t written = 0;
  std::int64_t time = 0;
  std::int64_t end = 0;
  _MFEvent* events = track.getBase();
  const long count = track.getSize();
  for (long i = 0; i < count; ++i) {
    _MFEvent& event = events[i];
    time = absolute ? event.time : time + event.time;
    if (complete && detail::isEndOfTrack(event)) {
      end = std::max(end, time);
      continue;
    }
    const std::int64_t at = std::max(time, written);
    putEvent(out, used, static_cast<std::uint32_t>(at - written), event.data.getBase(),
             static_cast<std::size_t>(event.data.getSize()));
    written = at;
  }
  const std::int64_t last = std::max(end, written);
  putEvent(out, used, static_cast<std::uint32_t>(last - written), kEndOfTrackEvent,
           sizeof kEndOfTrackEvent);
  out.resize(used);
}

// The whole file: the header chunk, then each track's chunk. put(bytes,
// count) takes each piece in order and says whether it was taken; the first
// refusal ends the writing.
template <typename Put>
bool encodeFile(MidiFile& file, Put put) {
  const int trackCount = file.getNumTracks();
  // A complete model keeps the format it was read with (a format 2 file
  // stays one) and a time-code division.
  const bool keptFormat = file.isComplete() && file.getFormat() >= 0;
  const auto format =
      static_cast<unsigned short>(keptFormat ? file.getFormat() : (trackCount == 1 ? 0 : 1));
  const auto tracks = static_cast<unsigned short>(trackCount);
  const auto division = static_cast<unsigned short>(
      file.getFramesPerSecond() > 0 ? file.getDivision() : file.getTicksPerQuarterNote());
  const unsigned char header[] = {'M',
                                  'T',
                                  'h',
                                  'd',
                                  0,
                                  0,
                                  0,
                                  6,
                                  static_cast<unsigned char>(format >> 8),
                                  static_cast<unsigned char>(format),
                                  static_cast<unsigned char>(tracks >> 8),
                                  static_cast<unsigned char>(tracks),
                                  static_cast<unsigned char>(division >> 8),
                                  static_cast<unsigned char>(division)};
  if (!put(header, sizeof header)) return false;
  std::vector<unsigned char> bytes;
  for (int t = 0; t < trackCount; ++t) {
    encodeTrack(*file[t], file.getTimeState() == 1, file.isComplete(), bytes);
    const auto length = static_cast<std::uint32_t>(bytes.size());
    const unsigned char chunk[] = {'M',
                                   'T',
                                   'r',
                                   'k',
                                   static_cast<unsigned char>(length >> 24),
                                   static_cast<unsigned char>(length >> 16),
                                   static_cast<unsigned char>(length >> 8),
                                   static_cast<unsigned char>(length)};
    if (!put(chunk, sizeof chunk) || !put(bytes.data(), bytes.size())) return false;
  }
  return true;
}

bool putOnStream(std::ostream& out, const unsigned char* bytes, std::size_t count) {
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
  return out.good();
}

// Every byte, going on after interruptions; false with errno set.
bool putOnDescriptor(int fd, const unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t done = ::write(fd, bytes, count);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = EIO;
      return false;
    }
    bytes += done;
    count -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

int MidiFile::write(const char* filename) {
  // Created exclusively: an existing file of that name is never touched.
  FileIO output(filename, std::ios::out | std::ios::binary | std::ios::__noreplace);
  if (!output.is_open()) {
    Diagnostic::fatalParts(Diagnostic::Out, "Error: could not write: ", filename);
  }
  encodeFile(*this, [&output](const unsigned char* bytes, std::size_t count) {
    return putOnStream(output, bytes, count);
  });
  // A file that could not be written whole (a full disk, a size limit) is
  // not left behind looking like a MIDI file.
  output.flush();
  const bool written = output.good();
  output.close();
  if (!written || output.fail()) {
    ::unlink(filename);
    Diagnostic::fatalParts(Diagnostic::Out, "Error: could not write: ", filename);
  }
  return 1;
}

int MidiFile::write(std::ostream& out) {
  const bool written = encodeFile(*this, [&out](const unsigned char* bytes, std::size_t count) {
    return putOnStream(out, bytes, count);
  });
  return written && out.flush().good() ? 1 : 0;
}

int MidiFile::write(int fd) {
  const bool written = encodeFile(*this, [fd](const unsigned char* bytes, std::size_t count) {
    return putOnDescriptor(fd, bytes, count);
  });
  return written ? 1 : 0;
}

void MidiFile::writeVLValue(long value, Array<unsigned char>& out) {
  unsigned char bytes[5];
  const int count = midiFileVlv(static_cast<std::uint32_t>(value), bytes);
  detail::appendBytes(out, bytes, static_cast<std::size_t>(count));
}

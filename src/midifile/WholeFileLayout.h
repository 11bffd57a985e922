// Internal: the chunks of a MIDI file as the complete reading finds them:
// the Standard MIDI File inside a RIFF wrapper (RMID), a header of 6 bytes or
// more, and the track chunks among chunks of other kinds, each track's events
// bounded by its chunk wherever the chunk's length can be trusted. What
// cannot be read is thrown as a ReadProblem, which says where and what.
#ifndef TAMBLO_WHOLE_FILE_LAYOUT_H
#define TAMBLO_WHOLE_FILE_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "Collection.h"
#include "_MFEvent.h"

namespace tamblo::detail {

// A file the complete reading refuses: the offset in the file of the byte
// at fault (kNowhere when the fault has no place, as an empty file) and
// what is wrong, in words.
struct ReadProblem {
  static constexpr std::size_t kNowhere = ~std::size_t{0};
  std::size_t at;
  std::string what;
};

// The latest tick an event's time can hold.
constexpr std::uint64_t kLatestTick = 2147483647;

// 1234567 as "1,234,567".
std::string groupedNumber(std::uint64_t value);

// "track 2 at byte 1,234: what", "at byte 8: what" (track 0) or "what".
std::string problemText(const ReadProblem& problem, int track);

[[noreturn, gnu::cold]] void throwTooLate(std::size_t at);

struct WholeFileHeader {
  std::size_t end = 0;       // where the MIDI data ends (a RIFF wrapper may hold more)
  std::size_t tracksAt = 0;  // the first byte after the header chunk
  int format = 0;
  int trackCount = 0;
  int division = 0;  // the header's 16-bit word
};

// Finds the MIDI data, inside a RIFF wrapper too, and reads its header.
WholeFileHeader readWholeHeader(const unsigned char* data, std::size_t size);

// Where a track's events lie: from eventsAt up to limit, which is the end
// its chunk declares when that holds (it lies within the data and another
// chunk or the end of the data follows), else the end of the data.
struct TrackChunk {
  std::size_t eventsAt = 0;
  std::size_t limit = 0;
  bool lengthHoldsQ = false;
};

// The chunk of track number track (from 1) at or after at, chunks of other
// kinds skipped.
TrackChunk findTrackChunk(const unsigned char* data, const WholeFileHeader& header, std::size_t at,
                          int track);

class EventRegion;
class MidiFileCursor;
using Track = Collection<_MFEvent>;

// One track chunk of the complete reading, read as the default reading
// reads its tracks (MidiFileReading.cpp): every fault is thrown as a
// ReadProblem (the events stored up to it stay in track) and the text events
// are written out; in is left where the events end and runningChannel as
// they leave it. The events go to the region when it has room.
void readWholeTrack(MidiFileCursor& in, unsigned char& runningChannel, Track& track, int number,
                    EventRegion* region);

}  // namespace tamblo::detail

#endif

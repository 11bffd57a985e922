// Internal: the track helpers the reader, the writer and the editing share.
#ifndef TAMBLO_MIDI_FILE_TRACKS_H
#define TAMBLO_MIDI_FILE_TRACKS_H

#include <memory>

#include "Collection.h"
#include "_MFEvent.h"

namespace tamblo::detail {

using Track = Collection<_MFEvent>;

inline std::unique_ptr<Track> newTrack() {
  auto track = std::make_unique<Track>();
  track->allowGrowth(1);
  return track;
}

// Makes room for exactly count events, so that filling them never reallocates.
inline void reserveEvents(Track& track, long count) {
  if (count > track.getAllocSize()) {
    const long used = track.getSize();
    track.setAllocSize(count);
    track.setSize(used);
  }
}

// An end-of-track meta event, which only a complete reading keeps.
inline bool isEndOfTrack(_MFEvent& event) {
  const unsigned char* bytes = event.data.getBase();
  return event.data.getSize() >= 2 && bytes[0] == 0xFF && bytes[1] == 0x2F;
}

}  // namespace tamblo::detail

#endif

// Internal: the storage of the events a reading makes. All the tracks of one
// reading take their events from one mapping, which the system may back with
// huge pages, and the reader builds each event right in its place. A
// MidiFile keeps its region from one reading to the next, so that reading
// again into the same object writes into memory it already has.
//
// A track's events in the region are laid out as an array new-expression
// lays them out (the element count in the eight bytes before the first
// element), so a track owns them as it owns any other storage: growing or
// deleting the track destroys them and hands the block to
// _MFEvent::operator delete[], which gives it back to its region. A reading
// that replaces the tracks abandons their blocks instead: their events are
// destroyed where they are, just before new ones are built over them, so
// that each event's memory is visited once a reading.
#ifndef TAMBLO_EVENT_REGION_H
#define TAMBLO_EVENT_REGION_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Collection.h"
#include "_MFEvent.h"

class MidiFile;

namespace tamblo::detail {

class EventRegion {
 public:
  EventRegion(const EventRegion&) = delete;
  EventRegion& operator=(const EventRegion&) = delete;

  // The region owner's next reading places its events in, ready for at
  // least events events in tracks tracks; nullptr when there is none to be
  // had (the tracks then allocate their own storage). Call after the
  // owner's previous tracks were cleared.
  static EventRegion* forReading(const MidiFile* owner, std::size_t events, std::size_t tracks);
  // The owner's region, if it has one.
  static EventRegion* of(const MidiFile* owner);
  // The owner is going away or gives its memory back: its region goes with
  // it (or with its last block, where a track's storage was moved out of the
  // owner's tracks).
  static void release(const MidiFile* owner);
  // Whether block (what _MFEvent::operator delete[] is given) lies in a
  // region; it is given back to it if so.
  static bool freeBlock(void* block);

  // Room for up to most events of track, which must hold no storage: the
  // slots are not built yet. The caller builds each in order, calling
  // prepare on the slot first, then hands the track the ones it built with
  // keep (0 leaves it empty), before it opens another. nullptr when the
  // region might not have room for most. Only the owner's thread opens,
  // keeps, abandons and prepares.
  _MFEvent* open(Collection<_MFEvent>& track, long most);
  void keep(Collection<_MFEvent>& track, _MFEvent* slots, long count);
  // Whether the track's storage is a block of this region.
  bool holds(Collection<_MFEvent>& track) const;
  // Leaves the track empty, its events abandoned to the next reading.
  void abandon(Collection<_MFEvent>& track);

  // The slot's memory is ready for a new event: nothing abandoned is left
  // in it. Inlined into the reading loop.
  void prepare(_MFEvent* slot) {
    const unsigned char* end = reinterpret_cast<const unsigned char*>(slot + 1);
    if (end > cleanLimit) clean(end);
  }

 private:
  EventRegion(unsigned char* base, std::size_t size);
  ~EventRegion();

  // A run of events abandoned in place, still to be destroyed.
  struct Abandoned {
    _MFEvent* first;
    long count;
  };

  // Destroys the abandoned events that begin below end, and a little more
  // ahead, so that the next slots are ready too.
  void clean(const unsigned char* end);
  void cleanAll();
  void restart();

  unsigned char* base;
  std::size_t size;
  std::size_t used = 0;
  // Blocks placed and not abandoned, counted by the owner's thread alone
  // (and frozen once the region is orphaned); blocks given back through
  // freeBlock, from any thread, counted under the registry's lock. The
  // difference is what still lives, read under that lock.
  long keptBlocks = 0;
  long freedBlocks = 0;
  long liveBlocks() const { return keptBlocks - freedBlocks; }
  bool orphanQ = false;
  // Sorted by address from abandonedAt on while a reading places events.
  std::vector<Abandoned> abandoned;
  std::size_t abandonedAt = 0;
  // Below it no slot holds an abandoned event.
  const unsigned char* cleanLimit;
};

}  // namespace tamblo::detail

#endif

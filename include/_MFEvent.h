// One timed event of a MIDI file track: its time in ticks, the number of the
// track it belongs to and its MIDI bytes, status byte first.
#ifndef TAMBLO_MFEVENT_H
#define TAMBLO_MFEVENT_H

#include <cstddef>

#include "Array.h"
#include "tamblo_export.h"

class TAMBLO_API _MFEvent {
 public:
  _MFEvent();
  explicit _MFEvent(int command);
  _MFEvent(int command, int p1);
  _MFEvent(int command, int p1, int p2);
  _MFEvent(int track, int command, int p1, int p2);
  _MFEvent(int time, int track, int command, int p1, int p2);
  // Copies own their bytes: no two events share storage.
  _MFEvent(const _MFEvent& other);
  _MFEvent& operator=(const _MFEvent& other);
  ~_MFEvent();

  // The events of a large track are one array of tens of megabytes: such
  // arrays are mapped on their own, so that the system may back them with
  // huge pages, which makes them much cheaper to create and to free.
  static void* operator new[](std::size_t bytes);
  static void operator delete[](void* events, std::size_t bytes) noexcept;

  int time;  // ticks since the previous event (delta state) or the track's start
  int track;
  Array<unsigned char> data;
};

#endif

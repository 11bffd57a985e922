// One timed event of a MIDI file track: its time in ticks, the number of the
// track it belongs to and its MIDI bytes, status byte first.
#ifndef TAMBLO_MFEVENT_H
#define TAMBLO_MFEVENT_H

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

  int time;   // ticks since the previous event (delta state) or the track's start
  int track;
  Array<unsigned char> data;
};

#endif

// The class applications read MIDI with: an input port whose buffer
// operations can be turned to a private queue of the object's own (the
// orphan buffer), which the reader thread never writes, and two helpers that
// map a 7-bit value onto a range.
#ifndef TAMBLO_MIDI_INPUT_H
#define TAMBLO_MIDI_INPUT_H

#include <memory>

#include "CircularBuffer.h"
#include "MidiInPort_linux.h"
#include "MidiMessage.h"
#include "tamblo_export.h"

class TAMBLO_API MidiInput : public MidiInPort_linux {
 public:
  MidiInput();
  MidiInput(int port, int autoOpen);
  MidiInput(const MidiInput&) = delete;
  MidiInput& operator=(const MidiInput&) = delete;
  ~MidiInput();

  // Creates an empty private queue of size messages; nothing when the object
  // has one already.
  void makeOrphanBuffer(int size);
  // Discards the private queue and its messages; back to the port's queue.
  void removeOrphanBuffer();
  int isOrphan() const;

  // On the private queue when there is one, else on the port's.
  void insert(const MidiMessage& message);
  MidiMessage extract();
  int getCount();
  int getBufferSize();
  void setBufferSize(int size);

  // 0..127 split into max - min + 1 steps, truncated: 0 gives min, 127 and
  // above give max.
  int scale(int value, int min, int max);
  // 0..127 mapped linearly onto min..max; 127 and above give max.
  double fscale(int value, double min, double max);

 protected:
  std::unique_ptr<CircularBuffer<MidiMessage>> orphanBuffer;
};

#endif

// The input side of a program that acts as an instrument: drains the MIDI
// input, queues every note-on (velocity 0 included) for the program to take
// out, and keeps for each channel and controller the last ten values
// received. It is a MidiIO, so it can answer on its output too.
#ifndef TAMBLO_SYNTHESIZER_H
#define TAMBLO_SYNTHESIZER_H

#include "CircularBuffer.h"
#include "MidiIO.h"
#include "MidiMessage.h"
#include "tamblo_export.h"

class TAMBLO_API Synthesizer : public MidiIO {
 public:
  Synthesizer();
  Synthesizer(int outPort, int inPort);
  ~Synthesizer();

  // Files every message waiting in the input (the orphan buffer, if any).
  void processIncomingMessages();
  // A note-on is queued, a control change goes to its history, anything
  // else is dropped.
  void interpretMessage(MidiMessage message);

  int getNoteCount() const;
  // The oldest waiting note-on; ends the process when none is waiting.
  MidiMessage extractNote();
  // 0 is the newest note-on received, counting back.
  MidiMessage& operator[](int index);

  // The value index places back (0 = newest, up to 9) in the history of
  // that controller on that channel.
  int controller(int controller, int channel, int index);
  // Every slot of every history reads 0.
  void zeroControllers();

 protected:
  CircularBuffer<MidiMessage> notes;
  CircularBuffer<unsigned char> controllers[16][128];

 private:
  void makeHistories();
};

#endif

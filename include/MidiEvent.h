// Sends one three-byte MIDI message (p0 status, p1 and p2 data) through the
// event buffer it acts on, at its time, and is then finished.
#ifndef TAMBLO_MIDI_EVENT_H
#define TAMBLO_MIDI_EVENT_H

#include "OneStageEvent.h"
#include "tamblo_export.h"

class TAMBLO_API MidiEvent : public OneStageEvent {
 public:
  MidiEvent();
  ~MidiEvent() override;

  // Sends whatever the status, then switches the event off.
  void action(EventBuffer* buffer) override;
  void action(EventBuffer& buffer) override;

  using OneStageEvent::off;
  void off();
};

#endif

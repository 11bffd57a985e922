// Sends one MIDI message (p0 status, p1 and p2 data) through the event buffer
// it acts on, at its time, and is then finished. The message has as many
// bytes as its status byte takes: three for most channel messages, two for a
// program change or channel pressure, one for a real-time byte.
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

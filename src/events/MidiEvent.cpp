#include "MidiEvent.h"

#include "EventBuffer.h"
#include "events/EventWork.h"

void tamblo::detail::midiAction(Event& event, EventBuffer& buffer) {
  buffer.send(event.getP0(), event.getP1(), event.getP2());
  event.setStatus(0);
}

MidiEvent::MidiEvent() { setType(9); }

MidiEvent::~MidiEvent() = default;

void MidiEvent::action(EventBuffer* buffer) {
  if (buffer != nullptr) action(*buffer);
}

void MidiEvent::action(EventBuffer& buffer) { tamblo::detail::midiAction(*this, buffer); }

void MidiEvent::off() { setStatus(0); }

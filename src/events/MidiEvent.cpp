#include "MidiEvent.h"

#include "EventBuffer.h"
#include "MidiMessage.h"
#include "events/EventWork.h"

// As many bytes as the status byte takes: padding a shorter message to three
// would put stray data bytes on the line, which a receiver reads as another
// message under running status (a program change to 0 after each program
// change). Where the status byte names no length, all three go.
void tamblo::detail::midiAction(Event& event, EventBuffer& buffer) {
  const MidiMessage message(event.getP0(), event.getP1(), event.getP2(), 0);
  switch (message.getParameterCount()) {
    case 0:
      buffer.send(event.getP0());
      break;
    case 1:
      buffer.send(event.getP0(), event.getP1());
      break;
    default:
      buffer.send(event.getP0(), event.getP1(), event.getP2());
  }
  event.setStatus(0);
}

MidiEvent::MidiEvent() { setType(9); }

MidiEvent::~MidiEvent() = default;

void MidiEvent::action(EventBuffer* buffer) {
  if (buffer != nullptr) action(*buffer);
}

void MidiEvent::action(EventBuffer& buffer) { tamblo::detail::midiAction(*this, buffer); }

void MidiEvent::off() { setStatus(0); }

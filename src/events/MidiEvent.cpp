#include "MidiEvent.h"

#include "EventBuffer.h"
#include "MidiMessage.h"

MidiEvent::MidiEvent() { setType(9); }

MidiEvent::~MidiEvent() = default;

void MidiEvent::action(EventBuffer* buffer) {
  if (buffer != nullptr) action(*buffer);
}

// As many bytes as the status byte takes: padding a shorter message to three
// would put stray data bytes on the line, which a receiver reads as another
// message under running status (a program change to 0 after each program
// change). Where the status byte names no length, all three go.
void MidiEvent::action(EventBuffer& buffer) {
  const MidiMessage message(getP0(), getP1(), getP2(), 0);
  switch (message.getParameterCount()) {
    case 0:
      buffer.send(getP0());
      break;
    case 1:
      buffer.send(getP0(), getP1());
      break;
    default:
      buffer.send(getP0(), getP1(), getP2());
  }
  off();
}

void MidiEvent::off() { setStatus(0); }

/*
 * Puts an optional buffer of its own in front of the port's message buffer. While that orphan
 * buffer exists, inserting, extracting, counting and sizing all go to it; otherwise they fall
 * through to the port class. Two helpers also map data values onto a range.
 */
#include "MidiInput.h"

#include "foundation/MidiScale.h"

MidiInput::MidiInput() : MidiInPort_linux() {}

MidiInput::MidiInput(int port, int autoOpen) : MidiInPort_linux(port, autoOpen) {}

MidiInput::~MidiInput() = default;

void MidiInput::makeOrphanBuffer(int size) {
  // A second call keeps the existing buffer with its messages and ignores the new size.
  if (!orphanBuffer) orphanBuffer = std::make_unique<CircularBuffer<MidiMessage>>(size);
}

// Messages still waiting in the orphan buffer are lost with it.
void MidiInput::removeOrphanBuffer() { orphanBuffer.reset(); }

int MidiInput::isOrphan() const { return orphanBuffer ? 1 : 0; }

void MidiInput::insert(const MidiMessage& message) {
  if (orphanBuffer) {
    orphanBuffer->insert(message);
  } else {
    MidiInPort_linux::insert(message);
  }
}

MidiMessage MidiInput::extract() {
  return orphanBuffer ? orphanBuffer->extract() : MidiInPort_linux::extract();
}

int MidiInput::getCount() {
  return orphanBuffer ? orphanBuffer->getCount() : MidiInPort_linux::getCount();
}

int MidiInput::getBufferSize() {
  return orphanBuffer ? orphanBuffer->getSize() : MidiInPort_linux::getBufferSize();
}

void MidiInput::setBufferSize(int size) {
  if (orphanBuffer) {
    orphanBuffer->setSize(size);
  } else {
    MidiInPort_linux::setBufferSize(size);
  }
}

int MidiInput::scale(int value, int min, int max) {
  return tamblo::detail::scaleMidiValue(value, min, max);
}

double MidiInput::fscale(int value, double min, double max) {
  // The top value returns max itself, free of rounding.
  if (value > 126) return max;
  return min + value / 127.0 * (max - min);
}

/*
 * Sorts incoming MIDI messages into a queue of notes and a short history of values for each
 * channel and controller. processIncomingMessages empties the input through interpretMessage,
 * which picks the destination by command; extractNote and controller then read what was kept.
 */
#include "Synthesizer.h"

namespace {

constexpr int kNoteQueue = 1024;
constexpr int kHistory = 10;

}  // namespace

Synthesizer::Synthesizer() : MidiIO(), notes(kNoteQueue) { makeHistories(); }

Synthesizer::Synthesizer(int outPort, int inPort) : MidiIO(outPort, inPort), notes(kNoteQueue) {
  makeHistories();
}

Synthesizer::~Synthesizer() = default;

void Synthesizer::makeHistories() {
  for (auto& channel : controllers) {
    for (auto& history : channel) history.setSize(kHistory);
  }
  // Must follow the setSize calls, since it writes kHistory entries into each history.
  zeroControllers();
}

void Synthesizer::processIncomingMessages() {
  while (getCount() > 0) interpretMessage(extract());
}

void Synthesizer::interpretMessage(MidiMessage message) {
  const int command = message.getP0();
  // The mask drops the channel, so 0x93 counts as 0x90. Commands other than 0x90 and 0xB0, 0x80
  // among them, are dropped.
  if ((command & 0xF0) == 0x90) {
    notes.insert(message);
  } else if ((command & 0xF0) == 0xB0 && message.getP1() < 128) {
    // A number above 127 can come only from an application's own insert;
    // it names no controller.
    controllers[command & 0x0F][message.getP1()].insert(message.getP2());
  }
}

int Synthesizer::getNoteCount() const { return notes.getCount(); }

MidiMessage Synthesizer::extractNote() { return notes.extract(); }

MidiMessage& Synthesizer::operator[](int index) { return notes[index]; }

int Synthesizer::controller(int number, int channel, int index) {
  // Out-of-range numbers would read outside the histories.
  return controllers[channel & 0x0F][number & 0x7F][index];
}

void Synthesizer::zeroControllers() {
  for (auto& channel : controllers) {
    for (auto& history : channel) {
      for (int i = 0; i < kHistory; ++i) history[i] = 0;
    }
  }
}

// The recorders of MidiOutput: what send writes to the recording file, as
// text lines, as binary records or as a MIDI file of one track.
#include "MidiOutput.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

#include "Diagnostic.h"
#include "MidiFileWrite.h"

using tamblo::Diagnostic;

namespace {

// Milliseconds from then to now on a clock that wraps around modulo 2^32.
int since(int then) {
  return static_cast<int>(static_cast<unsigned>(MidiOutput::timer.getTime()) -
                          static_cast<unsigned>(then));
}

}  // namespace

void MidiOutput::recordStart(char* filename, int type) {
  if (recordQ) recordStop();
  const char* name = filename ? filename : "";
  recordFile.clear();
  recordFile.open(name, std::ios::out | std::ios::trunc | std::ios::binary);
  lastRecordTime = timer.getTime();
  if (!recordFile.is_open() || recordFile.fail()) {
    recordFile.clear();
    Diagnostic::warningParts(Diagnostic::Err, "Error: cannot open file ", name);
    return;
  }
  if (type == 0) {
    recordType = 0;
    recordFile << "; delta time/MIDI output at delta time\n";
  } else if (type == 1) {
    recordType = 1;
    for (int i = 0; i < 4; ++i) recordFile.put(static_cast<char>(0xF8));
  } else {
    // The file is made (and its permissions set) above; the writer takes it
    // over from here.
    recordType = 2;
    recordFile.close();
    midifile = std::make_unique<MidiFileWrite>();
    midifile->setup(name, 0);
    // One tick a millisecond: 1000 ticks a quarter note at a quarter note a second.
    midifile->writeRaw(0x00, 0xFF, 0x51, 0x03);
    midifile->writeRaw(0x0F, 0x42, 0x40);
    midifilePending = 0;
    midifileStatus = 0;
  }
  recordQ = 1;
  lastRecordTime = timer.getTime();
}

void MidiOutput::recordStop() {
  if (!recordQ) return;
  recordQ = 0;
  closeRecording();
}

void MidiOutput::closeRecording() {
  if (midifile) {
    midifile->close();
    midifile.reset();
  }
  if (recordFile.is_open()) recordFile.close();
  recordFile.clear();
}

void MidiOutput::record(int b0, int b1, int b2) {
  switch (recordType) {
    case 0:
      writeOutputAscii(b0, b1, b2);
      break;
    case 1:
      writeOutputBinary(b0, b1, b2);
      break;
    default:
      writeOutputMidifile(b0, b1, b2);
      break;
  }
  lastRecordTime = timer.getTime();
}

void MidiOutput::writeOutputAscii(int b0, int b1, int b2) {
  char line[64];
  const int length = std::snprintf(line, sizeof line, "%6d\t0x%2x %3d %3d\n", since(lastRecordTime),
                                   b0 & 0xFF, b1, b2);
  recordFile.write(line, std::min<int>(length, sizeof line - 1));
}

void MidiOutput::writeOutputBinary(int b0, int b1, int b2) {
  if ((b0 & 0xFF) == 0xF8) return;
  // A delta gone negative (the timer was reset) is written as its 32 bits.
  const auto delta = static_cast<unsigned int>(since(lastRecordTime));
  recordFile.writeBigEndian(delta);
  const char record[4] = {static_cast<char>(b0), static_cast<char>(b1), static_cast<char>(b2),
                          static_cast<char>(0xF8)};
  recordFile.write(record, 4);
}

// A MIDI file holds only channel messages: system and real-time bytes are left
// out (their time goes into the next delta), data bytes after a channel
// message continue it under running status, and a message short of its data
// bytes is dropped, so that every other program can read the file.
void MidiOutput::writeOutputMidifile(int b0, int b1, int b2) {
  if (!midifile) return;
  // Left-out messages can pile up time; it never needs more than an int.
  const long long pending = static_cast<long long>(midifilePending) + since(lastRecordTime);
  midifilePending = static_cast<int>(std::clamp<long long>(pending, INT_MIN, INT_MAX));
  int bytes[3] = {b0, b1, b2};
  int first = 0;
  int status = b0 & 0xFF;
  if (status < 0x80) {
    status = midifileStatus;
    first = -1;  // b0 is the first data byte
  } else if (status >= 0xF0) {
    if (status < 0xF8) midifileStatus = 0;  // system messages end running status
    return;
  }
  if (status < 0x80) return;
  midifileStatus = status;
  const int kind = status & 0xF0;
  const int dataCount = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
  int data[2] = {0, 0};
  for (int i = 0; i < dataCount; ++i) {
    const int value = bytes[first + 1 + i];
    if (value < 0) return;
    data[i] = value & 0x7F;
  }
  const int delta = std::max(midifilePending, 0);
  midifilePending = 0;
  if (dataCount == 1) {
    midifile->writeRelative(delta, status, data[0]);
  } else {
    midifile->writeRelative(delta, status, data[0], data[1]);
  }
}

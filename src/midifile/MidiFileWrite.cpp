/*
 * Writes a format 0 MIDI file with one track, event by event, straight to a FileIO stream. Setup
 * writes the header with a provisional track length, the write calls then append deltas and event
 * bytes, and close adds the end of track and goes back to fill in the length. Two running values
 * tie the calls together: the track's byte count and the time from which the next delta is
 * measured. Timed and raw writes need an open file, so setup comes first.
 */
#include "MidiFileWrite.h"

#include <cstdint>
#include <ios>

#include "Diagnostic.h"
#include "FileIO.h"
#include "SigTimer.h"
#include "foundation/DiagnosticHook.h"
#include "midifile/MidiBytes.h"

using tamblo::Diagnostic;

namespace {

// Follows from what setup writes: 4 + 4 + 2 + 2 + 2 bytes of header chunk, then the 4 of "MTrk".
constexpr std::streamoff kTrackLengthOffset = 18;
constexpr unsigned long kLengthPlaceholder = 0xFFFF;
// The leading zero is the event's delta time, so these four bytes can follow a complete event
// directly.
const unsigned char kEndOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};

// Keeps the low eight bits: 0x190 becomes 0x90.
unsigned char low8(int value) { return static_cast<unsigned char>(value); }

// A file left open when the process ends still gets its end of track and its
// track length, so that it reads back whole.
void closeAtEnd(void* writer) { static_cast<MidiFileWrite*>(writer)->close(); }

}  // namespace

MidiFileWrite::MidiFileWrite() : trackSize(0), lastPlayTime(0), openQ(0) {}

// Delegates first because setup begins with close, which reads openQ.
MidiFileWrite::MidiFileWrite(const char* filename, int startTime) : MidiFileWrite() {
  setup(filename, startTime);
}

MidiFileWrite::~MidiFileWrite() { close(); }

// Finishes a file still open before replacing it. The writer counts as open even if creation
// failed, so later writes go to the failed stream instead of stopping the program.
void MidiFileWrite::setup(const char* name, int /*startTime*/) {
  close();
  filename = name ? name : "";
  midifile = std::make_unique<FileIO>(filename.c_str(),
                                      std::ios::out | std::ios::binary | std::ios::trunc);
  if (!midifile->is_open()) {
    // The events are still accepted and dropped, as by a failed stream, but
    // a recording that is lost is said once.
    Diagnostic::warningParts(Diagnostic::Out, "Warning: could not create MIDI file: ", filename);
  }
  FileIO& out = *midifile;
  out.write("MThd", 4);
  out.writeBigEndian(static_cast<unsigned long>(6));
  out.writeBigEndian(static_cast<unsigned short>(0));
  out.writeBigEndian(static_cast<unsigned short>(1));
  out.writeBigEndian(static_cast<unsigned short>(1000));
  out.write("MTrk", 4);
  out.writeBigEndian(kLengthPlaceholder);
  trackSize = 0;
  openQ = 1;
  tamblo::detail::addEndFinish(this, closeAtEnd);
  start(-1);
}

// Sets the time the next absolute event is measured from and writes nothing: after start(500), an
// event at 620 gets delta 120. A negative time takes the clock's reading instead.
void MidiFileWrite::start(int time) {
  if (time >= 0) {
    lastPlayTime = time;
  } else {
    SigTimer clock;
    lastPlayTime = clock.getTime();
  }
}

// Does nothing when no file is open, so the destructor, setup and the end-of-process hook may all
// call it.
void MidiFileWrite::close() {
  if (!openQ) return;
  tamblo::detail::removeEndFinish(this);
  // Must precede the length below, since writeBytes adds these four bytes to trackSize.
  writeBytes(kEndOfTrack, sizeof kEndOfTrack);
  FileIO& out = *midifile;
  const bool created = out.is_open();
  out.seekp(kTrackLengthOffset);
  out.writeBigEndian(static_cast<unsigned long>(trackSize));
  out.flush();
  const bool written = out.good();
  out.close();
  // A file that was never created was already reported by setup.
  if (created && (!written || out.fail())) {
    Diagnostic::warningParts(Diagnostic::Out, "Warning: could not write MIDI file: ", filename);
  }
  midifile.reset();
  openQ = 0;
}

// Makes the file complete on disk while recording goes on. With no file open there is nothing to
// do, which counts as success.
bool MidiFileWrite::flush() {
  if (!openQ) return true;
  FileIO& out = *midifile;
  if (!out.is_open()) return false;
  const std::streampos end = out.tellp();
  out.write(reinterpret_cast<const char*>(kEndOfTrack), sizeof kEndOfTrack);
  out.seekp(kTrackLengthOffset);
  // The end of track is provisional, so trackSize itself stays unchanged: with 20 bytes of events,
  // 24 is written here.
  out.writeBigEndian(static_cast<unsigned long>(trackSize + sizeof kEndOfTrack));
  // Back to where the end of track begins: the next event replaces it.
  out.seekp(end);
  out.flush();
  return out.good();
}

FileIO& MidiFileWrite::file() {
  if (!midifile) {
    Diagnostic::fatal(Diagnostic::Out, "Error: no MIDI file is open for writing");
  }
  return *midifile;
}

// Event data and deltas pass through here, which keeps trackSize equal to the length close must
// write.
void MidiFileWrite::writeBytes(const unsigned char* bytes, int count) {
  if (count <= 0) return;
  file().write(reinterpret_cast<const char*>(bytes), count);
  trackSize += count;
}

void MidiFileWrite::writeAbsoluteBytes(int time, const unsigned char* bytes, int count) {
  file();
  // Widened to 64 bits so that times far apart cannot overflow the subtraction.
  const std::int64_t delta = static_cast<std::int64_t>(time) - lastPlayTime;
  // The file's clock never goes back: an early time is written at the
  // previous event's time, and later deltas are measured from there.
  if (delta > 0) lastPlayTime = time;
  writeVLValue(delta > 0 ? static_cast<long>(delta) : 0L);
  writeBytes(bytes, count);
}

// A negative delta counts as zero. Moving lastPlayTime along lets relative and absolute writes be
// mixed in one track.
void MidiFileWrite::writeRelativeBytes(int delta, const unsigned char* bytes, int count) {
  file();
  const int forward = delta > 0 ? delta : 0;
  lastPlayTime = static_cast<int>(static_cast<std::int64_t>(lastPlayTime) + forward);
  writeVLValue(forward);
  writeBytes(bytes, count);
}

void MidiFileWrite::writeAbsolute(int time, int b1) {
  const unsigned char bytes[] = {low8(b1)};
  writeAbsoluteBytes(time, bytes, 1);
}

void MidiFileWrite::writeAbsolute(int time, int b1, int b2) {
  const unsigned char bytes[] = {low8(b1), low8(b2)};
  writeAbsoluteBytes(time, bytes, 2);
}

void MidiFileWrite::writeAbsolute(int time, int b1, int b2, int b3) {
  const unsigned char bytes[] = {low8(b1), low8(b2), low8(b3)};
  writeAbsoluteBytes(time, bytes, 3);
}

void MidiFileWrite::writeRelative(int delta, int b1) {
  const unsigned char bytes[] = {low8(b1)};
  writeRelativeBytes(delta, bytes, 1);
}

void MidiFileWrite::writeRelative(int delta, int b1, int b2) {
  const unsigned char bytes[] = {low8(b1), low8(b2)};
  writeRelativeBytes(delta, bytes, 2);
}

void MidiFileWrite::writeRelative(int delta, int b1, int b2, int b3) {
  const unsigned char bytes[] = {low8(b1), low8(b2), low8(b3)};
  writeRelativeBytes(delta, bytes, 3);
}

// Raw writes add no delta and leave lastPlayTime alone: the caller's bytes must include any delta
// the track needs.
void MidiFileWrite::writeRaw(unsigned char b1) { writeBytes(&b1, 1); }

void MidiFileWrite::writeRaw(unsigned char b1, unsigned char b2) {
  const unsigned char bytes[] = {b1, b2};
  writeBytes(bytes, 2);
}

void MidiFileWrite::writeRaw(unsigned char b1, unsigned char b2, unsigned char b3) {
  const unsigned char bytes[] = {b1, b2, b3};
  writeBytes(bytes, 3);
}

void MidiFileWrite::writeRaw(unsigned char b1, unsigned char b2, unsigned char b3,
                             unsigned char b4) {
  const unsigned char bytes[] = {b1, b2, b3, b4};
  writeBytes(bytes, 4);
}

void MidiFileWrite::writeRaw(unsigned char b1, unsigned char b2, unsigned char b3, unsigned char b4,
                             unsigned char b5) {
  const unsigned char bytes[] = {b1, b2, b3, b4, b5};
  writeBytes(bytes, 5);
}

void MidiFileWrite::writeRaw(unsigned char* data, int length) {
  // Checked here because writeBytes returns early for an empty length, before it would notice that
  // no file is open.
  file();
  writeBytes(data, length);
}

// Writes seven bits per byte, high group first, with the top bit set on all but the last: 200
// becomes 0x81 0x48.
void MidiFileWrite::writeVLValue(long value) {
  // Bits 28 and up are shifted with the sign, so a negative value keeps the
  // top group's seven bits.
  unsigned char bytes[5];
  const int count =
      tamblo::detail::encodeVlv(static_cast<unsigned>((value >> 28) & 0x7F),
                                static_cast<std::uint32_t>(value) & 0x0FFFFFFF, bytes);
  writeBytes(bytes, count);
}

// The far end of a kernel MIDI port: a rawmidi device /dev/snd/midiC?D? of
// snd-virmidi, whose bytes are what the kernel's sequencer delivered to it.
#ifndef TAMBLO_TEST_RAW_MIDI_PORT_H
#define TAMBLO_TEST_RAW_MIDI_PORT_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tamblo::test {

using Bytes = std::vector<std::uint8_t>;

// Rewrites a MIDI byte stream with every running status written out, so that
// a stream can be compared with the messages that were sent whether or not
// the device in between dropped repeated status bytes (virmidi does).
class RunningStatusExpander {
 public:
  void feed(std::uint8_t byte, Bytes& out);

 private:
  std::uint8_t status_ = 0;  // channel status in force, 0 = none
  int dataLeft_ = 0;         // data bytes still due in the current message; -1 in a sysex
};

class RawMidiPort {
 public:
  // Opens the device for reading. virmidi keeps bytes for a reader only once
  // it has read or polled, so the constructor does that at once.
  explicit RawMidiPort(std::string path);
  ~RawMidiPort();
  RawMidiPort(const RawMidiPort&) = delete;
  RawMidiPort& operator=(const RawMidiPort&) = delete;

  const std::string& path() const { return path_; }

  // Waits until count bytes (running status written out) have arrived, or
  // the generous limit has passed, and returns the first count of them.
  Bytes take(std::size_t count);
  // Everything that has arrived and not been taken, without waiting.
  Bytes drain();
  // Makes the kernel keep up to bytes for this reader instead of 4 KB, so
  // that a long message sent at once is not cut when the reader is late.
  void growBuffer(std::size_t bytes);

 private:
  void readAvailable();

  std::string path_;
  int fd_ = -1;
  Bytes pending_;
  RunningStatusExpander expander_;
};

// Writes bytes into a rawmidi device: to the kernel's sequencer they come in
// as input from that MIDI port. The kernel's write makes room in the device's
// buffer before it copies the bytes in, and virmidi's worker, running on
// another processor meanwhile, may send what that room held before: the
// bytes written a buffer's length earlier. So the bytes go in pieces of at
// most the buffer, each into an empty buffer while the worker is stopped.
// While the worker has not taken a piece, stop (if given) is asked; when it
// says so, the rest is dropped and the write returns false.
bool writeRawMidi(const std::string& path, const Bytes& bytes,
                  const std::function<bool()>& stop = nullptr);

}  // namespace tamblo::test

#endif

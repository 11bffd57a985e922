// Internal: the sequencer device behind Sequencer_linux. Opening a device
// gives an OpenSequencer, the open device itself: it moves the packets in
// and out and answers the database's questions (how many MIDI ports and
// synthesizers, and what each one is) in the library's own types. Every
// system call on the device descriptor goes through it. Each device hands
// out a real descriptor, so poll works on it, and knows nothing of
// Sequencer_linux or of the database above it.
#ifndef TAMBLO_SEQUENCER_DEVICE_H
#define TAMBLO_SEQUENCER_DEVICE_H

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

namespace tamblo::detail {

// The records of the kernel's device keep 30 bytes of a name, the last one
// a terminating zero; every device cuts its names the same way.
constexpr size_t kDeviceNameBytes = 30;

// MIDI byte packets written at once by the default writeMidi: a channel
// message or a short system exclusive message is one write, a longer one a
// few.
constexpr size_t kMidiPacketsPerWrite = 256;

// A name as a device record holds it: up to the first zero byte, at most
// kDeviceNameBytes - 1 characters.
std::string recordName(const std::string& name);

struct MidiPortDescription {
  std::string name;
};

// The synthesizer's name and its OSS type and subtype.
struct SynthDescription {
  std::string name;
  int type = 0;
  int subtype = 0;
};

class OpenSequencer {
 public:
  explicit OpenSequencer(int fd) : descriptor(fd) {}
  virtual ~OpenSequencer() = default;
  OpenSequencer(const OpenSequencer&) = delete;
  OpenSequencer& operator=(const OpenSequencer&) = delete;

  // Never 0, which the library reads as "not open".
  int fd() const { return descriptor; }

  // Whole 4-byte packets; an empty queue answers -1 with EAGAIN at once.
  virtual ssize_t readPackets(void* buffer, size_t count) = 0;
  // Whole packets of 4 bytes, or 8 for the events whose first byte is 0x80
  // or above; a packet the buffer does not hold whole is not written. As
  // the system call does: -1 with errno set on failure.
  virtual ssize_t writePackets(const void* buffer, size_t count) = 0;

  // Sends count MIDI bytes to MIDI device `device` of the database, in
  // order; true when the device took every byte. The default is the
  // kernel's: each byte one 4-byte packet {5, byte, device, 0}, up to
  // kMidiPacketsPerWrite packets a write; a write the device takes in part
  // goes on with the rest, and a packet it refuses is given up while the
  // ones after it are still written. A device that carries whole messages
  // (ALSA's) encodes the bytes itself instead.
  virtual bool writeMidi(int device, const unsigned char* bytes, size_t count);

  // Whether the library uses MIDI device `device` for input or for output
  // (a port object is set to it), so that a device that connects to its
  // ports does so only for the ones in use. The library says it again for
  // every port in use after an open. False, errno set, when the device
  // could not connect; the default has nothing to connect and says true.
  enum class Direction { Input, Output };
  virtual bool useMidiPort(int device, Direction direction, bool used);

  // The database's questions; false (errno set) when the device cannot
  // answer, for an index it does not have among them.
  virtual bool midiPortCount(int& count) = 0;
  virtual bool synthCount(int& count) = 0;
  virtual bool midiPort(int index, MidiPortDescription& description) = 0;
  virtual bool synth(int index, SynthDescription& description) = 0;

  // Ends the open and closes the descriptor; as close does, -1 with errno
  // set on failure.
  virtual int close() = 0;

 private:
  friend class SequencerDevice;
  int descriptor;
};

class SequencerDevice {
 public:
  // Opens the device for reading and writing; none, with errno set, on
  // failure. Its descriptor is 3 or above (DescriptorNumbers.h).
  std::unique_ptr<OpenSequencer> open(const char* path);

 protected:
  ~SequencerDevice() = default;
  // The open itself; its descriptor may be any number, 0 included.
  virtual std::unique_ptr<OpenSequencer> openDescriptor(const char* path) = 0;
};

// The kernel's OSS sequencer, at the path the library is given.
SequencerDevice& kernelDevice();

// The kernel's device over a descriptor the application handed the library
// (Sequencer_linux::setFd), which the library did not open itself.
std::unique_ptr<OpenSequencer> adoptKernelDescriptor(int fd);

}  // namespace tamblo::detail

#endif

// Internal: the sequencer device behind Sequencer_linux. Every system call on
// the device descriptor goes through one of these operations, so that the
// kernel's device and the library's own devices can stand behind them. Each
// device hands out a real descriptor, so poll works on it, and knows nothing
// of Sequencer_linux or of the database above it.
#ifndef TAMBLO_SEQUENCER_DEVICE_H
#define TAMBLO_SEQUENCER_DEVICE_H

#include <sys/types.h>

#include <cstddef>

namespace tamblo::detail {

class SequencerDevice {
 public:
  // Opens the device for reading and writing. The descriptor is never 0,
  // which the library reads as "not open"; -1 with errno set on failure.
  int openDevice(const char* path);

  // As the system calls do: -1 with errno set on failure.
  virtual int closeDevice(int fd) = 0;
  // Whole 4-byte packets; an empty queue answers -1 with EAGAIN at once.
  virtual ssize_t readPackets(int fd, void* buffer, size_t count) = 0;
  // Whole packets of 4 bytes, or 8 for the events whose first byte is 0x80
  // or above; a packet the buffer does not hold whole is not written.
  virtual ssize_t writePackets(int fd, const void* buffer, size_t count) = 0;
  // The four OSS device requests (number of MIDI ports, of synthesizers,
  // MIDI and synthesizer records), with the kernel's argument layouts.
  virtual int requestInfo(int fd, unsigned long request, void* argument) = 0;

 protected:
  ~SequencerDevice() = default;
  // The open itself; any descriptor number, 0 included.
  virtual int openDescriptor(const char* path) = 0;
};

// The kernel's OSS sequencer, at the path the library is given.
SequencerDevice& kernelDevice();

}  // namespace tamblo::detail

#endif

// Internal: the system calls Sequencer_linux makes on the sequencer device,
// behind one interface so that the kernel's device and the virtual sequencer
// can stand behind it. Both hand out real descriptors, so poll works on them.
#ifndef TAMBLO_SEQUENCER_DEVICE_H
#define TAMBLO_SEQUENCER_DEVICE_H

#include <sys/types.h>

#include <cstddef>

namespace tamblo::detail {

class SequencerDevice {
 public:
  // -1 with errno set on failure, as the system calls do.
  virtual int open(const char* path) = 0;
  virtual int close(int fd) = 0;
  virtual ssize_t read(int fd, void* buffer, size_t count) = 0;
  virtual ssize_t write(int fd, const void* buffer, size_t count) = 0;
  virtual int ioctl(int fd, unsigned long request, void* argument) = 0;

 protected:
  ~SequencerDevice() = default;
};

SequencerDevice& kernelDevice();
SequencerDevice& virtualDevice();

// The device the next open goes to: a virtual sequencer chosen through the
// API or the TAMBLO_SEQUENCER environment variable, else the kernel's.
SequencerDevice& selectedDevice();

// The device behind the descriptor the library holds now (the one that
// opened it), for users of the descriptor outside Sequencer_linux.
SequencerDevice& openedDevice();
void setOpenedDevice(SequencerDevice& device);

// Sequencer_linux::sequencer_fd, read and written atomically so that a
// reading thread may look at it while the application opens or closes.
int loadSequencerFd();
void storeSequencerFd(int fd);

// A thread that reads the shared descriptor outside the application's thread
// holds one of these while it waits and reads: closeSequencerFd does not
// close the descriptor under it (nor let its number be reused), and wakes
// its wait instead. fd() is -1 when the device is closed or closing.
class DescriptorUse {
 public:
  DescriptorUse();
  ~DescriptorUse();
  DescriptorUse(const DescriptorUse&) = delete;
  DescriptorUse& operator=(const DescriptorUse&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Marks the device closed, wakes the waiting readers, waits until none uses
// the descriptor any more and closes it through the device that opened it.
void closeSequencerFd();

// Waits up to timeoutMs (-1: no limit) for a packet on fd. 1: readable,
// 0: time-out, interrupted, or woken by a close; -1: the descriptor failed,
// hung up without data, or is not open.
int waitReadable(int fd, int timeoutMs);

}  // namespace tamblo::detail

#endif

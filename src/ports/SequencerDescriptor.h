// Internal: the one descriptor of the sequencer device that the process
// shares (Sequencer_linux::sequencer_fd), the open device behind it, and the
// rules for using it from a thread other than the application's: the reader
// thread holds a DescriptorUse while it waits and reads, so that a close
// from the application neither closes the descriptor under it nor lets its
// number be reused while it is inside a read.
#ifndef TAMBLO_SEQUENCER_DESCRIPTOR_H
#define TAMBLO_SEQUENCER_DESCRIPTOR_H

#include <atomic>

#include "device/SequencerDevice.h"

namespace tamblo::detail {

// Unless the device is open already, opens path through the selected device
// and stores the descriptor (-1 when the open failed). True when the device
// is open afterwards.
bool openSequencerFd(const char* path);

// Marks the device closed, wakes the readers waiting in waitReadable, waits
// (blocking, without spinning) until no DescriptorUse holds the descriptor
// any more and closes it through the device that opened it. Of several
// closers at once, exactly one closes; the others return at once.
void closeSequencerFd();

// Sequencer_linux::sequencer_fd, read atomically so that a reading thread
// may look at it while the application opens or closes.
int loadSequencerFd();

// Sequencer_linux::setFd: the library holds fd from now on (none when fd is
// negative: -1 is "not open"). A descriptor of a device the library opened
// and a setFd replaced (the same number, the same open file) makes that
// device the library's again; any other is taken as a descriptor of the
// kernel's device. The open device held before stays open, as its
// descriptor does.
void adoptSequencerFd(int fd);

// Held by a thread while it waits on, reads or writes the shared
// descriptor. fd() is -1 and device() null when the device is closed or
// closing; the open device stays valid while this is held. Taking and
// dropping one costs two atomic operations and no system call unless a
// close waits for it.
class DescriptorUse {
 public:
  DescriptorUse();
  ~DescriptorUse();
  DescriptorUse(const DescriptorUse&) = delete;
  DescriptorUse& operator=(const DescriptorUse&) = delete;
  int fd() const { return heldFd; }
  OpenSequencer* device() const { return heldDevice; }

 private:
  int heldFd;
  OpenSequencer* heldDevice;
};

// Writes whole packets to the open device, holding a DescriptorUse; what
// the device's write returned, -1 with EBADF when the device is not open.
long writePackets(const unsigned char* packets, size_t size);
// Sends MIDI bytes to a MIDI device of the open device, holding a
// DescriptorUse (OpenSequencer::writeMidi); false, errno EBADF, when the
// device is not open.
bool writeMidi(int device, const unsigned char* bytes, size_t count);

// Every open and close of the shared descriptor (and every setFd) counts
// one change. A reader that found the descriptor closed or failing waits for
// the next change instead of trying again and again: it blocks until the
// count differs from the one it saw, or until keepWaiting reads false after
// wakeDescriptorWaiters.
unsigned descriptorChanges();
void waitForDescriptorChange(unsigned seen, const std::atomic<bool>& keepWaiting);
void wakeDescriptorWaiters();

// Waits up to timeoutMs (-1: no limit) for a packet on fd. 1: readable,
// 0: time-out, interrupted, or woken by a close; -1: the descriptor failed,
// hung up without data, or is not open.
int waitReadable(int fd, int timeoutMs);

}  // namespace tamblo::detail

#endif

#include "ports/SequencerDescriptor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Sequencer_linux.h"
#include "device/PacketSocket.h"
#include "foundation/DescriptorNumbers.h"
#include "ports/PortUse.h"
#include "selection/DeviceSelection.h"

namespace tamblo::detail {
namespace {

// The open device behind sequencer_fd. It is set before the descriptor is
// stored and taken away after the descriptor is, so a user that sees a
// descriptor (0 or above) and then a device sees the device of that
// descriptor.
std::atomic<OpenSequencer*> current{nullptr};

// Threads inside a DescriptorUse, and closers waiting for them to leave.
// closers changes only under closeMutex; a user that leaves while a close is
// pending takes the mutex to wake it, others never touch it.
std::atomic<int> descriptorUsers{0};
std::atomic<int> closers{0};

struct ReplacedDevice {
  std::unique_ptr<OpenSequencer> device;
  SocketId id;
  bool identifiedQ = false;
};

ReplacedDevice replacedDevice(OpenSequencer* device) {
  ReplacedDevice kept;
  kept.device.reset(device);
  kept.identifiedQ = socketIdOf(device->fd(), kept.id);
  return kept;
}

struct Locks {
  // Keeps opens, closes and adoptions of a descriptor from interleaving.
  std::mutex openMutex;
  // Open devices replaced by an adopted descriptor: a reader may still hold
  // one, so they are kept (they are as rare as setFd calls), each with the
  // identity of its descriptor, so that setFd can give it back.
  std::vector<ReplacedDevice> replaced;
  std::mutex closeMutex;
  std::condition_variable usersLeft;
};

// Never destroyed: a reader thread may still leave its DescriptorUse while
// the process runs its static destructors.
Locks& locks() {
  static Locks* made = new Locks;
  return *made;
}

// Readable while a close waits for the readers to leave their poll.
int closingSignal() {
  static int fd = offStandardStreams(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  return fd;
}

void raiseClosingSignal() {
  uint64_t one = 1;
  ssize_t ignored = ::write(closingSignal(), &one, sizeof one);
  (void)ignored;
}

void lowerClosingSignal() {
  uint64_t count;
  ssize_t ignored = ::read(closingSignal(), &count, sizeof count);
  (void)ignored;
}

// The changes of the descriptor, and the readers waiting for one. Leaked on
// purpose: a reader may still wait here while the process ends.
std::atomic<unsigned> changes{0};
std::mutex& changeMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
std::condition_variable& changed() {
  static std::condition_variable* condition = new std::condition_variable;
  return *condition;
}

void announceChange() {
  std::lock_guard<std::mutex> lock(changeMutex());
  changes.fetch_add(1, std::memory_order_seq_cst);
  changed().notify_all();
}

}  // namespace

unsigned descriptorChanges() { return changes.load(std::memory_order_seq_cst); }

void waitForDescriptorChange(unsigned seen, const std::atomic<bool>& keepWaiting) {
  std::unique_lock<std::mutex> lock(changeMutex());
  changed().wait(lock, [&] {
    return changes.load(std::memory_order_seq_cst) != seen ||
           !keepWaiting.load(std::memory_order_seq_cst);
  });
}

void wakeDescriptorWaiters() {
  std::lock_guard<std::mutex> lock(changeMutex());
  changed().notify_all();
}

int loadSequencerFd() { return __atomic_load_n(&Sequencer_linux::sequencer_fd, __ATOMIC_SEQ_CST); }

namespace {

void storeSequencerFd(int fd) {
  __atomic_store_n(&Sequencer_linux::sequencer_fd, fd, __ATOMIC_SEQ_CST);
  announceChange();
}

}  // namespace

bool openSequencerFd(const char* path) {
  if (loadSequencerFd() >= 0) return true;
  // Chosen before the lock: an invalid TAMBLO_SEQUENCER ends the process
  // here, and the end may close the device.
  SequencerDevice& device = selectedDevice();
  std::lock_guard<std::mutex> lock(locks().openMutex);
  if (loadSequencerFd() >= 0) return true;
  std::unique_ptr<OpenSequencer> opened = device.open(path);
  if (!opened) {
    int error = errno;
    storeSequencerFd(-1);
    errno = error;
    return false;
  }
  tellPortsInUse(*opened);
  const int fd = opened->fd();
  current.store(opened.release(), std::memory_order_seq_cst);
  storeSequencerFd(fd);
  return true;
}

namespace {

// A device the library opened and a setFd replaced, when fd is still its
// descriptor (the same number and the same open file): taken out of the
// kept ones, for the library to use again.
std::unique_ptr<OpenSequencer> takeReplaced(int fd) {
  SocketId id;
  if (fd < 0 || !socketIdOf(fd, id)) return nullptr;
  std::vector<ReplacedDevice>& replaced = locks().replaced;
  for (auto kept = replaced.begin(); kept != replaced.end(); ++kept) {
    if (kept->device->fd() == fd && kept->identifiedQ && kept->id == id) {
      std::unique_ptr<OpenSequencer> device = std::move(kept->device);
      replaced.erase(kept);
      return device;
    }
  }
  return nullptr;
}

}  // namespace

void adoptSequencerFd(int fd) {
  std::lock_guard<std::mutex> lock(locks().openMutex);
  OpenSequencer* held = current.load(std::memory_order_seq_cst);
  if (held && held->fd() == fd && loadSequencerFd() == fd) return;
  // A descriptor the library opened itself is its device again; any other
  // is the kernel's.
  std::unique_ptr<OpenSequencer> adopted = takeReplaced(fd);
  if (adopted) {
    tellPortsInUse(*adopted);
  } else if (fd >= 0) {
    adopted = adoptKernelDescriptor(fd);
  }
  // Taken away before the descriptor changes, as a close does.
  storeSequencerFd(-1);
  OpenSequencer* before = current.exchange(adopted.release(), std::memory_order_seq_cst);
  if (before) locks().replaced.push_back(replacedDevice(before));
  storeSequencerFd(fd);
}

DescriptorUse::DescriptorUse() {
  // Sequentially consistent on both sides: either this sees the closer's -1
  // (or its taking away of the device), or the closer sees this user and
  // waits for it.
  descriptorUsers.fetch_add(1, std::memory_order_seq_cst);
  heldFd = loadSequencerFd();
  heldDevice = heldFd >= 0 ? current.load(std::memory_order_seq_cst) : nullptr;
  if (!heldDevice) heldFd = -1;
}

DescriptorUse::~DescriptorUse() {
  // Either this sees the pending close, or the closer (which counts itself
  // before it looks at the users) sees this user gone.
  if (descriptorUsers.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
      closers.load(std::memory_order_seq_cst) != 0) {
    std::lock_guard<std::mutex> lock(locks().closeMutex);
    locks().usersLeft.notify_all();
  }
}

void closeSequencerFd() {
  int fd;
  std::unique_ptr<OpenSequencer> device;
  {
    std::lock_guard<std::mutex> lock(locks().openMutex);
    fd = __atomic_exchange_n(&Sequencer_linux::sequencer_fd, -1, __ATOMIC_SEQ_CST);
    if (fd >= 0) device.reset(current.exchange(nullptr, std::memory_order_seq_cst));
  }
  if (fd < 0) return;
  announceChange();
  {
    std::unique_lock<std::mutex> lock(locks().closeMutex);
    if (closers.fetch_add(1, std::memory_order_seq_cst) == 0) raiseClosingSignal();
    locks().usersLeft.wait(lock,
                           [] { return descriptorUsers.load(std::memory_order_seq_cst) == 0; });
    if (closers.fetch_sub(1, std::memory_order_seq_cst) == 1) lowerClosingSignal();
  }
  if (device && device->fd() == fd) {
    device->close();
    return;
  }
  // A descriptor stored behind the library's back: the open device it
  // replaced stays open, as a reader may still hold it.
  ::close(fd);
  if (device) {
    std::lock_guard<std::mutex> lock(locks().openMutex);
    locks().replaced.push_back(replacedDevice(device.release()));
  }
}

long writePackets(const unsigned char* packets, size_t size) {
  DescriptorUse use;
  if (!use.device()) {
    errno = EBADF;
    return -1;
  }
  return static_cast<long>(use.device()->writePackets(packets, size));
}

bool writeMidi(int device, const unsigned char* bytes, size_t count) {
  DescriptorUse use;
  if (!use.device()) {
    errno = EBADF;
    return false;
  }
  return use.device()->writeMidi(device, bytes, count);
}

int waitReadable(int fd, int timeoutMs) {
  if (fd < 0) return -1;
  pollfd entries[2] = {{fd, POLLIN, 0}, {closingSignal(), POLLIN, 0}};
  int ready = ::poll(entries, entries[1].fd < 0 ? 1 : 2, timeoutMs);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0 || entries[1].revents) return 0;
  if (entries[0].revents & POLLIN) return 1;
  return -1;  // POLLERR, POLLHUP or POLLNVAL without data
}

}  // namespace tamblo::detail

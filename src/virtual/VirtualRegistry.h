// Internal: the live virtual sequencers of the process, the one installed,
// and what a fork does to them.
#ifndef TAMBLO_VIRTUAL_REGISTRY_H
#define TAMBLO_VIRTUAL_REGISTRY_H

#include <mutex>
#include <vector>

#include "VirtualSequencer.h"
#include "virtual/VirtualSequencerImpl.h"

namespace tamblo::detail {

class VirtualRegistry {
 public:
  // Made at the first use, never destroyed: it outlives every static
  // destructor that may still close a descriptor.
  static VirtualRegistry& instance();

  void add(VirtualSequencer& sequencer, VirtualSequencerImpl& impl);
  // Also uninstalls it.
  void remove(VirtualSequencer& sequencer);

  void install(VirtualSequencer* sequencer);
  void uninstall(const VirtualSequencer* sequencer);
  VirtualSequencer* installed();

  // Calls found on the live sequencers' emulations, each under its own lock,
  // in the order they were made, until found returns true; then returns
  // true. The registry lock is held throughout, so none of them can go away
  // meanwhile.
  template <class Found>
  bool findFirst(Found found) {
    std::lock_guard<std::mutex> lock(mutex);
    for (Entry& entry : live) {
      std::lock_guard<std::mutex> implLock(entry.impl->mutex);
      if (found(*entry.sequencer, *entry.impl)) return true;
    }
    return false;
  }

  // Calls use on the emulation of the given serial number under its lock,
  // if it still lives; false when it is gone.
  template <class Use>
  bool withLive(unsigned long serial, Use use) {
    return findFirst([&](VirtualSequencer&, VirtualSequencerImpl& impl) {
      if (impl.serial != serial) return false;
      use(impl);
      return true;
    });
  }

  // True in a child forked while virtual sequencers were live: their drain
  // threads stayed in the parent.
  static bool forkedWithSequencers();

 private:
  struct Entry {
    VirtualSequencer* sequencer;
    VirtualSequencerImpl* impl;
  };

  VirtualRegistry() = default;
  static void lockAllForFork();
  static void unlockAllAfterFork();
  static void unlockAllInChild();

  std::mutex mutex;
  std::vector<Entry> live;
  VirtualSequencer* installedOne = nullptr;
};

}  // namespace tamblo::detail

#endif

#include "virtual/VirtualRegistry.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "virtual/VirtualDevice.h"

namespace tamblo::detail {
namespace {

std::atomic<bool> forkedWithLiveQ{false};

}  // namespace

VirtualRegistry& VirtualRegistry::instance() {
  static VirtualRegistry* made = [] {
    VirtualRegistry* registry = new VirtualRegistry;
    pthread_atfork(lockAllForFork, unlockAllAfterFork, unlockAllInChild);
    return registry;
  }();
  return *made;
}

void VirtualRegistry::add(VirtualSequencer& sequencer, VirtualSequencerImpl& impl) {
  std::lock_guard<std::mutex> lock(mutex);
  live.push_back({&sequencer, &impl});
}

void VirtualRegistry::remove(VirtualSequencer& sequencer) {
  std::lock_guard<std::mutex> lock(mutex);
  live.erase(std::remove_if(live.begin(), live.end(),
                            [&sequencer](const Entry& e) { return e.sequencer == &sequencer; }),
             live.end());
  if (installedOne == &sequencer) installedOne = nullptr;
}

void VirtualRegistry::install(VirtualSequencer* sequencer) {
  std::lock_guard<std::mutex> lock(mutex);
  installedOne = sequencer;
}

void VirtualRegistry::uninstall(const VirtualSequencer* sequencer) {
  std::lock_guard<std::mutex> lock(mutex);
  if (installedOne == sequencer) installedOne = nullptr;
}

VirtualSequencer* VirtualRegistry::installed() {
  std::lock_guard<std::mutex> lock(mutex);
  return installedOne;
}

bool VirtualRegistry::forkedWithSequencers() {
  return forkedWithLiveQ.load(std::memory_order_relaxed);
}

// A fork must not copy a lock held by a drain thread: all of them are taken
// around it. In the child the sequencers keep working (reading what was
// written happens in the calls that ask for it), only without a drain thread.
void VirtualRegistry::lockAllForFork() {
  VirtualRegistry& registry = instance();
  registry.mutex.lock();
  for (Entry& entry : registry.live) entry.impl->mutex.lock();
}

void VirtualRegistry::unlockAllAfterFork() {
  VirtualRegistry& registry = instance();
  for (Entry& entry : registry.live) entry.impl->mutex.unlock();
  registry.mutex.unlock();
}

void VirtualRegistry::unlockAllInChild() {
  VirtualRegistry& registry = instance();
  if (!registry.live.empty()) forkedWithLiveQ.store(true, std::memory_order_relaxed);
  for (Entry& entry : registry.live) {
    entry.impl->orphanedQ = true;
    entry.impl->mutex.unlock();
  }
  registry.mutex.unlock();
}

// ---- the sequencers the library may open ----

VirtualSequencer* installedSequencer() { return VirtualRegistry::instance().installed(); }

namespace {

std::mutex environmentMutex;
VirtualSequencer* environmentMade = nullptr;

}  // namespace

VirtualSequencer* environmentSequencer() {
  std::lock_guard<std::mutex> lock(environmentMutex);
  if (environmentMade) return environmentMade;
  const char* text = std::getenv("TAMBLO_SEQUENCER");
  // "kernel" and "alsa" name devices of their own.
  if (!text || !*text || std::strcmp(text, "kernel") == 0 || std::strcmp(text, "alsa") == 0)
    return nullptr;
  // Made once and kept: the library may hold its descriptor until the end.
  environmentMade = new VirtualSequencer(std::string(text));
  return environmentMade;
}

}  // namespace tamblo::detail

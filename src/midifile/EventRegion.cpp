#include "midifile/EventRegion.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <new>

namespace tamblo::detail {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Smaller regions keep ordinary pages: a huge page would make the first
// touch of a small file's events clear two megabytes.
constexpr std::size_t kHugeRegion = std::size_t{4} << 20;
// How far ahead of the slot being built abandoned events are destroyed: a
// run that stays in the cache until the new events are written over it.
constexpr std::size_t kCleanAhead = std::size_t{16} << 10;
// What an array new-expression puts before the elements: their count.
constexpr std::size_t kCookie = sizeof(std::size_t);

// The tracks own their blocks as if an array new-expression had made them,
// so the block must look like one: the element count right before the
// elements, as the compiler's array layout has it. Checked once on an
// array the compiler makes; without that layout no region is used.
bool arrayLayoutKnown() {
  static const bool known = [] {
    auto* events = new _MFEvent[3];
    std::size_t count = 0;
    std::memcpy(&count, reinterpret_cast<unsigned char*>(events) - kCookie, sizeof count);
    delete[] events;
    return count == 3 && alignof(_MFEvent) <= kCookie && sizeof(_MFEvent) % kCookie == 0;
  }();
  return known;
}

// The track's members, which its class keeps to itself and its kin.
struct TrackStorage : Collection<_MFEvent> {
  static void attach(Collection<_MFEvent>& track, _MFEvent* events, long count) {
    track.*(&TrackStorage::elements) = Storage{events};
    track.*(&TrackStorage::allocSize) = count;
    track.*(&TrackStorage::size) = count;
  }
  static void detach(Collection<_MFEvent>& track) {
    track.*(&TrackStorage::elements) = Storage{nullptr};
    track.*(&TrackStorage::allocSize) = 0;
    track.*(&TrackStorage::size) = 0;
  }
};

// Every region by its first byte, and each owner's. The span from the
// lowest byte of any region made to the end of the highest only widens, so
// that a block outside it (any array of events the heap gave) is known to
// be none of the regions' without the lock.
struct Registry {
  std::mutex lock;
  std::map<const unsigned char*, EventRegion*, std::greater<>> byAddress;
  std::map<const MidiFile*, EventRegion*> byOwner;
  std::atomic<long> count{0};
  std::atomic<std::uintptr_t> lowest{UINTPTR_MAX};
  std::atomic<std::uintptr_t> highest{0};

  // Under the lock.
  void widen(const unsigned char* base, std::size_t size) {
    const auto first = reinterpret_cast<std::uintptr_t>(base);
    if (first < lowest.load(std::memory_order_relaxed)) {
      lowest.store(first, std::memory_order_release);
    }
    if (first + size > highest.load(std::memory_order_relaxed)) {
      highest.store(first + size, std::memory_order_release);
    }
  }
  bool spans(const void* block) const {
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    return at >= lowest.load(std::memory_order_acquire) &&
           at < highest.load(std::memory_order_acquire);
  }
};

Registry& registry() {
  static auto* all = new Registry;  // outlives every static destructor
  return *all;
}

unsigned char* mapRegion(std::size_t& size) {
  const bool huge = size >= kHugeRegion;
  size = (size + kHugePage - 1) / kHugePage * kHugePage;
  const std::size_t extra = huge ? kHugePage : 0;
  void* mapped = ::mmap(nullptr, size + extra, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto* start = static_cast<unsigned char*>(mapped);
  if (huge) {
    // Huge pages need a start on their boundary: the rest is given back.
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t head = (kHugePage - address % kHugePage) % kHugePage;
    if (head > 0) ::munmap(start, head);
    if (extra - head > 0) ::munmap(start + head + size, extra - head);
    start += head;
    ::madvise(start, size, MADV_HUGEPAGE);  // only a hint: without huge pages nothing changes
  }
  return start;
}

}  // namespace

EventRegion::EventRegion(unsigned char* base, std::size_t size)
    : base(base), size(size), cleanLimit(base + size) {}

EventRegion::~EventRegion() { ::munmap(base, size); }

EventRegion* EventRegion::forReading(const MidiFile* owner, std::size_t events,
                                     std::size_t tracks) {
  if (!arrayLayoutKnown()) return nullptr;
  const std::size_t most = (std::size_t{1} << 46) / sizeof(_MFEvent);
  if (events > most || tracks > most) return nullptr;
  std::size_t wanted = events * sizeof(_MFEvent) + tracks * kCookie;
  Registry& all = registry();
  std::lock_guard<std::mutex> hold(all.lock);
  auto found = all.byOwner.find(owner);
  if (found != all.byOwner.end()) {
    EventRegion* region = found->second;
    if (region->liveBlocks() == 0 && region->size >= wanted) {
      region->restart();
      return region;
    }
    // Too small, or some of its blocks moved out of the owner's tracks: it
    // goes when they do.
    region->cleanAll();
    region->orphanQ = true;
    all.byOwner.erase(found);
    if (region->liveBlocks() == 0) {
      all.byAddress.erase(region->base);
      all.count.fetch_sub(1);
      delete region;
    }
  }
  unsigned char* base = mapRegion(wanted);
  if (base == nullptr) return nullptr;
  auto* region = new EventRegion(base, wanted);
  all.byOwner[owner] = region;
  all.byAddress[base] = region;
  all.widen(base, wanted);
  all.count.fetch_add(1);
  return region;
}

EventRegion* EventRegion::of(const MidiFile* owner) {
  Registry& all = registry();
  if (all.count.load() == 0) return nullptr;
  std::lock_guard<std::mutex> hold(all.lock);
  auto found = all.byOwner.find(owner);
  return found == all.byOwner.end() ? nullptr : found->second;
}

void EventRegion::release(const MidiFile* owner) {
  Registry& all = registry();
  if (all.count.load() == 0) return;
  std::lock_guard<std::mutex> hold(all.lock);
  auto found = all.byOwner.find(owner);
  if (found == all.byOwner.end()) return;
  EventRegion* region = found->second;
  all.byOwner.erase(found);
  region->cleanAll();
  region->orphanQ = true;
  if (region->liveBlocks() == 0) {
    all.byAddress.erase(region->base);
    all.count.fetch_sub(1);
    delete region;
  }
}

bool EventRegion::freeBlock(void* block) {
  Registry& all = registry();
  if (all.count.load() == 0 || !all.spans(block)) return false;
  const auto* at = static_cast<const unsigned char*>(block);
  std::lock_guard<std::mutex> hold(all.lock);
  auto found = all.byAddress.lower_bound(at);  // the last region starting at or before it
  if (found == all.byAddress.end()) return false;
  EventRegion* region = found->second;
  if (at >= region->base + region->size) return false;
  ++region->freedBlocks;
  if (region->orphanQ && region->liveBlocks() == 0) {
    all.byAddress.erase(found);
    all.count.fetch_sub(1);
    delete region;
  }
  return true;
}

_MFEvent* EventRegion::open(Collection<_MFEvent>& track, long most) {
  if (most <= 0 || track.getAllocSize() != 0) return nullptr;
  const std::size_t room = size - used;
  if (room < kCookie || static_cast<std::size_t>(most) > (room - kCookie) / sizeof(_MFEvent)) {
    return nullptr;
  }
  unsigned char* block = base + used;
  // The count keep writes before the slots: nothing abandoned may lie there.
  if (block + kCookie > cleanLimit) clean(block + kCookie);
  return reinterpret_cast<_MFEvent*>(block + kCookie);
}

void EventRegion::keep(Collection<_MFEvent>& track, _MFEvent* slots, long count) {
  if (count <= 0) return;
  unsigned char* block = base + used;
  // The count goes where the array's layout keeps it.
  const auto elements = static_cast<std::size_t>(count);
  std::memcpy(block, &elements, sizeof elements);
  used += kCookie + elements * sizeof(_MFEvent);
  TrackStorage::attach(track, slots, count);
  ++keptBlocks;
}

bool EventRegion::holds(Collection<_MFEvent>& track) const {
  if (track.getAllocSize() == 0) return false;
  const auto* at = reinterpret_cast<const unsigned char*>(track.getBase());
  return at >= base && at < base + size;
}

void EventRegion::abandon(Collection<_MFEvent>& track) {
  abandoned.push_back({track.getBase(), track.getAllocSize()});
  TrackStorage::detach(track);
  --keptBlocks;
}

void EventRegion::restart() {
  used = 0;
  abandoned.erase(abandoned.begin(), abandoned.begin() + static_cast<std::ptrdiff_t>(abandonedAt));
  abandonedAt = 0;
  auto earlier = [](const Abandoned& a, const Abandoned& b) { return a.first < b.first; };
  if (!std::is_sorted(abandoned.begin(), abandoned.end(), earlier)) {
    std::sort(abandoned.begin(), abandoned.end(), earlier);
  }
  cleanLimit = abandoned.empty() ? base + size
                                 : reinterpret_cast<const unsigned char*>(abandoned.front().first);
}

void EventRegion::clean(const unsigned char* end) {
  const unsigned char* ahead = end + kCleanAhead;
  while (abandonedAt < abandoned.size()) {
    Abandoned& run = abandoned[abandonedAt];
    while (run.count > 0 && reinterpret_cast<const unsigned char*>(run.first) < ahead) {
      // An event whose bytes are held in the event itself owns nothing.
      if (run.first->data.getAllocSize() > static_cast<long>(sizeof(unsigned char*))) {
        run.first->~_MFEvent();
      }
      ++run.first;
      --run.count;
    }
    if (run.count > 0) break;
    ++abandonedAt;
  }
  cleanLimit = abandonedAt < abandoned.size()
                   ? reinterpret_cast<const unsigned char*>(abandoned[abandonedAt].first)
                   : base + size;
}

void EventRegion::cleanAll() {
  clean(base + size);
  abandoned.clear();
  abandonedAt = 0;
}

}  // namespace tamblo::detail

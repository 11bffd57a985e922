/*
 * Builds and copies timed events whose bytes sit in a growable array, and chooses where whole
 * arrays of events get their memory. The constructors begin with an empty byte array and append
 * what they were given, while copying goes through the assignment operator. Array new and array
 * delete decide by the same size threshold, so both have to see the same byte count for a block.
 */
#include "_MFEvent.h"

#include <sys/mman.h>

#include <initializer_list>
#include <new>

#include "midifile/EventRegion.h"
#include "midifile/MidiBytes.h"

namespace {

void startEmpty(Array<unsigned char>& data) {
  data.setSize(0);
  data.allowGrowth(1);
}

// Only the low eight bits of a value are kept: 0x190 would be stored as 0x90.
void fill(Array<unsigned char>& data, std::initializer_list<int> values) {
  startEmpty(data);
  for (int value : values) {
    unsigned char byte = static_cast<unsigned char>(value);
    data.append(byte);
  }
}

// Smaller arrays come from the ordinary heap.
constexpr std::size_t kMappedArrayBytes = std::size_t{4} << 20;

}  // namespace

_MFEvent::_MFEvent() : time(0), track(0) { startEmpty(data); }

_MFEvent::_MFEvent(int command) : time(0), track(0) { fill(data, {command}); }

_MFEvent::_MFEvent(int command, int p1) : time(0), track(0) { fill(data, {command, p1}); }

_MFEvent::_MFEvent(int command, int p1, int p2) : time(0), track(0) {
  fill(data, {command, p1, p2});
}

_MFEvent::_MFEvent(int track, int command, int p1, int p2) : time(0), track(track) {
  fill(data, {command, p1, p2});
}

_MFEvent::_MFEvent(int time, int track, int command, int p1, int p2) : time(time), track(track) {
  fill(data, {command, p1, p2});
}

_MFEvent::_MFEvent(const _MFEvent& other) : time(other.time), track(other.track) {
  startEmpty(data);
  *this = other;
}

_MFEvent& _MFEvent::operator=(const _MFEvent& other) {
  if (this != &other) {
    time = other.time;
    track = other.track;
    auto& source = const_cast<Array<unsigned char>&>(other.data);
    tamblo::detail::assignBytes(data, source.getBase(), static_cast<std::size_t>(source.getSize()));
  }
  return *this;
}

_MFEvent::~_MFEvent() = default;

void* _MFEvent::operator new[](std::size_t bytes) {
  if (bytes < kMappedArrayBytes) return ::operator new[](bytes);
  // An anonymous mapping starts on a page boundary and reads as zeros. Failure comes back as
  // MAP_FAILED, not null, hence the test against it.
  void* events = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (events == MAP_FAILED) throw std::bad_alloc();
  ::madvise(events, bytes, MADV_HUGEPAGE);  // only a hint: without huge pages nothing changes
  return events;
}

void _MFEvent::operator delete[](void* events, std::size_t bytes) noexcept {
  // The region is asked first: a block it takes back must not reach the heap or munmap as well.
  if (tamblo::detail::EventRegion::freeBlock(events)) return;
  // The size alone tells how the block was obtained: 4194303 bytes came from the heap, 4194304
  // from mmap.
  if (bytes < kMappedArrayBytes) {
    ::operator delete[](events);
  } else if (events) {
    ::munmap(events, bytes);
  }
}

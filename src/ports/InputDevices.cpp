/*
 * Holds the message queue, the ring of system exclusive slots and the count of dropped input for
 * each device. make() sizes the tables for as many devices as may be added later, grow() fills
 * further entries and then raises the count, and free() takes everything down. The queue and slot
 * tables are reached through references to the caller's own pointers, so the caller sees them
 * change. A lock per device guards its slots, while the drop counts are atomic.
 */
#include "ports/InputDevices.h"

#include <cstring>

#include "Diagnostic.h"

namespace tamblo::detail {
namespace {

constexpr int kSlotAllocation = 32;
constexpr int kViews = 8;

void setUpSlot(Array<unsigned char>& slot) {
  slot.allowGrowth(0);
  slot.setSize(0);
  slot.setAllocSize(kSlotAllocation);
  slot.setSize(0);
  slot.setGrowth(kSlotAllocation);
}

// Application-side only: message() hands out references to these in turn.
// Made at the first call rather than at load (no allocation: a message is
// bytes).
MidiMessage& nextView() {
  // With eight views, a returned reference keeps its message through the next seven calls; the
  // eighth overwrites it.
  static MidiMessage views[kViews];
  static int next = 0;
  MidiMessage& view = views[next];
  next = (next + 1) % kViews;
  return view;
}

}  // namespace

InputDevices::InputDevices(MidiInputQueue**& queues, int*& nextSlot, Array<unsigned char>**& slots)
    : queues(queues), nextSlot(nextSlot), slots(slots) {}

void InputDevices::make(int devices, int capacity) {
  free();
  if (devices <= 0) return;
  // The tables get their full length here, so adding devices never moves them: make(2, 8)
  // allocates eight entries and fills two.
  room = capacity > devices ? capacity : devices;
  const auto slotsMade = static_cast<size_t>(room);
  queues = new MidiInputQueue*[slotsMade]();
  nextSlot = new int[slotsMade]();
  slots = new Array<unsigned char>*[slotsMade]();
  locks = std::make_unique<std::mutex[]>(slotsMade);
  droppedCounts = std::make_unique<std::atomic<std::uint64_t>[]>(slotsMade);
  for (size_t d = 0; d < slotsMade; ++d) droppedCounts[d].store(0);
  grow(devices);
}

void InputDevices::grow(int devices) {
  const int made = count.load(std::memory_order_relaxed);
  // Requests beyond the room are cut to it: with room for 8 and 2 made, grow(12) fills entries 2
  // to 7. A smaller request than what exists changes nothing.
  const int wanted = devices < room ? devices : room;
  if (!queues || wanted <= made) return;
  for (int d = made; d < wanted; ++d) {
    queues[d] = new MidiInputQueue(kQueueCapacity);
    slots[d] = new Array<unsigned char>[kSlots];
    for (int k = 0; k < kSlots; ++k) setUpSlot(slots[d][k]);
  }
  // Last: the reader takes up the new devices once it sees the count.
  count.store(wanted, std::memory_order_release);
}

void InputDevices::free() {
  // Entries from this count up to the room are still null. The slots and queues go before the
  // tables that point to them.
  const int made = count.load(std::memory_order_relaxed);
  if (slots) {
    for (int d = 0; d < made; ++d) delete[] slots[d];
  }
  if (queues) {
    for (int d = 0; d < made; ++d) delete queues[d];
  }
  delete[] slots;
  delete[] queues;
  delete[] nextSlot;
  // Null pointers and a zero count let free() run again, as make() does at its start, and make
  // grow() do nothing until the next make().
  slots = nullptr;
  queues = nullptr;
  nextSlot = nullptr;
  locks.reset();
  droppedCounts.reset();
  count.store(0, std::memory_order_relaxed);
  room = 0;
}

void InputDevices::nothingToExtract() {
  Diagnostic::fatal(Diagnostic::Err, "Error: no elements in buffer to extract.");
}

MidiMessage& InputDevices::message(int device, int index) {
  MidiInputQueue& queue = *queues[device];
  if (queue.capacity() == 0) {
    Diagnostic::fatal(Diagnostic::Err, "Error: buffer has no allocated space");
  }
  // Both signs count backwards: 3 and -3 name the same message. Widening comes before the negation
  // because the negative of INT_MIN does not fit an int.
  const long long back = index < 0 ? -static_cast<long long>(index) : index;
  // A capacity of 16 admits 0 to 15.
  if (back >= queue.capacity()) {
    Diagnostic::fatalParts(Diagnostic::Err, "Error:   Invalid access: ", back, ", maximum is ",
                           queue.capacity() - 1);
  }
  MidiMessage& view = nextView();
  view = queue.history(static_cast<int>(back));
  return view;
}

void InputDevices::insert(int device, const MidiMessage& message) {
  queues[device]->insert(message);
}

int InputDevices::getBufferSize(int device) const { return queues[device]->capacity(); }

long InputDevices::getLostCount(int device) const {
  // Adds messages overwritten in the queue to input dropped before it got there.
  return static_cast<long>(queues[device]->overwritten()) + getDroppedSysexCount(device);
}

long InputDevices::getDroppedSysexCount(int device) const {
  return static_cast<long>(
      droppedCounts[static_cast<size_t>(device)].load(std::memory_order_relaxed));
}

void InputDevices::countDropped(int device) {
  droppedCounts[static_cast<size_t>(device)].fetch_add(1, std::memory_order_relaxed);
}

void InputDevices::setBufferSize(int device, int size) {
  if (size < 0) {
    Diagnostic::fatalParts(Diagnostic::Err, "Error: cannot have a negative buffer size: ", size);
  }
  queues[device]->resize(size);
  // The dropped part of the lost count starts over with the resized queue.
  droppedCounts[static_cast<size_t>(device)].store(0, std::memory_order_relaxed);
}

Array<unsigned char>& InputDevices::slot(int device, int number) const {
  // The mask wraps any number into the ring, so kSlots must be a power of two; number kSlots lands
  // on slot 0 again.
  return slots[device][number & (kSlots - 1)];
}

int InputDevices::storeSysex(int device, const unsigned char* bytes, int size) {
  // A negative size or missing bytes still uses up a slot, which is left empty.
  if (size < 0 || (size > 0 && !bytes)) size = 0;
  std::lock_guard<std::mutex> hold(locks[static_cast<size_t>(device)]);
  int number = nextSlot[device] & (kSlots - 1);
  // Slots are reused in turn, so a message's bytes last until kSlots further ones have been stored
  // for the same device.
  nextSlot[device] = (number + 1) & (kSlots - 1);
  Array<unsigned char>& target = slot(device, number);
  target.setSize(size);
  if (size > 0) std::memcpy(target.getBase(), bytes, static_cast<size_t>(size));
  return number;
}

unsigned char* InputDevices::getSysex(int device, int number) {
  std::lock_guard<std::mutex> hold(locks[static_cast<size_t>(device)]);
  Array<unsigned char>& target = slot(device, number);
  // Null stands for an empty slot and for a single byte alike; getSysexSize() tells them apart.
  return target.getSize() < 2 ? nullptr : target.getBase();
}

int InputDevices::getSysexSize(int device, int number) {
  std::lock_guard<std::mutex> hold(locks[static_cast<size_t>(device)]);
  return static_cast<int>(slot(device, number).getSize());
}

void InputDevices::clearSysex(int device, int number) {
  std::lock_guard<std::mutex> hold(locks[static_cast<size_t>(device)]);
  Array<unsigned char>& target = slot(device, number);
  target.setSize(0);
  // Gives back what a long message made the slot allocate, returning it to its initial 32 bytes.
  if (target.getAllocSize() != kSlotAllocation) target.setAllocSize(kSlotAllocation);
  target.setSize(0);
}

MidiMessage& InputDevices::noMessage() {
  // Never deleted, so the reference stays valid even while static objects are destroyed at exit.
  // All callers share this one object, and a change made through it is seen by the others.
  static MidiMessage* shared = new MidiMessage();
  return *shared;
}

}  // namespace tamblo::detail

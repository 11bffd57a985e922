// Internal: what the input port classes keep per input device, the message
// queue and the 128 system exclusive slots, and the operations on them that
// MidiInPort_linux and MidiInPort_unsupported share. The tables stay the
// classes' own public members, under the names programs know; an
// InputDevices binds to them.
//
// Between the reader thread and the application:
// - the queues are single-producer single-consumer (MidiInputQueue);
// - the slots of a device are written and looked up under that device's
//   lock, so a slot is seen only before or after it is written, never half
//   way; the rotation of the next slot number moves under the same lock, so
//   the reader and an application's installSysex never take one slot twice.
//   The bytes a lookup hands out stay valid until the slot is next written,
//   that is for 127 further system exclusives of the device.
// - the tables are made with room for more devices than the database lists
//   (kGrowthRoom at least): a database rebuilt while input runs may list
//   more, and grow gives those their queue and slots in the room made
//   before, then publishes the new count (release). The reader looks at a
//   device only below the count it loaded (acquire), so it sees a device
//   whole or not at all, and nothing it reads moves.
// Making, growing and freeing the tables is the application's alone.
#ifndef TAMBLO_INPUT_DEVICES_H
#define TAMBLO_INPUT_DEVICES_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Array.h"
#include "MidiMessage.h"
#include "input/MidiInputQueue.h"

namespace tamblo::detail {

class InputDevices {
 public:
  static constexpr int kSlots = 128;
  static constexpr int kQueueCapacity = 1024;
  // The devices the tables hold room for at least: as many as the ALSA
  // sequencer's list holds.
  static constexpr int kGrowthRoom = 32;

  InputDevices(MidiInputQueue**& queues, int*& nextSlot, Array<unsigned char>**& slots);

  // slotsExist tells whether the slot tables are still there (they must be
  // freed before they are made again).
  bool slotsExist() const { return slots != nullptr; }
  // Tables for devices devices, with room for capacity (at least devices).
  void make(int devices, int capacity = 0);
  // Adds devices up to devices, within the room make left; the reader may
  // run meanwhile. Allocates, on the application's side.
  void grow(int devices);
  void free();
  // The devices that have their queue and slots; any thread.
  int devices() const { return count.load(std::memory_order_acquire); }
  int capacity() const { return room; }
  bool holds(int device) const { return device >= 0 && device < devices() && queues; }

  // The queue operations of the port classes; device must be held. The two
  // a program calls once per message are inline.
  int getCount(int device) const { return queues[device]->count(); }
  // An empty queue ends the process, as a circular buffer's extract does.
  MidiMessage extract(int device) {
    MidiMessage message;
    if (!queues[device]->extract(message)) nothingToExtract();
    return message;
  }
  // A copy of the history entry, kept where the reference stays valid for a
  // few further calls: the queue's own slots change under the reader.
  MidiMessage& message(int device, int index);
  void insert(int device, const MidiMessage& message);
  // The device's queue itself, for the reader's insertions in batches.
  MidiInputQueue& queue(int device) { return *queues[device]; }
  int getBufferSize(int device) const;
  // Messages the device's queue overwrote before they were extracted, and
  // system exclusives dropped on their way in (countDropped, the reader's
  // call: one atomic addition); both counted from the tables' making or the
  // last setBufferSize.
  long getLostCount(int device) const;
  long getDroppedSysexCount(int device) const;
  void countDropped(int device);
  void setBufferSize(int device, int size);

  // Stores count bytes in the device's next slot and returns its number.
  int storeSysex(int device, const unsigned char* bytes, int count);
  // The slot's bytes, or none when it holds fewer than two.
  unsigned char* getSysex(int device, int slot);
  int getSysexSize(int device, int slot);
  void clearSysex(int device, int slot);

  // One message object shared by every port without a device.
  static MidiMessage& noMessage();

 private:
  Array<unsigned char>& slot(int device, int number) const;
  [[noreturn]] static void nothingToExtract();

  MidiInputQueue**& queues;
  int*& nextSlot;
  Array<unsigned char>**& slots;
  std::atomic<int> count{0};
  int room = 0;
  std::unique_ptr<std::mutex[]> locks;
  std::unique_ptr<std::atomic<std::uint64_t>[]> droppedCounts;
};

}  // namespace tamblo::detail

#endif

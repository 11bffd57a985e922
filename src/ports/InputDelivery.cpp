/*
 * Sorts parsed input by device, discards what arrives for a paused one and queues the rest. The
 * first insertion for a device puts a hold on its queue, which lasts until release(), so release()
 * has to follow each batch fed to the parser. System exclusive bytes go into a slot, and the queue
 * receives a short message naming that slot. Input for a device number at or above the current
 * device count is skipped.
 */
#include "ports/InputDelivery.h"

#include <cstddef>

#include "ports/PortTables.h"
#include "ports/PortTrace.h"

namespace tamblo::detail {
namespace {

int loadSwitch(const int* table, int device) {
  return table ? PortTables::loadSwitch(&table[device]) : 0;
}

}  // namespace

InputDelivery::InputDelivery(InputDevices& devices, int count, int*& pauseSwitches,
                             int*& traceSwitches, std::ostream& traceOut, SigTimer& clock)
    : devices(devices),
      pauseSwitches(pauseSwitches),
      traceSwitches(traceSwitches),
      traceOut(traceOut),
      clock(clock),
      held(static_cast<std::size_t>(count > 0 ? count : 0), nullptr) {
  // A device is listed at most once between releases, so this room suffices and listing one needs
  // no further allocation.
  heldDevices.reserve(held.size());
}

void InputDelivery::release() {
  for (int device : heldDevices) {
    held[static_cast<std::size_t>(device)]->release();
    // Cleared so that the next insertion for this device takes a new hold.
    held[static_cast<std::size_t>(device)] = nullptr;
  }
  heldDevices.clear();
}

// The device must be below the count given at construction, which sized held. Later calls before
// the release find the pointer set and do not hold the queue twice.
MidiInputQueue& InputDelivery::queueOf(int device) {
  MidiInputQueue*& queue = held[static_cast<std::size_t>(device)];
  if (!queue) {
    queue = &devices.queue(device);
    queue->hold();
    heldDevices.push_back(device);
  }
  return *queue;
}

void InputDelivery::messages(const MidiInputParser::Received* received, int count) {
  // The tables stay where they are while the reader reads; devices added
  // meanwhile are taken from the next batch on.
  const int* pause = pauseSwitches;
  // Loaded once for the batch, but the switches themselves are read per message, so a pause can
  // take effect in the middle of a batch.
  const int* trace = traceSwitches;
  const int held = devices.devices();
  for (const MidiInputParser::Received* end = received + count; received != end; ++received) {
    const int device = received->device;
    if (device >= held) continue;  // not one of the tables' devices yet
    bool traced = loadSwitch(trace, device) != 0;
    if (loadSwitch(pause, device)) {
      if (traced) traceInput(traceOut, received->message, 'P');
      continue;
    }
    queueOf(device).insertHeld(received->message);
    if (traced) traceInput(traceOut, received->message, ':');
  }
}

void InputDelivery::sysex(int device, const MidiMessage& pending, const unsigned char* bytes,
                          int count) {
  if (device >= devices.devices()) return;
  bool traced = loadSwitch(traceSwitches, device) != 0;
  if (loadSwitch(pauseSwitches, device)) {
    if (traced) traceInput(traceOut, pending, 'P');
    return;
  }
  // The copy keeps what else pending carries; only its data bytes are replaced. Bytes stored in
  // slot 5 are announced as F0, 5, 0, 0.
  MidiMessage announced = pending;
  announced.setData(0xF0, static_cast<unsigned char>(devices.storeSysex(device, bytes, count)), 0,
                    0);
  queueOf(device).insertHeld(announced);
  if (traced) traceInput(traceOut, announced, ':');
}

void InputDelivery::dropped(int device, MidiInputParser::Drop) {
  // The range test comes first because the device number indexes the pause table.
  if (device < devices.devices() && !loadSwitch(pauseSwitches, device))
    devices.countDropped(device);
}

}  // namespace tamblo::detail

/*
 * Keeps the per-port int tables of a port class, parallel arrays that are made, grown and freed
 * together. Lookups pass through holds, so a missing table or a port outside size yields no entry.
 * size is how many ports may be indexed and room how many were allocated. These methods do not
 * take PortObjectsLock themselves; whoever remakes, grows or frees the tables must hold it.
 */
#include "ports/PortTables.h"

#include <algorithm>
#include <mutex>

namespace tamblo::detail {
namespace {

// Never destroyed: port objects that are static objects themselves go in
// the process's static destruction, in any order.
std::recursive_mutex& portObjectsMutex() {
  static auto* mutex = new std::recursive_mutex;
  return *mutex;
}

}  // namespace

PortObjectsLock::PortObjectsLock() { portObjectsMutex().lock(); }

PortObjectsLock::~PortObjectsLock() { portObjectsMutex().unlock(); }

PortTables::PortTables(int& size, int*& objectCounts, int*& traceSwitches,
                       std::initializer_list<int**> moreSwitches)
    : size(size), counts(objectCounts), traces(traceSwitches) {
  for (int** table : moreSwitches) {
    // Tables beyond the places in more are not taken in.
    if (moreCount < kMaxMoreSwitches) more[moreCount++] = table;
  }
}

template <class Each>
void PortTables::forEachTable(Each each) {
  each(counts);
  each(traces);
  for (int i = 0; i < moreCount; ++i) each(*more[i]);
}

void PortTables::free() {
  forEachTable([](int*& table) {
    delete[] table;
    table = nullptr;
  });
  // size keeps its value; the null pointers are what make holds fail from here on.
  room = 0;
}

void PortTables::remake(int count, int capacity) {
  free();
  size = count;
  room = 0;
  if (count <= 0) return;
  // remake(4, 16) gives size 4 and room 16; growTo(6) then just raises size.
  room = std::max(count, capacity);
  const int made = room;
  forEachTable([made](int*& table) { table = new int[made](); });
}

void PortTables::growTo(int count) {
  bool whole = counts && traces;
  for (int i = 0; i < moreCount; ++i) whole = whole && *more[i];
  if (whole && count >= size && count <= room) {
    // The entries past the size were never written: they are 0.
    size = count;
    return;
  }
  // Growing from 4 to 6 without room copies 4 entries and leaves two at 0. If one table is
  // missing, all start again from 0.
  int kept = whole ? std::min(size, count) : 0;
  room = count;
  forEachTable([count, kept](int*& table) {
    int* grown = new int[count]();
    if (table) std::copy(table, table + kept, grown);
    // A switch pointer obtained before this is no longer valid.
    delete[] table;
    table = grown;
  });
  size = count;
}

bool PortTables::holds(int port) const {
  if (port < 0 || port >= size || !counts || !traces) return false;
  for (int i = 0; i < moreCount; ++i) {
    if (!*more[i]) return false;
  }
  return true;
}

int* PortTables::entry(int* table, int port) const { return holds(port) ? &table[port] : nullptr; }

void PortTables::addObject(int port) {
  if (holds(port)) counts[port] += 1;
}

void PortTables::removeObject(int port) {
  if (holds(port)) counts[port] -= 1;
}

int PortTables::getTrace(int port) const {
  int* state = traceSwitch(port);
  return state ? loadSwitch(state) : -1;
}

int PortTables::setTrace(int port, int state) {
  int* current = traceSwitch(port);
  if (!current) return -1;
  int previous = loadSwitch(current);
  storeSwitch(current, state ? 1 : 0);
  return previous;
}

void PortTables::toggleTrace(int port) {
  if (int* state = traceSwitch(port)) storeSwitch(state, !loadSwitch(state));
}

bool PortTables::traceOn(int port) const {
  int* state = traceSwitch(port);
  // A port without a switch counts as off; getTrace's -1 would read as true.
  return state && loadSwitch(state);
}

}  // namespace tamblo::detail

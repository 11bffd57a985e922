/*
 * Tracks which ports are open and how many objects use each, without touching a device: opening a
 * port only sets its flag.
 */
#include "ports/InactivePorts.h"

#include "ports/PortRules.h"

namespace tamblo::detail {

InactivePorts::InactivePorts(int& size, int*& objectCounts, int*& openFlags)
    : size(size), flags(openFlags), tables(size, objectCounts, openFlags) {}

void InactivePorts::make(int ports) { tables.remake(ports); }

void InactivePorts::free() {
  closeAll();
  tables.free();
}

void InactivePorts::move(int& port, int to) {
  // Checked before the counts and the port number are touched.
  checkPortNumber(size, to);
  // removeObject needs the old number still in port, addObject the new one.
  tables.removeObject(port);
  port = to;
  tables.addObject(port);
}

int InactivePorts::open(int port) {
  setOpen(port, 1);
  // Reads the flag back, so a port without one reports 0 even after this call.
  return isOpen(port);
}

void InactivePorts::close(int port) { setOpen(port, 0); }

void InactivePorts::closeAll() {
  if (!flags) return;
  for (int p = 0; p < size; ++p) PortTables::storeSwitch(&flags[p], 0);
}

int InactivePorts::isOpen(int port) const {
  int* flag = tables.traceSwitch(port);
  return flag && PortTables::loadSwitch(flag);
}

void InactivePorts::setOpen(int port, int state) {
  if (int* flag = tables.traceSwitch(port)) PortTables::storeSwitch(flag, state ? 1 : 0);
}

}  // namespace tamblo::detail

// Internal: the class tables of one port class, one int per port of the
// device database: how many objects are set to each port, the port's trace
// switch, and any further per-port switches the class keeps (the input
// port's pause switches). The tables stay the class's own public members,
// under the names programs know; a PortTables binds to them and keeps their
// size in the class's member for it.
//
// The switches are read and written as atomic words, so that a thread other
// than the application's (the input reader) may read one while the
// application turns it; a change takes effect at the next read. The tables
// are made, grown and freed under a PortObjectsLock. Tables made with room
// for more ports grow within it in place: a thread that reads a switch of a
// port it was told of meanwhile reads where it always was.
#ifndef TAMBLO_PORT_TABLES_H
#define TAMBLO_PORT_TABLES_H

#include <initializer_list>

namespace tamblo::detail {

// Held while a port object of any class (or a front-end on one) is made,
// copied, assigned, set to a port or destroyed, and while class tables or the
// device database under them are made, grown or freed: all of that is
// class-wide, so threads that make and destroy objects at once take turns
// there. Recursive: a constructor holds it while it calls operations that
// take it too (setPort, initialize, the database's build). Sending, the
// queues, the switches and the reader thread never take it (but for the one
// send that gives MidiOutput's parameter tables a row for a port the
// database gained since they were made).
class PortObjectsLock {
 public:
  PortObjectsLock();
  ~PortObjectsLock();
  PortObjectsLock(const PortObjectsLock&) = delete;
  PortObjectsLock& operator=(const PortObjectsLock&) = delete;
};

class PortTables {
 public:
  PortTables(int& size, int*& objectCounts, int*& traceSwitches,
             std::initializer_list<int**> moreSwitches = {});

  // Frees every table and makes them anew with count entries, all 0, and
  // room for capacity entries in all; with a count of 0 or less the tables
  // are none.
  void remake(int count, int capacity = 0);
  void free();
  // Keeps every entry and adds zeroed ones up to count (a database rebuilt
  // since the tables were made may list more ports): in place within the
  // room remake made, else in new tables.
  void growTo(int count);
  // True when the tables exist and hold port.
  bool holds(int port) const;

  // The object counts; nothing for a port the tables do not hold.
  void addObject(int port);
  void removeObject(int port);

  // A switch of a port, or none when the tables do not hold it.
  int* traceSwitch(int port) const { return entry(traces, port); }
  int* moreSwitch(int which, int port) const { return entry(*more[which], port); }

  // The trace operations of a port class: -1 (or no effect) without a switch.
  int getTrace(int port) const;
  int setTrace(int port, int state);
  void toggleTrace(int port);
  bool traceOn(int port) const;

  static int loadSwitch(const int* entry) { return __atomic_load_n(entry, __ATOMIC_RELAXED); }
  static void storeSwitch(int* entry, int state) {
    __atomic_store_n(entry, state, __ATOMIC_RELAXED);
  }

 private:
  static constexpr int kMaxMoreSwitches = 2;

  int* entry(int* table, int port) const;
  template <class Each>
  void forEachTable(Each each);

  int& size;
  int*& counts;
  int*& traces;
  int** more[kMaxMoreSwitches] = {};
  int moreCount = 0;
  int room = 0;
};

}  // namespace tamblo::detail

#endif

// The class tables of a port class, bound to members of its own: made,
// grown and freed together, switches per port, nothing for a port the tables
// do not hold.
#include <gtest/gtest.h>

#include "ports/PortTables.h"

using tamblo::detail::PortTables;

namespace {

// The tables object works on these members rather than on copies, so each test can read the raw
// arrays after a call. It is declared last, after the members it is bound to, and the destructor
// frees the arrays while those members still exist.
struct ClassMembers {
  int numDevices = 0;
  int* portObjectCount = nullptr;
  int* trace = nullptr;
  int* pauseQ = nullptr;
  PortTables tables{numDevices, portObjectCount, trace, {&pauseQ}};
  ~ClassMembers() { tables.free(); }
};

TEST(PortTables, AllTablesAreMadeZeroedAndFreedTogether) {
  ClassMembers c;
  c.tables.remake(3);
  EXPECT_EQ(c.numDevices, 3);
  ASSERT_TRUE(c.portObjectCount && c.trace && c.pauseQ);
  for (int port = 0; port < 3; ++port) {
    EXPECT_EQ(c.portObjectCount[port] + c.trace[port] + c.pauseQ[port], 0) << port;
  }
  // Valid ports run from 0 to the count minus one, so with three ports 2 is held and 3 and -1 are
  // not.
  EXPECT_TRUE(c.tables.holds(2));
  EXPECT_FALSE(c.tables.holds(3));
  EXPECT_FALSE(c.tables.holds(-1));

  c.tables.free();
  EXPECT_FALSE(c.portObjectCount || c.trace || c.pauseQ);
  EXPECT_FALSE(c.tables.holds(0));
  // A switch reads 0 or 1, which leaves -1 free to mean that the port has no entry.
  EXPECT_EQ(c.tables.getTrace(0), -1);
  EXPECT_EQ(c.tables.setTrace(0, 1), -1);
  c.tables.toggleTrace(0);
  c.tables.addObject(0);  // no tables, no effect
  EXPECT_EQ(c.tables.traceSwitch(0), nullptr);

  c.tables.remake(0);
  EXPECT_EQ(c.numDevices, 0);
  EXPECT_FALSE(c.portObjectCount || c.trace || c.pauseQ) << "no ports, no tables";
}

TEST(PortTables, GrowingKeepsEveryEntryOfEveryTable) {
  ClassMembers c;
  c.tables.remake(2);
  c.tables.addObject(1);
  c.tables.setTrace(1, 5);
  // Ports 0 and 1 now hold entries in three different tables, so growth that failed to copy one of
  // them would show below.
  PortTables::storeSwitch(c.tables.moreSwitch(0, 0), 1);
  c.tables.growTo(4);
  EXPECT_EQ(c.numDevices, 4);
  EXPECT_EQ(c.portObjectCount[1], 1);
  EXPECT_EQ(c.trace[1], 1) << "a switch is 0 or 1";
  EXPECT_EQ(c.pauseQ[0], 1);
  EXPECT_EQ(c.portObjectCount[3] + c.trace[3] + c.pauseQ[3], 0);

  c.tables.free();
  c.tables.growTo(2);
  EXPECT_TRUE(c.tables.holds(1)) << "grown from none";
  EXPECT_EQ(c.portObjectCount[0] + c.trace[1], 0);
}

// Within the room they were made with the tables grow where they are, so a
// thread reading a switch meanwhile never reads freed memory; past it they
// are made anew.
TEST(PortTables, GrowingWithinTheRoomKeepsTheTablesInPlace) {
  ClassMembers c;
  c.tables.remake(2, 8);
  EXPECT_EQ(c.numDevices, 2);
  EXPECT_FALSE(c.tables.holds(2));
  int* const pause = c.pauseQ;
  int* const trace = c.trace;
  c.tables.setTrace(1, 1);
  c.tables.growTo(8);
  EXPECT_EQ(c.pauseQ, pause);
  EXPECT_EQ(c.trace, trace);
  EXPECT_EQ(c.numDevices, 8);
  EXPECT_EQ(c.trace[1], 1);
  EXPECT_EQ(c.trace[7] + c.pauseQ[7] + c.portObjectCount[7], 0);
  c.tables.growTo(9);
  EXPECT_NE(c.trace, trace) << "past the room: new tables";
  EXPECT_EQ(c.trace[1], 1);
  EXPECT_EQ(c.numDevices, 9);
}

TEST(PortTables, TraceOperationsActOnThePortsSwitch) {
  ClassMembers c;
  c.tables.remake(2);
  EXPECT_EQ(c.tables.setTrace(1, 7), 0);
  EXPECT_EQ(c.tables.getTrace(1), 1);
  EXPECT_TRUE(c.tables.traceOn(1));
  EXPECT_FALSE(c.tables.traceOn(0));
  // Port 1 goes from 1 to 0 and port 0 from 0 to 1, which shows that a toggle touches its own port
  // alone.
  c.tables.toggleTrace(1);
  c.tables.toggleTrace(0);
  EXPECT_EQ(c.tables.getTrace(1), 0);
  EXPECT_EQ(c.tables.getTrace(0), 1);
  c.tables.addObject(0);
  c.tables.addObject(0);
  c.tables.removeObject(0);
  EXPECT_EQ(c.portObjectCount[0], 1);
}

}  // namespace

// Internal: the record's rules for scheduling (when an event is due, whether
// it is dead, its kind and subtype), read inline from the record. The
// scheduler asks them of every active event at every check: the exported
// getters would be calls through the library's symbol table, these compile
// to a few loads. Event's getActionTime and isdead give the same answers
// (EventSchedule.cpp).
#ifndef TAMBLO_EVENTS_EVENT_SCHEDULE_H
#define TAMBLO_EVENTS_EVENT_SCHEDULE_H

#include "Event.h"
#include "foundation/Wrapping.h"

namespace tamblo::detail {

constexpr int neverDue = 2147483647;

// The kinds of the type code's bits 0-2.
constexpr int kOneStage = 1;
constexpr int kTwoStage = 2;
constexpr int kMultiStage = 4;

struct EventRecordAccess {
  static int kind(const Event& event) { return event.record.type & 7; }
  // The whole type byte above the kind: subtype 1 is a type byte of 8 to 15.
  static int subtype(const Event& event) { return event.record.type >> 3; }
  static bool dead(const Event& event) { return (event.record.status & 3) == 0; }

  // One- and multi-stage events are due at time1 whatever their status; a
  // two-stage one at time1 until it starts, then at its off time.
  static int dueTime(const Event& event) {
    const auto& record = event.record;
    switch (record.type & 7) {
      case kOneStage:
      case kMultiStage:
        return record.time1;
      case kTwoStage:
        switch (record.status & 3) {
          case 2:
            return record.time1;
          case 1:
            return wrappingSum(record.time1, record.time2);
          default:
            return neverDue;
        }
      default:
        return neverDue;
    }
  }
};

}  // namespace tamblo::detail

#endif

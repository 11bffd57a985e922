// Internal: the record's rules for scheduling (when an event is due, whether
// it is dead, its kind and subtype), read inline from the record. The
// scheduler asks them of every active event at every check: the exported
// getters would be calls through the library's symbol table, these compile
// to a few loads. Event's getActionTime and isdead give the same answers
// (EventSchedule.cpp).
#ifndef TAMBLO_EVENTS_EVENT_SCHEDULE_H
#define TAMBLO_EVENTS_EVENT_SCHEDULE_H

#include <cstdint>
#include <cstring>

#include "Event.h"
#include "foundation/Wrapping.h"

namespace tamblo::detail {

constexpr int kNeverDue = 2147483647;

// The kinds of the type code's bits 0-2.
constexpr int kOneStage = 1;
constexpr int kTwoStage = 2;
constexpr int kMultiStage = 4;

// The rule of every kind and status, looked up rather than branched on: the
// kinds of the active events mix in any order. A key is the kind (bits 0-2
// of the type byte) and the status bits (0-1 of the status byte) in place in
// the first two bytes of the record, read as one 16-bit value.
constexpr unsigned kDueKeyBits = 0x0307;
constexpr unsigned kDueKeys = kDueKeyBits + 1;
struct DueRules {
  // All ones where the off time counts, adding time2 to time1.
  std::int32_t offTime[kDueKeys];
  unsigned char never[kDueKeys];
  // Added to the due time for the scheduler's walk: far below any time for
  // a dead event, far above for one never due.
  std::int64_t walkBias[kDueKeys];
};

// The walk's times hold for a now from kWalkFloor up to, not including,
// kNeverDue.
constexpr std::int64_t kWalkFloor = -(std::int64_t{1} << 39);
constexpr std::int64_t kDeadBias = -(std::int64_t{1} << 40);
constexpr std::int64_t kNeverBias = std::int64_t{1} << 33;

constexpr DueRules makeDueRules() {
  DueRules rules{};
  for (unsigned kind = 0; kind < 8; ++kind) {
    for (unsigned status = 0; status < 4; ++status) {
      const unsigned key = kind | status << 8;
      const bool atTime1 =
          kind == kOneStage || kind == kMultiStage || (kind == kTwoStage && status == 2);
      const bool atOffTime = kind == kTwoStage && status == 1;
      rules.offTime[key] = atOffTime ? -1 : 0;
      rules.never[key] = atTime1 || atOffTime ? 0 : 1;
      rules.walkBias[key] = status == 0 ? kDeadBias : rules.never[key] != 0 ? kNeverBias : 0;
    }
  }
  return rules;
}
inline constexpr DueRules kDueRules = makeDueRules();

struct EventRecordAccess {
  static int kind(const Event& event) { return event.record.type & 7; }
  // The whole type byte above the kind: subtype 1 is a type byte of 8 to 15.
  static int subtype(const Event& event) { return event.record.type >> 3; }
  static bool dead(const Event& event) { return (event.record.status & 3) == 0; }

  // One- and multi-stage events are due at time1 whatever their status; a
  // two-stage one at time1 until it starts, then at its off time.
  static int dueTime(const Event& event) {
    const auto& record = event.record;
    const unsigned key = ruleKey(record);
    const int due = wrappingSum(record.time1, record.time2 & kDueRules.offTime[key]);
    return kDueRules.never[key] != 0 ? kNeverDue : due;
  }

  // For a now from kWalkFloor up to, not including, kNeverDue: a time that is
  // at most now exactly when the event is due by now or dead, so that a walk
  // over events that are neither is one compare each.
  static std::int64_t walkTime(const Event& event) {
    const auto& record = event.record;
    const unsigned key = ruleKey(record);
    const int due = wrappingSum(record.time1, record.time2 & kDueRules.offTime[key]);
    return static_cast<std::int64_t>(due) + kDueRules.walkBias[key];
  }

 private:
  template <class Record>
  static unsigned ruleKey(const Record& record) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint16_t bytes;
    std::memcpy(&bytes, &record.type, sizeof bytes);
    return bytes & kDueKeyBits;
#else
    return (record.type & 7u) | (record.status & 3u) << 8;
#endif
  }
};

}  // namespace tamblo::detail

#endif

// The base of the timed events: a fixed 32-byte record and a few virtual
// operations. Every class of the family holds exactly this record and adds
// operations only, so any event fits any slot of an EventBuffer.
//
// The first byte, the type code, names the event's class: bits 0-2 the kind
// (1 one-stage, 2 two-stage, 4 multi-stage), bits 3-7 the subtype (1 for the
// concrete classes NoteEvent, FunctionEvent and MidiEvent). action and off of
// this base dispatch on that code, so an object that holds only the record
// behaves like the class whose record it holds.
//
// Record bytes, in the machine's byte order:
//    0      type       unsigned 8-bit
//    1      status     bits 0-1: 0 off, 1 on, 2 active (not yet started)
//    2-3    group      unsigned 16-bit, matched by kill
//    4-7    time1      signed 32-bit, milliseconds of the shared clock
//    8-11   p0 .. p3   parameter bytes
//    12-15  time2      signed 32-bit (the duration of a two-stage event)
//    16-31  data       free area; a FunctionEvent keeps its function here
#ifndef TAMBLO_EVENT_H
#define TAMBLO_EVENT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>

#include "tamblo_export.h"

class EventBuffer;

namespace tamblo::detail {
struct EventRecordAccess;
}  // namespace tamblo::detail

class TAMBLO_API Event {
 public:
  // A 16- or 32-bit value of the data area. Values may start at any byte, so
  // the area is read and written bytewise instead of through a plain
  // reference, which would be misaligned and break the aliasing rules.
  template <class T>
  class ValueRef {
   public:
    operator T() const {
      T value;
      std::memcpy(&value, bytes, sizeof value);
      return value;
    }
    ValueRef& operator=(T value) {
      std::memcpy(bytes, &value, sizeof value);
      return *this;
    }
    // Reads the value before writing it, so assigning to itself is safe.
    // NOLINTNEXTLINE(bugprone-unhandled-self-assignment)
    ValueRef& operator=(const ValueRef& other) { return *this = static_cast<T>(other); }
    ValueRef& operator+=(T value) { return *this = static_cast<T>(*this + value); }
    ValueRef& operator-=(T value) { return *this = static_cast<T>(*this - value); }
    ValueRef& operator++() { return *this += 1; }
    ValueRef& operator--() { return *this -= 1; }
    T operator++(int) {
      const T old = *this;
      ++*this;
      return old;
    }
    T operator--(int) {
      const T old = *this;
      --*this;
      return old;
    }

   private:
    friend class Event;
    explicit ValueRef(unsigned char* at) : bytes(at) {}
    unsigned char* bytes;
  };

  // Every field starts at zero.
  Event();
  Event(const Event& other) = default;
  // Copies the record only: this object keeps its own class.
  Event& operator=(const Event& other);
  virtual ~Event();

  // The pointer forms call the reference forms through the virtual table.
  virtual void action(EventBuffer* buffer);
  virtual void action(EventBuffer& buffer);
  // Switches the event off when group is its group (never for a negative one).
  virtual void kill(int group, EventBuffer* buffer);
  virtual void kill(int group, EventBuffer& buffer);
  virtual void off(EventBuffer* buffer);
  virtual void off(EventBuffer& buffer);

  // Setters keep the low bits of their argument; getters widen to int.
  void setType(int value);
  int getType() const;
  // Stores the whole byte; getStatus gives bits 0-1 only.
  void setStatus(int value);
  int getStatus() const;
  void setGroup(int value);
  int getGroup() const;
  void setTime1(int value);
  int getTime1() const;
  void setTime2(int value);
  int getTime2() const;
  void setP0(int value);
  void setP1(int value);
  void setP2(int value);
  void setP3(int value);
  int getP0() const;
  int getP1() const;
  int getP2() const;
  int getP3() const;
  unsigned char& p0();
  unsigned char& p1();
  unsigned char& p2();
  unsigned char& p3();

  // Data byte i is record byte 16 + i; i counts bytes. An index that leaves
  // the area ends the process.
  char& charValue(int i);
  ValueRef<short> shortValue(int i);
  ValueRef<int> intValue(int i);

  void activate();
  int isdead() const;
  // When the event is next due; 2,147,483,647 means never.
  int getActionTime() const;

  // The record, on standard output.
  void print() const;
  // The eight bits of value, highest first.
  void printBits(unsigned char value, std::ostream& out) const;

 private:
  // The scheduler reads the record inline, once per active event and check.
  friend struct tamblo::detail::EventRecordAccess;

  struct Record {
    std::uint8_t type;
    std::uint8_t status;
    std::uint16_t group;
    std::int32_t time1;
    std::uint8_t p0;
    std::uint8_t p1;
    std::uint8_t p2;
    std::uint8_t p3;
    std::int32_t time2;
    unsigned char data[16];
  };
  static_assert(sizeof(Record) == 32, "the record is 32 bytes");
  static_assert(offsetof(Record, type) == 0 && offsetof(Record, status) == 1 &&
                    offsetof(Record, group) == 2 && offsetof(Record, time1) == 4 &&
                    offsetof(Record, p0) == 8 && offsetof(Record, p1) == 9 &&
                    offsetof(Record, p2) == 10 && offsetof(Record, p3) == 11 &&
                    offsetof(Record, time2) == 12 && offsetof(Record, data) == 16,
                "record bytes are addressed by number");

  Record record;
};

#endif

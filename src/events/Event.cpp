/*
 * Gives access to an event's fixed-size record and to the operations every event class shares.
 * Setters narrow their int to the field's width and getters widen it back, so an out-of-range
 * value wraps silently. The pointer overloads of action, off and kill drop a null buffer and pass
 * the rest to the reference overloads, where the work for the event's class is chosen. Indexed
 * access to the data bytes goes through one bounds check.
 */
#include "Event.h"

#include <string>

#include "Diagnostic.h"
#include "foundation/StandardStreams.h"

namespace {

// The whole value must lie within the 16 data bytes: for a 4-byte int, index 12 is the last
// accepted (bytes 12 to 15) and 13 is refused.
unsigned char* dataAt(unsigned char* data, int i, int size, const char* operation) {
  if (i < 0 || i > 16 - size) {
    // "to large" as applications match it; do not correct.
    tamblo::Diagnostic::fatalParts(tamblo::Diagnostic::Out,
                                   "Error: to large an index for Event::", operation, ": ", i);
  }
  return data + i;
}

}  // namespace

Event::Event() : record{} {}

// Only the record is copied; the target keeps its own class, which EventSlot::copyRecord and lend
// depend on.
Event& Event::operator=(const Event& other) {
  if (this != &other) record = other.record;
  return *this;
}

Event::~Event() = default;

void Event::action(EventBuffer* buffer) {
  if (buffer != nullptr) action(*buffer);
}

void Event::kill(int group, EventBuffer* buffer) {
  if (buffer != nullptr) kill(group, *buffer);
}

// A negative group matches no event. Groups are stored in 16 bits, so one set as 70000 reads back
// as 4464 and kill(70000) misses it.
void Event::kill(int group, EventBuffer& buffer) {
  if (group >= 0 && group == getGroup()) off(buffer);
}

void Event::off(EventBuffer* buffer) {
  if (buffer != nullptr) off(*buffer);
}

// action and off by reference follow the type code; they live with the
// family's list, in events/EventFamily.cpp.

void Event::setType(int value) { record.type = static_cast<std::uint8_t>(value); }
int Event::getType() const { return record.type; }
void Event::setStatus(int value) { record.status = static_cast<std::uint8_t>(value); }
// Only the low two bits count, and 0 there means dead; print shows the whole byte.
int Event::getStatus() const { return record.status & 3; }
void Event::setGroup(int value) { record.group = static_cast<std::uint16_t>(value); }
int Event::getGroup() const { return record.group; }
void Event::setTime1(int value) { record.time1 = value; }
int Event::getTime1() const { return record.time1; }
void Event::setTime2(int value) { record.time2 = value; }
int Event::getTime2() const { return record.time2; }
void Event::setP0(int value) { record.p0 = static_cast<std::uint8_t>(value); }
void Event::setP1(int value) { record.p1 = static_cast<std::uint8_t>(value); }
void Event::setP2(int value) { record.p2 = static_cast<std::uint8_t>(value); }
void Event::setP3(int value) { record.p3 = static_cast<std::uint8_t>(value); }
int Event::getP0() const { return record.p0; }
int Event::getP1() const { return record.p1; }
int Event::getP2() const { return record.p2; }
int Event::getP3() const { return record.p3; }
unsigned char& Event::p0() { return record.p0; }
unsigned char& Event::p1() { return record.p1; }
unsigned char& Event::p2() { return record.p2; }
unsigned char& Event::p3() { return record.p3; }

char& Event::charValue(int i) {
  // char may alias any byte.
  return *reinterpret_cast<char*>(dataAt(record.data, i, 1, "charValue"));
}

Event::ValueRef<short> Event::shortValue(int i) {
  return ValueRef<short>(dataAt(record.data, i, sizeof(short), "shortValue"));
}

Event::ValueRef<int> Event::intValue(int i) {
  return ValueRef<int>(dataAt(record.data, i, sizeof(int), "intValue"));
}

// With status 2 a two-stage event is due at time1; with status 1 it is due at time1 + time2.
void Event::activate() { setStatus(2); }

// getActionTime and isdead are the scheduling rules of events/EventSchedule.h.

// Numbers are formatted apart from the stream, so that a stream left in
// another base (a MidiMessage leaves it in hexadecimal) still shows decimals.
void Event::print() const {
  std::ostream& out = tamblo::detail::standardOutput();
  out << "Event Type    = " << std::to_string(record.type) << '\n';
  out << "Status Byte 1 = ";
  printBits(record.status, out);
  out << '\n';
  out << "Event Group   = " << std::to_string(record.group) << '\n';
  out << "Time 1        = " << std::to_string(record.time1) << '\n';
  out << "Time 2        = " << std::to_string(record.time2) << '\n';
  // Shows data[0] to data[7] under the labels 16 to 23; only the last line flushes the stream.
  for (int i = 0; i < 8; ++i) {
    out << "byte[" << std::to_string(16 + i) << "]      = " << std::to_string(record.data[i]);
    if (i < 7) {
      out << '\n';
    } else {
      out << std::endl;
    }
  }
}

void Event::printBits(unsigned char value, std::ostream& out) const {
  char bits[9];
  // Highest bit first: 2 gives 00000010.
  for (int bit = 7; bit >= 0; --bit) bits[7 - bit] = (value >> bit) & 1 ? '1' : '0';
  bits[8] = '\0';
  out << bits;
}

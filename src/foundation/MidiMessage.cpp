/*
 * Holds a MIDI message as a time and four bytes, the first being the command. The accessors all
 * work on those same bytes, and getParameterCount derives from the command how many of the bytes
 * after it count, which printing relies on.
 */
#include "MidiMessage.h"

#include <ostream>
#include <type_traits>

static_assert(sizeof(MidiMessage) == 8, "a message is an 8-byte record");
static_assert(std::is_trivially_copyable_v<MidiMessage>, "messages are copied as plain bytes");

MidiMessage::MidiMessage() : time(0), data{0, 0, 0, 0} {}

// Each int keeps only its low 8 bits, so 300 becomes 44 and -1 becomes 255; a negative time wraps
// to a large unsigned one. The fourth byte is always 0 here.
MidiMessage::MidiMessage(int command, int p1, int p2, int time)
    : time(static_cast<std::uint32_t>(time)),
      data{static_cast<unsigned char>(command), static_cast<unsigned char>(p1),
           static_cast<unsigned char>(p2), 0} {}

unsigned char& MidiMessage::p0() { return data[0]; }
unsigned char& MidiMessage::p1() { return data[1]; }
unsigned char& MidiMessage::p2() { return data[2]; }
unsigned char& MidiMessage::p3() { return data[3]; }
unsigned char& MidiMessage::command() { return data[0]; }
// The mask keeps the index inside the four bytes by wrapping it: 4 reaches byte 0 and -1 reaches
// byte 3.
unsigned char& MidiMessage::operator[](int index) { return data[index & 3]; }

unsigned char MidiMessage::getP0() const { return data[0]; }
unsigned char MidiMessage::getP1() const { return data[1]; }
unsigned char MidiMessage::getP2() const { return data[2]; }
unsigned char MidiMessage::getP3() const { return data[3]; }
int MidiMessage::getCommand() const { return data[0]; }

void MidiMessage::setP0(unsigned char value) { data[0] = value; }
void MidiMessage::setP1(unsigned char value) { data[1] = value; }
void MidiMessage::setP2(unsigned char value) { data[2] = value; }
void MidiMessage::setP3(unsigned char value) { data[3] = value; }
void MidiMessage::setCommand(unsigned char value) { data[0] = value; }

void MidiMessage::setData(unsigned char command, unsigned char p1, unsigned char p2,
                          unsigned char p3) {
  data[0] = command;
  data[1] = p1;
  data[2] = p2;
  data[3] = p3;
}

// Gives -1 where the command byte sets no length, which callers must tell apart from 0, a command
// that stands alone.
int MidiMessage::getParameterCount() const {
  const int command = data[0];
  if (command < 0x80) return -1;  // a data byte
  if (command < 0xF0) {
    // The low four bits are the channel and do not affect the length: 0xC5 masks to 0xC0 and takes
    // 1 parameter, 0x93 to 0x90 and takes 2.
    switch (command & 0xF0) {
      case 0xC0:  // program change
      case 0xD0:  // channel pressure
        return 1;
      default:
        return 2;
    }
  }
  switch (command) {
    case 0xF0:
      return -1;  // system exclusive: its bytes travel elsewhere
    case 0xF1:
      return 1;  // time code quarter frame
    case 0xF2:
      return 2;  // song position
    case 0xF3:
      return 1;  // song select
    default:
      return 0;
  }
}

int MidiMessage::getArgCount() const { return getParameterCount(); }

std::ostream& operator<<(std::ostream& out, const MidiMessage& message) {
  out << std::dec << "(" << message.time << ") ";
  out << std::hex << static_cast<int>(message.data[0]) << ": ";
  const int count = message.getParameterCount();
  // A count of 0 or -1 skips the loop, so only the time and command are printed.
  for (int i = 1; i <= count; ++i) {
    out << std::dec << static_cast<int>(message.data[i & 3]) << ' ';
  }
  return out;
}

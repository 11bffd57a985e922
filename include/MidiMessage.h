// One time-stamped MIDI message of at most four bytes: a plain 8-byte value
// copied freely into and out of queues. Storing validates nothing; how many
// bytes are meaningful follows from the command byte.
#ifndef TAMBLO_MIDI_MESSAGE_H
#define TAMBLO_MIDI_MESSAGE_H

#include <cstdint>
#include <iosfwd>

#include "tamblo_export.h"

class TAMBLO_API MidiMessage {
 public:
  // Both constructors zero what they do not set, so no byte is ever undefined.
  MidiMessage();
  // Each byte keeps the low 8 bits of its argument.
  MidiMessage(int command, int p1, int p2, int time);
  MidiMessage(const MidiMessage&) = default;
  MidiMessage& operator=(const MidiMessage&) = default;
  ~MidiMessage() = default;

  unsigned char& p0();
  unsigned char& p1();
  unsigned char& p2();
  unsigned char& p3();
  unsigned char& command();
  // The index is taken modulo 4 (its two low bits), so there is no error case.
  unsigned char& operator[](int index);

  unsigned char getP0() const;
  unsigned char getP1() const;
  unsigned char getP2() const;
  unsigned char getP3() const;
  int getCommand() const;

  void setP0(unsigned char value);
  void setP1(unsigned char value);
  void setP2(unsigned char value);
  void setP3(unsigned char value);
  void setCommand(unsigned char value);
  void setData(unsigned char command, unsigned char p1, unsigned char p2, unsigned char p3);

  // Parameter bytes that belong to the command: 0, 1 or 2, and -1 for a data
  // byte in command position or a system exclusive start.
  int getParameterCount() const;
  int getArgCount() const;

  // Milliseconds; for received messages on the input timer.
  std::uint32_t time;
  // data[0] is the command (status) byte, data[1]..data[3] the parameters.
  unsigned char data[4];
};

// Writes "(time) command: p1 p2 " without a line end: the command in
// hexadecimal, the parameters in decimal. The stream is left in hexadecimal
// mode after a message without parameters, in decimal mode otherwise.
TAMBLO_API std::ostream& operator<<(std::ostream& out, const MidiMessage& message);

#endif

/*
 * Checks that a MIDI message's getters, references and raw bytes agree on the same four data
 * bytes, that the time stays separate from them, and that the command byte decides how many
 * parameters count and get printed. Most cases build a message and compare it directly. Printing
 * is compared as whole strings, through text() with a fresh stream for each message, or on a
 * shared stream where the number base left behind matters.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "MidiMessage.h"

namespace {

std::string text(const MidiMessage& message) {
  std::ostringstream out;
  out << message;
  return out.str();
}

}  // namespace

TEST(MidiMessage, ParameterCountFollowsTheCommandByte) {
  struct Case {
    int command;
    int count;
  };
  // From 0x80 to 0xEF the high four bits decide, so the rows probe the ends of those ranges; from
  // 0xF0 up each value has its own count. -1 means no fixed count: a data byte, or 0xF0, whose
  // length varies.
  const Case cases[] = {
      {0x00, -1}, {0x7F, -1}, {0x80, 2}, {0x8F, 2},  {0x90, 2}, {0x9F, 2}, {0xA0, 2},
      {0xAF, 2},  {0xB0, 2},  {0xBF, 2}, {0xC0, 1},  {0xC5, 1}, {0xCF, 1}, {0xD0, 1},
      {0xDF, 1},  {0xE0, 2},  {0xEF, 2}, {0xF0, -1}, {0xF1, 1}, {0xF2, 2}, {0xF3, 1},
      {0xF4, 0},  {0xF5, 0},  {0xF6, 0}, {0xF7, 0},  {0xF8, 0}, {0xFE, 0}, {0xFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    MidiMessage message(c.command, 1, 2, 0);
    EXPECT_EQ(message.getParameterCount(), c.count);
    EXPECT_EQ(message.getArgCount(), c.count);
  }
}

TEST(MidiMessage, TheIndexIsTakenModuloFour) {
  MidiMessage message;
  EXPECT_EQ(&message[5], &message[1]);
  EXPECT_EQ(&message[1], &message.data[1]);
  // A plain -1 % 4 is -1 in C++ and would reach before the array; the wrapped index is 3.
  EXPECT_EQ(&message[-1], &message.data[3]);
  EXPECT_EQ(&message[4], &message.data[0]);
  EXPECT_EQ(&message[-4], &message.data[0]);
  EXPECT_EQ(&message.command(), &message.p0());
  EXPECT_EQ(&message.p0(), &message.data[0]);
  EXPECT_EQ(&message.p3(), &message.data[3]);
  message[6] = 0x42;
  EXPECT_EQ(message.getP2(), 0x42);
}

TEST(MidiMessage, ConstructionKeepsTheLowEightBitsAndZeroesTheRest) {
  // 448 is 0x1C0, which leaves 0xC0. The fourth argument is the time, so p3 stays zero.
  MidiMessage message(448, 5, 0, 7);
  EXPECT_EQ(message.getCommand(), 0xC0);
  EXPECT_EQ(message.getP1(), 5);
  EXPECT_EQ(message.getP2(), 0);
  EXPECT_EQ(message.getP3(), 0);
  EXPECT_EQ(message.time, 7u);

  // 316 leaves 60 in its byte, while the time keeps 32 bits, so -1 becomes 4294967295.
  MidiMessage wide(-1, 0x1FF, 256 + 60, -1);
  EXPECT_EQ(wide.getCommand(), 255);
  EXPECT_EQ(wide.getP1(), 0xFF);
  EXPECT_EQ(wide.getP2(), 60);
  EXPECT_EQ(wide.time, 4294967295u);

  MidiMessage blank;
  EXPECT_EQ(blank.time, 0u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(blank[i], 0);
}

TEST(MidiMessage, SettersStoreBytesAndLeaveTheTimeAlone) {
  MidiMessage message(0x90, 1, 2, 1234);
  // Here the fourth argument is p3, unlike in the constructor.
  message.setData(0xB3, 7, 127, 9);
  EXPECT_EQ(message.time, 1234u);
  EXPECT_EQ(message.getP0(), 0xB3);
  EXPECT_EQ(message.getP1(), 7);
  EXPECT_EQ(message.getP2(), 127);
  EXPECT_EQ(message.getP3(), 9);
  message.setCommand(0x80);
  EXPECT_EQ(message.getP0(), 0x80);
  message.setP0(0x81);
  message.setP1(11);
  message.setP2(12);
  message.setP3(13);
  EXPECT_EQ(message.getCommand(), 0x81);
  EXPECT_EQ(message.data[1], 11);
  EXPECT_EQ(message.data[2], 12);
  EXPECT_EQ(message.data[3], 13);
}

TEST(MidiMessage, CopiesCarryEveryByte) {
  MidiMessage original(0x90, 60, 100, 55);
  // The constructor leaves p3 zero, so without this a copy that lost it would still pass.
  original.p3() = 99;
  MidiMessage copy(original);
  EXPECT_EQ(copy.time, 55u);
  EXPECT_EQ(copy.getP3(), 99);
  MidiMessage assigned;
  MidiMessage& result = (assigned = original);
  EXPECT_EQ(&result, &assigned);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(assigned[i], original[i]);
  EXPECT_EQ(sizeof(MidiMessage), 8u);
}

TEST(MidiMessage, PrintsTimeCommandInHexAndTheParametersInDecimal) {
  struct Case {
    int command, p1, p2, time;
    const char* text;
  };
  // Every parameter is followed by a space, hence the trailing ones.
  const Case cases[] = {
      {0x90, 60, 100, 1500, "(1500) 90: 60 100 "},
      {0xF8, 0, 0, 0, "(0) f8: "},
      {0xC3, 10, 77, 2, "(2) c3: 10 "},  // p2 is no part of a program change
      {0xF2, 1, 2, 3, "(3) f2: 1 2 "},
      {0x45, 1, 2, 4, "(4) 45: "},  // a data byte has no parameters
      {0xF0, 5, 0, 5, "(5) f0: "},
      {0x0A, 0, 0, 10, "(10) a: "},
      {0xE0, 0, 64, -1, "(4294967295) e0: 0 64 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(MidiMessage(c.command, c.p1, c.p2, c.time)), c.text);
  }
}

TEST(MidiMessage, PrintingLeavesTheStreamHexadecimalAfterAMessageWithoutParameters) {
  std::ostringstream out;
  std::ostream& chained = out << MidiMessage(0xF8, 0, 0, 0);
  EXPECT_EQ(&chained, &out);
  out << 255;
  EXPECT_EQ(out.str(), "(0) f8: ff");

  std::ostringstream after;
  after << MidiMessage(0x90, 60, 100, 1) << 255;
  EXPECT_EQ(after.str(), "(1) 90: 60 100 255");
}

TEST(MidiMessage, TheTimeIsDecimalEvenOnAStreamLeftInHexadecimal) {
  std::ostringstream out;
  // The first message leaves the stream in hexadecimal, where 32 would print as 20.
  out << MidiMessage(0xFE, 0, 0, 16) << MidiMessage(0xC0, 20, 0, 32);
  EXPECT_EQ(out.str(), "(16) fe: (32) c0: 20 ");
}

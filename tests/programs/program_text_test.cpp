// The texts the programs show, in-process: a MIDI message in words and in
// hexadecimal, key names, JSON strings with their escapes, and outside text
// with its control characters escaped.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "JsonText.h"
#include "MessageText.h"
#include "NumberText.h"
#include "SafeText.h"

using tamblo::programs::hexBytes;
using tamblo::programs::jsonString;
using tamblo::programs::keyName;
using tamblo::programs::messageText;

namespace {

// One message as raw bytes and the exact text it must give. The bytes may be empty, and then the
// text is "(nothing)".
struct Shown {
  std::vector<unsigned char> bytes;
  std::string text;
};

}  // namespace

TEST(MessageText, EachKindOfMessageInWords) {
  // Channels are shown from 1, so 0x9F is ch 16. Two data bytes join low seven bits first: F2 01
  // 02 is 1 + 2 * 128 = 257, and a pitch bend also subtracts 8192, so 0, 64 is 0 and 127, 127 is
  // 8191. F1 splits its data byte, 0x35 giving type 3 and value 5. F4 has no name here and shows
  // its status byte.
  const std::vector<Shown> cases = {
      {{0x90, 60, 100}, "ch 1   note-on           C4   (60)  velocity 100"},
      {{0x9F, 0, 1}, "ch 16  note-on           C-1  (0)  velocity 1"},
      {{0x80, 127, 0}, "ch 1   note-off          G9   (127)  velocity 0"},
      {{0xA3, 61, 5}, "ch 4   key-pressure      C#4  (61)  pressure 5"},
      {{0xB0, 7, 90}, "ch 1   control 7   (volume)  value 90"},
      {{0xB1, 64, 127}, "ch 2   control 64  (sustain)  value 127"},
      {{0xB0, 3, 1}, "ch 1   control 3    value 1"},
      {{0xC9, 0}, "ch 10  program 0"},
      {{0xD0, 64}, "ch 1   channel-pressure  64"},
      {{0xE0, 0, 0}, "ch 1   pitch-bend        -8192"},
      {{0xE0, 0, 64}, "ch 1   pitch-bend        0"},
      {{0xE0, 127, 127}, "ch 1   pitch-bend        8191"},
      {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, "sysex 6 bytes  F0 7E 7F 09 01 F7"},
      {{0xF1, 0x35}, "mtc-quarter-frame  type 3  value 5"},
      {{0xF2, 0x01, 0x02}, "song-position 257"},
      {{0xF3, 9}, "song-select 9"},
      {{0xF6}, "tune-request"},
      {{0xF8}, "clock"},
      {{0xFA}, "start"},
      {{0xFB}, "continue"},
      {{0xFC}, "stop"},
      {{0xFE}, "active-sensing"},
      {{0xFF}, "reset"},
      {{0xF4}, "system F4"},
      {{}, "(nothing)"},
  };
  for (const Shown& c : cases) {
    // The limit of 99 is longer than each case, so a failure prints the whole message.
    EXPECT_EQ(messageText(c.bytes.data(), c.bytes.size()), c.text)
        << hexBytes(c.bytes.data(), c.bytes.size(), 99);
  }
}

TEST(MessageText, ALongSystemExclusiveMessageShowsItsLengthAndItsFirstBytes) {
  std::vector<unsigned char> message(40, 0x11);
  message.front() = 0xF0;
  message.back() = 0xF7;
  // The closing F7 lies past the cut, so only the stated length tells how long the message was.
  EXPECT_EQ(messageText(message.data(), message.size()),
            "sysex 40 bytes  F0 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 ...");
}

TEST(MessageText, KeysAreNamedWithMiddleCAsC4) {
  // The octave is key / 12 - 1: 59 gives 3 and 60 gives 4. The remainder picks the note, so 70 = 5
  // * 12 + 10 is A#4.
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "C-1"}, {11, "B-1"}, {12, "C0"}, {59, "B3"}, {60, "C4"}, {70, "A#4"}, {127, "G9"}};
  for (const auto& [key, name] : cases) EXPECT_EQ(keyName(key), name) << key;
}

TEST(MessageText, HexBytesStopAtTheLimitAndSaySo) {
  const unsigned char bytes[] = {0x00, 0x0A, 0xFF};
  // A limit equal to the length cuts nothing, so no dots follow; one byte less adds them.
  EXPECT_EQ(hexBytes(bytes, 3, 3), "00 0A FF");
  EXPECT_EQ(hexBytes(bytes, 3, 2), "00 0A ...");
  EXPECT_EQ(hexBytes(bytes, 0, 2), "");
}

TEST(JsonText, StringsAreQuotedWithEveryEscapeJsonNeeds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"Piano", R"("Piano")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\midi", R"("C:\\midi")"},
      {"a\nb\tc\rd", R"("a\u000ab\u0009c\u000dd")"},
      {std::string("\0x", 2), R"("\u0000x")"},
      {"\x1f\x7f", R"("\u001f\u007f")"},
      // UTF-8 stays as it is; text that is not UTF-8 is read as Latin-1.
      {"caf\xe9", "\"caf\xc3\xa9\""},
      {"\xc3\xa9", "\"\xc3\xa9\""},
      {"\xe2\x82\xac 5", "\"\xe2\x82\xac 5\""},
      {"\xe2\x82", "\"\xc3\xa2\xc2\x82\""},              // cut short: Latin-1
      {"\xed\xa0\x80", "\"\xc3\xad\xc2\xa0\xc2\x80\""},  // a surrogate is not UTF-8
      {"/<>&'", R"("/<>&'")"},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(jsonString(text), json) << json;
}

TEST(SafeText, ControlCharactersAndBrokenUtf8AreEscaped) {
  // Unlike jsonString, safeText does not reread broken UTF-8 as Latin-1 but writes each bad byte
  // as \xNN. C2 9B is a C1 control and is escaped, while C2 A0, the first character after that
  // range, stays. The literal before "2J" is split because the compiler would otherwise read the 2
  // as part of the hex escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"Piano 1 (MIDI Out)", "Piano 1 (MIDI Out)"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"a\nb\tc\rd\x7f", "a\\x0ab\\x09c\\x0dd\\x7f"},
      // UTF-8 stays, C1 controls written in UTF-8 do not.
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9"},
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},
      {"\xc2\xa0", "\xc2\xa0"},
      // Bytes that are no UTF-8: a lone continuation, a cut sequence, an
      // overlong form, a surrogate.
      {"\x9b", "\\x9b"},
      {"caf\xe9", "caf\\xe9"},
      {"\xe2\x82", "\\xe2\\x82"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(tamblo::programs::safeText(text), shown) << shown;
  }
  // With true as second argument newline and tab pass through, but other controls such as ESC are
  // still escaped.
  EXPECT_EQ(tamblo::programs::safeText("one\ntwo\t\x1b", true), "one\ntwo\t\\x1b");
}

TEST(SafeText, StandardErrorIsEscapedALineAtATime) {
  // In a child: the escaping stays on standard error for the process's life.
  tamblo::test::ChildResult r = tamblo::test::runInChild([] {
    tamblo::programs::escapeStandardError();
    // The first line comes in two pieces and must still come out as one. Its newline ends the line
    // and is not escaped, while the ESC and the nul inside the text are.
    std::cerr << "name: \x1b[31m"
              << "red\n"
              << std::string("nul \0 here", 10) << std::endl;
    // The raw stream goes around the escaping, so its carriage return and ESC must arrive
    // unchanged, after the two escaped lines.
    tamblo::programs::rawStandardError() << "\r\x1b[K";
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.err, "name: \\x1b[31mred\nnul \\x00 here\n\r\x1b[K");
}

TEST(NumberText, DigitPairsTakePlainDigitsOnEachSideOnly) {
  // For a refused text the two numbers are only fillers and are not compared.
  struct Case {
    const char* text;
    bool takenQ;
    int first, second;
  };
  const Case cases[] = {
      {"3/4", true, 3, 4},     {"255/128", true, 255, 128}, {"007/08", true, 7, 8},
      {"1000/4", false, 0, 0}, {"+3/4", false, 0, 0},       {"-3/4", false, 0, 0},
      {"3/", false, 0, 0},     {"/4", false, 0, 0},         {"3 /4", false, 0, 0},
      {"3/4/2", false, 0, 0},  {"34", false, 0, 0},         {"3,4", false, 0, 0}};
  for (const Case& c : cases) {
    // Neither -1 occurs as an expected number, so a pair reported as taken but never written would
    // fail the checks below.
    int first = -1, second = -1;
    // The 3 limits the digits on each side: 255/128 and 007/08 pass, 1000/4 does not.
    EXPECT_EQ(tamblo::programs::digitPair(c.text, '/', 3, first, second), c.takenQ) << c.text;
    if (c.takenQ) {
      EXPECT_EQ(first, c.first) << c.text;
      EXPECT_EQ(second, c.second) << c.text;
    }
  }
}

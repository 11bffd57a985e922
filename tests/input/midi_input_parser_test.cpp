// The input byte-stream parser as one table: packets in, completed messages,
// system exclusives and dropped system exclusives out. Every row runs twice, fed whole and one
// packet per call, and must give the same result both ways.
//
// The clock counts its readings (1, 2, 3, ...), so a stamp tells which
// reading made it: before any time mark a stamp is the reading plus one,
// after one it is the reading minus the reading taken at the mark.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "input/MidiInputParser.h"

using tamblo::detail::MidiInputParser;

namespace {

using Packet = std::array<unsigned char, 4>;
using Packets = std::vector<Packet>;

// Wraps each byte in a packet of its own: the leading 5 marks a packet that carries a MIDI byte,
// then come the byte and the device number. Real-time and status bytes can therefore stand at any
// place in a row, and midi({0x90}, 1) gives the single packet {5, 0x90, 1, 0}.
Packets midi(std::initializer_list<int> bytes, int device = 0) {
  Packets packets;
  for (int b : bytes) {
    packets.push_back({5, static_cast<unsigned char>(b), static_cast<unsigned char>(device), 0});
  }
  return packets;
}

// The time mark is a packet with a leading 2. Its other bytes stay zero because the expected
// stamps come from the parser's clock, or from the time passed with the feed, not from the packet.
Packets mark() { return {{2, 0, 0, 0}}; }

// For packets that midi() cannot make. The row that uses it puts 0x80 second behind a leading 0,
// so a parser that ignored the packet's kind would take it for a note off and lose the note on in
// progress.
Packets raw(int b0, int b1, int b2, int b3) {
  return {{static_cast<unsigned char>(b0), static_cast<unsigned char>(b1),
           static_cast<unsigned char>(b2), static_cast<unsigned char>(b3)}};
}

// Takes its left side by value so that it can append to that copy and return it. Packets is only
// an alias of a standard type, so ordinary lookup in this namespace finds the operator, not the
// namespace of its arguments.
Packets operator+(Packets a, const Packets& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The buffer holds two digits and the terminator for 0 to 255; snprintf would cut a longer text
// rather than overrun it.
std::string hexByte(int b) {
  char text[4];
  std::snprintf(text, sizeof text, "%02x", b);
  return text;
}

// Records everything in one line per event, e.g. "0: 90 60 100 @2".
class RecordingSink : public MidiInputParser::Sink {
 public:
  // Counts before it returns, so the first reading is 1 and readings is also the number of clock
  // calls so far. With a mark first, the mark takes reading 1 and a following 0x90 takes 2, which
  // gives the stamp 2 - 1 = 1.
  int now() override { return ++readings; }
  void messages(const MidiInputParser::Received* received, int count) override {
    for (int i = 0; i < count; ++i) {
      const MidiMessage& m = received[i].message;
      // The fourth data byte is expected to be zero in each message; if it is not, " p3!" enters
      // the text and the comparison with the row fails. The status prints in hexadecimal and the
      // two data bytes in decimal.
      events.push_back(std::to_string(received[i].device) + ": " + hexByte(m.data[0]) + " " +
                       std::to_string(m.data[1]) + " " + std::to_string(m.data[2]) +
                       (m.data[3] ? " p3!" : "") + " @" + std::to_string(m.time));
    }
  }
  // Only the time of pending is recorded; the text comes from bytes, which include the F0 and the
  // F7.
  void sysex(int device, const MidiMessage& pending, const unsigned char* bytes,
             int count) override {
    std::string text = std::to_string(device) + ": sysex";
    for (int i = 0; i < count; ++i) text += " " + hexByte(bytes[i]);
    events.push_back(text + " @" + std::to_string(pending.time));
  }
  // A drop carries no stamp, so its place among the events is what the tests can check about when
  // it was reported.
  void dropped(int device, MidiInputParser::Drop why) override {
    events.push_back(std::to_string(device) + (why == MidiInputParser::Drop::TooLong
                                                   ? ": dropped too long"
                                                   : ": dropped unfinished"));
  }

  int readings = 0;
  std::vector<std::string> events;
};

// An aggregate whose last member has a default, so a row names a limit only when it tests one.
struct Row {
  const char* what;
  Packets in;
  std::vector<std::string> out;
  // The limit counts the F0 and the F7 too: with 5, f0 01 02 03 f7 is kept and one data byte more
  // is too long.
  int sysexLimit = MidiInputParser::kDefaultSysexLimit;
};

// The stamps also show which bytes read the clock. F0 and the F7 that completes it read once each,
// so a lone system exclusive is stamped 2 + 1 = 3. FA and F1 cost a reading as well, which is why
// the note off after FA has @4. A repeated F0, or the F7 that ends a skipped message, costs none.
// In the row with two devices and limit 4, the drop comes before device 1's message because it is
// reported once no room is left for the end, not when the F7 arrives.
const Row rows[] = {
    {"note on, running status, note off",
     midi({0x90, 60, 100, 62, 100, 0x80, 60, 0}),
     {"0: 90 60 100 @2", "0: 90 62 100 @3", "0: 80 60 0 @4"}},
    {"channel pressure pairs by running status",
     midi({0xD0, 5, 6}),
     {"0: d0 5 0 @2", "0: d0 6 0 @3"}},
    {"key pressure pairs by running status",
     midi({0xA0, 60, 10, 61, 20}),
     {"0: a0 60 10 @2", "0: a0 61 20 @3"}},
    {"program changes by running status", midi({0xC3, 5, 6}), {"0: c3 5 0 @2", "0: c3 6 0 @3"}},
    {"pitch bend", midi({0xE1, 0, 64}), {"0: e1 0 64 @2"}},
    {"timing clock and active sensing between data bytes change nothing",
     midi({0xF8, 0x90, 0xF8, 60, 0xFE, 100, 0xFE}),
     {"0: 90 60 100 @2"}},
    {"another real-time byte between data bytes ends the message",
     midi({0x90, 60, 0xFA, 100, 62, 0x80, 60, 0}),
     {"0: 80 60 0 @4"}},
    {"system common bytes end running status",
     midi({0x90, 60, 100, 0xF1, 62, 100}),
     {"0: 90 60 100 @2"}},
    {"data bytes before any command are ignored", midi({60, 100, 0x90, 61, 1}), {"0: 90 61 1 @2"}},
    {"a new command in the middle of a message restarts it",
     midi({0x90, 60, 0x80, 61, 0}),
     {"0: 80 61 0 @3"}},
    {"system exclusive, stamped by its end",
     midi({0xF0, 0x43, 0x10, 0xF7}),
     {"0: sysex f0 43 10 f7 @3"}},
    {"empty system exclusive", midi({0xF0, 0xF7}), {"0: sysex f0 f7 @3"}},
    {"a second start inside a system exclusive is dropped",
     midi({0xF0, 0x43, 0xF0, 0x10, 0xF7}),
     {"0: sysex f0 43 10 f7 @3"}},
    {"system bytes inside a system exclusive are not collected",
     midi({0xF0, 1, 0xF8, 0xFA, 2, 0xFE, 0xF7}),
     {"0: sysex f0 01 02 f7 @4"}},
    {"running status does not survive a system exclusive",
     midi({0x90, 60, 100, 0xF0, 1, 0xF7, 62, 100}),
     {"0: 90 60 100 @2", "0: sysex f0 01 f7 @4"}},
    {"a program change ends a system exclusive unfinished and is read as usual",
     midi({0xF0, 1, 0xC0, 2, 0xF7}),
     {"0: dropped unfinished", "0: c0 2 0 @3"}},
    {"channel pressure inside a system exclusive",
     midi({0xF0, 0xD5, 7}),
     {"0: dropped unfinished", "0: d5 7 0 @3"}},
    {"a note on inside a system exclusive, and the end after it",
     midi({0xF0, 0x7E, 0x01, 0x90, 0x40, 0x40, 0xF7}),
     {"0: dropped unfinished", "0: 90 64 64 @3"}},
    {"a controller inside a system exclusive",
     midi({0xF0, 0xB0, 7, 100}),
     {"0: dropped unfinished", "0: b0 7 100 @3"}},
    {"pitch bend inside a system exclusive", midi({0xF0, 0xE0}), {"0: dropped unfinished"}},
    {"a system common byte ends a system exclusive and the running status",
     midi({0xF0, 1, 0xF1, 2, 0x90, 60, 100}),
     {"0: dropped unfinished", "0: 90 60 100 @4"}},
    {"a tune request inside a system exclusive",
     midi({0xF0, 1, 0xF6, 0xF7}),
     {"0: dropped unfinished"}},
    {"a system exclusive as long as the limit is kept",
     midi({0xF0, 1, 2, 3, 0xF7}),
     {"0: sysex f0 01 02 03 f7 @3"},
     5},
    {"one a byte longer is dropped, and the rest of it skipped up to its end",
     midi({0xF0, 1, 2, 3, 4, 0xF7, 0x90, 60, 100}),
     {"0: dropped too long", "0: 90 60 100 @3"},
     5},
    {"a too long one that a status byte ends is dropped once",
     midi({0xF0, 1, 2, 3, 0x90, 60, 100}),
     {"0: dropped too long", "0: 90 60 100 @3"},
     4},
    {"the smallest limit keeps only empty ones",
     midi({0xF0, 0xF7, 0xF0, 1, 0xF7}),
     {"0: sysex f0 f7 @3", "0: dropped too long"},
     2},
    {"a second start inside a too long one is dropped too",
     midi({0xF0, 1, 2, 0xF0, 3, 0xF7, 0xF0, 4, 0xF7}),
     {"0: dropped too long", "0: sysex f0 04 f7 @4"},
     3},
    {"the limit holds for each device's own message",
     midi({0xF0, 1}, 1) + midi({0xF0, 1, 2, 3}, 0) + midi({0xF7}, 1) + midi({0xF7}, 0),
     {"0: dropped too long", "1: sysex f0 01 f7 @4"},
     4},
    {"an end without a start completes nothing and restarts the half message",
     midi({0x90, 60, 0xF7, 100, 62, 0xF0, 1, 0xF7}),
     {"0: 90 100 62 @2", "0: sysex f0 01 f7 @4"}},
    {"the first time mark fixes the origin, later ones do not move it",
     mark() + midi({0x90, 60, 100}) + mark() + midi({0x80, 60, 0}),
     {"0: 90 60 100 @1", "0: 80 60 0 @2"}},
    {"a time mark inside a message is skipped",
     midi({0x90, 60}) + mark() + midi({100}) + mark() + midi({62, 100}),
     {"0: 90 60 100 @2", "0: 90 62 100 @1"}},
    {"packets that carry no MIDI byte are skipped",
     midi({0x90}) + raw(0x81, 4, 0, 0) + raw(0, 0x80, 0, 0) + midi({60, 100}),
     {"0: 90 60 100 @2"}},
    {"each device has its own stream",
     midi({0x90}, 0) + midi({0x80}, 1) + midi({60}, 0) + midi({61}, 1) + midi({100}, 0) +
         midi({0}, 1),
     {"0: 90 60 100 @2", "1: 80 61 0 @3"}},
    {"a system exclusive on one device does not stop another",
     midi({0xF0, 1}, 1) + midi({0x90, 60, 100}, 0) + midi({2, 0xF7}, 1),
     {"0: 90 60 100 @3", "1: sysex f0 01 02 f7 @4"}},
    {"device numbers outside the table are ignored",
     midi({0x90}, 0) + midi({0x80, 1, 2}, 2) + midi({0xF0}, 255) + midi({60, 100}, 0),
     {"0: 90 60 100 @2"}},
};

// The sink is declared before the parser that refers to it, so it outlives the parser. The events
// are taken right after the feed, so completed messages must be handed over before feedPackets
// returns.
std::vector<std::string> parseWhole(const Row& row) {
  RecordingSink sink;
  MidiInputParser parser(2, sink);
  parser.setSysexLimit(row.sysexLimit);
  // The length counts packets, not bytes. The null pointer is there because front() of an empty
  // vector is undefined.
  parser.feedPackets(row.in.empty() ? nullptr : row.in.front().data(), row.in.size());
  return sink.events;
}

// With a single packet in each call, running status, half messages, collected system exclusives
// and the time origin must all live in the parser between calls.
std::vector<std::string> parsePacketByPacket(const Row& row) {
  RecordingSink sink;
  MidiInputParser parser(2, sink);
  parser.setSysexLimit(row.sysexLimit);
  for (const Packet& p : row.in) parser.feedPackets(p.data(), 1);
  return sink.events;
}

TEST(MidiInputParser, Table) {
  for (const Row& row : rows) {
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the text
    // appended names the row and the way it was fed.
    EXPECT_EQ(parseWhole(row), row.out) << row.what << " (whole)";
    EXPECT_EQ(parsePacketByPacket(row), row.out) << row.what << " (one packet per call)";
  }
}

TEST(MidiInputParser, TheSysexLimitIsAtLeastTwoBytes) {
  RecordingSink sink;
  MidiInputParser parser(1, sink);
  // The default is 1,048,576 bytes.
  EXPECT_EQ(parser.getSysexLimit(), 1 << 20);
  parser.setSysexLimit(0);
  // Two bytes are the F0 and F7 of an empty system exclusive, the shortest that can be complete.
  EXPECT_EQ(parser.getSysexLimit(), 2);
  parser.setSysexLimit(-7);
  EXPECT_EQ(parser.getSysexLimit(), 2);
}

// A limit lowered while a system exclusive is under way holds for it too,
// its end included.
TEST(MidiInputParser, ALimitLoweredUnderAMessageHoldsForIt) {
  RecordingSink sink;
  MidiInputParser parser(1, sink);
  // Four bytes are collected under the default limit. Once it is lowered to 4 they just fit, but
  // the F7 would be the fifth, so the message is dropped. The next one has three bytes and passes;
  // its end is the third reading, hence @4.
  Packets first = midi({0xF0, 1, 2, 3});
  Packets second = midi({0xF7, 0xF0, 5, 0xF7});
  parser.feedPackets(first.front().data(), first.size());
  parser.setSysexLimit(4);
  parser.feedPackets(second.front().data(), second.size());
  EXPECT_EQ(sink.events, (std::vector<std::string>{"0: dropped too long", "0: sysex f0 05 f7 @4"}));
}

// Every stamp costs exactly one clock reading and nothing else reads it.
TEST(MidiInputParser, OneClockReadingPerStamp) {
  RecordingSink sink;
  MidiInputParser parser(1, sink);
  // The closing 5 and 6 follow a system exclusive, which has ended running status, so they are
  // ignored and must not cost a reading.
  Packets in = mark() + midi({0x90, 60, 100, 61, 100, 0xF8, 0xF0, 1, 2, 3, 0xF7, 5, 6});
  parser.feedPackets(in.front().data(), in.size());
  // the mark, 0x90, the running-status 61, 0xF0 and 0xF7; nothing for 0xF8
  // or for data bytes of a message already stamped
  EXPECT_EQ(sink.readings, 5);
  EXPECT_TRUE(parser.hasOrigin());
}

// A message stamped 0 (its command came in the millisecond of the first time
// mark) keeps that stamp: its data bytes do not stamp it again.
TEST(MidiInputParser, AStampOfZeroIsKept) {
  // With a clock that stands at 5, the mark sets the origin to 5 and each later stamp is 5 - 5 =
  // 0.
  struct StillClock : RecordingSink {
    int now() override {
      ++readings;
      return 5;
    }
  } sink;
  MidiInputParser parser(1, sink);
  Packets in = mark() + midi({0x90, 60, 100, 61, 100});
  parser.feedPackets(in.front().data(), in.size());
  EXPECT_EQ(sink.events, (std::vector<std::string>{"0: 90 60 100 @0", "0: 90 61 100 @0"}));
  // The events alone could not show a second stamping, since it would give 0 again. The count
  // does: the mark, 0x90 and the running-status 61 make three.
  EXPECT_EQ(sink.readings, 3);
}

// A feed that brings its time (what one read of the device brought) stamps
// with it wherever the clock would be read, and reads no clock.
TEST(MidiInputParser, AFeedWithItsTimeReadsNoClock) {
  RecordingSink sink;
  MidiInputParser parser(1, sink);
  // The note on comes before the mark and gets 4 + 1 = 5. The mark then sets the origin to 4, so
  // the running-status note and the 0x80 get 4 - 4 = 0.
  Packets first = midi({0x90, 60, 100}) + mark() + midi({61, 100, 0x80});
  // The first two bytes complete the note off begun in the other feed, which keeps its stamp of 0
  // although this feed brings 25. The second mark does not move the origin, so 0xC0 gets 25 - 4 =
  // 21.
  Packets second = midi({60, 0}) + mark() + midi({0xC0, 5});
  parser.feedPackets(first.front().data(), first.size(), 4);
  parser.feedPackets(second.front().data(), second.size(), 25);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"0: 90 60 100 @5", "0: 90 61 100 @0",
                                                   "0: 80 60 0 @0", "0: c0 5 0 @21"}));
  EXPECT_EQ(sink.readings, 0);
  // A feed without a time reads the clock again.
  sink.readings = 10;
  // Running status from 0xC0 carries over to this feed; the clock gives 11 and the stamp is 11 - 4
  // = 7.
  Packets third = midi({6});
  parser.feedPackets(third.front().data(), third.size());
  EXPECT_EQ(sink.events.back(), "0: c0 6 0 @7");
  EXPECT_EQ(sink.readings, 11);
}

// A flood fills several batches: they come in order, each within the batch
// size, and a system exclusive or a dropped one between messages sees the
// ones before it handed over first.
TEST(MidiInputParser, MoreMessagesThanABatchComeInOrder) {
  // Notes the size of each batch, then passes it on to the base class so that the events are
  // recorded as usual.
  struct BatchSink : RecordingSink {
    void messages(const MidiInputParser::Received* received, int count) override {
      batches.push_back(count);
      RecordingSink::messages(received, count);
    }
    std::vector<int> batches;
  } sink;
  MidiInputParser parser(1, sink);
  // Enough for two full batches and a remainder.
  const int notes = 2 * MidiInputParser::kBatch + 10;
  Packets in = mark() + midi({0x90});
  for (int i = 0; i < notes; ++i) {
    // If batches fill up, three notes are waiting here, and they must go out before the system
    // exclusive. The 0xC0 cuts off the second one, and the stray F7 completes nothing. The last
    // 0x90 is needed because the notes that follow are bare data bytes and would otherwise be read
    // under 0xC0.
    if (i == MidiInputParser::kBatch + 3) {
      in = in + midi({0xF0, 1, 0xF7, 0xF0, 2, 0xC0, 0xF7, 0x90});
    }
    in = in + midi({i % 128, 1 + i / 128});
  }
  parser.feedPackets(in.front().data(), in.size());

  // ASSERT, because the lines below index into the events and would run past the end of a shorter
  // list.
  ASSERT_EQ(sink.events.size(), static_cast<size_t>(notes + 2));
  const size_t sysexAt = MidiInputParser::kBatch + 3;
  // The first 17 characters are the text without its stamp, which depends on how many notes read
  // the clock before it.
  EXPECT_EQ(sink.events[sysexAt].substr(0, 17), "0: sysex f0 01 f7");
  EXPECT_EQ(sink.events[sysexAt + 1], "0: dropped unfinished");
  for (int i = 0, at = 0; i < notes; ++i, ++at) {
    // Steps over the system exclusive and the drop, so that i keeps numbering notes while at
    // numbers events. Note 130, for example, must read "0: 90 2 2".
    if (at == static_cast<int>(sysexAt)) at += 2;
    const std::string& event = sink.events[static_cast<size_t>(at)];
    EXPECT_EQ(event.substr(0, event.find(" @")),
              "0: 90 " + std::to_string(i % 128) + " " + std::to_string(1 + i / 128))
        << "note " << i;
  }
  int handed = 0;
  for (int count : sink.batches) {
    // An empty batch would be an error too, not only one that is too large.
    EXPECT_GE(count, 1);
    EXPECT_LE(count, MidiInputParser::kBatch);
    handed += count;
  }
  EXPECT_EQ(handed, notes);
}

TEST(MidiInputParser, WithoutDevicesEverythingIsIgnored) {
  RecordingSink sink;
  // With no devices even number 0 is outside the table, so the note on must be ignored before it
  // is stamped, as the zero readings show.
  MidiInputParser parser(0, sink);
  Packets in = midi({0x90, 60, 100});
  parser.feedPackets(in.front().data(), in.size());
  EXPECT_TRUE(sink.events.empty());
  EXPECT_EQ(sink.readings, 0);
}

}  // namespace

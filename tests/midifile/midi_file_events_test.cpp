// The event parser of MIDI files on its own, one table of rows (bytes in,
// running status before, event bytes and running status after) run through
// both of its sources: the bounded cursor of the whole-file reader and the
// stream of the event-by-event operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileIO.h"
#include "HexText.h"
#include "MidiFile.h"
#include "MidiFileTesting.h"
#include "TempDir.h"
#include "midifile/MidiFileCursor.h"
#include "midifile/MidiFileEvents.h"

using namespace tamblo::test;
using tamblo::detail::MidiFileCursor;
using Bytes = std::vector<unsigned char>;

namespace {

struct Row {
  const char* what;
  Bytes in;
  unsigned char runningBefore;
  Bytes event;  // every byte the parser hands over, meta data included
  unsigned char runningAfter;
  size_t consumed;  // bytes the cursor moved over
};

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"note on", {0x90, 60, 64, 0x55}, 0, {0x90, 60, 64}, 0x90, 3},
      {"running note on", {61, 0, 0x55}, 0x90, {0x90, 61, 0}, 0x90, 2},
      {"program change", {0xC3, 9, 0x55}, 0x90, {0xC3, 9}, 0xC3, 2},
      {"running channel pressure", {40, 0x55}, 0xD1, {0xD1, 40}, 0xD1, 1},
      {"pitch bend", {0xE0, 0, 0x40}, 0, {0xE0, 0, 0x40}, 0xE0, 3},
      {"meta with data",
       {0xFF, 0x01, 3, 'a', 'b', 'c', 0x55},
       0x90,
       {0xFF, 0x01, 3, 'a', 'b', 'c'},
       0xFF,
       6},
      {"running meta", {0x2F, 0}, 0xFF, {0xFF, 0x2F, 0}, 0xFF, 2},
      {"system exclusive skipped to its end", {0xF0, 1, 2, 3, 0xF7, 0x55}, 0x90, {0xF0}, 0xF0, 5},
      {"escape skipped by its length", {0xF7, 2, 1, 2, 0x55}, 0, {0xF7}, 0xF7, 4},
      {"running escape: the data byte is the length", {1, 9, 0x55}, 0xF7, {0xF7, 1}, 0xF7, 2},
      {"other system byte alone", {0xF8, 0x55}, 0x90, {0xF8}, 0xF8, 1},
      // Cut short: what is there is handed over, nothing is invented.
      {"nothing left", {}, 0x90, {}, 0x90, 0},
      {"note on cut after its key", {0x90, 60}, 0, {0x90, 60}, 0x90, 2},
      {"meta cut inside its data",
       {0xFF, 0x01, 5, 'a', 'b'},
       0,
       {0xFF, 0x01, 5, 'a', 'b'},
       0xFF,
       5},
      {"meta of 128 bytes with one there",
       {0xFF, 0x7F, 0x81, 0x00, 'z'},
       0,
       {0xFF, 0x7F, 0x81, 0x00, 'z'},
       0xFF,
       5},
      {"meta cut inside its length", {0xFF, 0x01, 0x85}, 0, {0xFF, 0x01, 0x85}, 0xFF, 3},
      {"system exclusive without its end", {0xF0, 1, 2}, 0, {0xF0}, 0xF0, 3},
      {"escape cut inside its bytes", {0xF7, 5, 1}, 0, {0xF7}, 0xF7, 3},
  };
  return table;
}

// Collects the event as the stream's sink does: every byte, data included.
struct CollectingSink {
  Bytes bytes;
  void clear() { bytes.clear(); }
  void push(unsigned char byte) { bytes.push_back(byte); }
  void payload(MidiFileCursor& source, std::uint32_t size) {
    size_t count = 0;
    const unsigned char* start = source.take(size, count);
    bytes.insert(bytes.end(), start, start + count);
  }
};

TEST(MidiFileEvents, EveryRowThroughTheCursor) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    MidiFileCursor cursor(row.in.data(), row.in.size());
    CollectingSink sink;
    unsigned char running = row.runningBefore;
    tamblo::detail::readEvent(cursor, sink, running);
    EXPECT_EQ(hex(sink.bytes), hex(row.event));
    EXPECT_EQ(running, row.runningAfter);
    EXPECT_EQ(cursor.position(), row.consumed);
  }
}

TEST(MidiFileEvents, EveryRowThroughTheStream) {
  TempDir dir;
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    const std::string path = dir.file("event.bin");
    writeFile(path, std::string(row.in.begin(), row.in.end()));
    FileIO in(path.c_str(), std::ios::in | std::ios::binary);
    Array<unsigned char> data;
    unsigned char running = row.runningBefore;
    MidiFile::extractMidiData(in, data, running);
    EXPECT_EQ(hex(data.getBase(), static_cast<size_t>(data.getSize())), hex(row.event));
    EXPECT_EQ(running, row.runningAfter);
    if (row.consumed < row.in.size()) {
      // The next byte is the one after the event.
      unsigned char next = 0;
      in.readBigEndian(next);
      EXPECT_EQ(next, row.in[row.consumed]);
    }
  }
}

}  // namespace

// The whole-file reader takes common channel messages straight from its
// buffer and everything else through the general event reader. Whichever
// path an event takes, it must come out as reading the file event by event
// with extractVlvTime and extractMidiData gives it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "FileIO.h"
#include "MidiFile.h"
#include "MidiFileTesting.h"
#include "TempDir.h"

using namespace tamblo::test;

namespace {

// Random events of every kind the reader knows, with deltas of one to five
// bytes, running status wherever the last status allows it, markers, and
// events the reader skips (meta, system exclusive, escapes).
std::string randomEvents(std::mt19937& random, int count) {
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::string out;
  int lastStatus = 0;
  for (int i = 0; i < count; ++i) {
    const int length = 1 + (pick(8) == 0 ? pick(5) : pick(2));
    out +=
        vlv(static_cast<std::uint32_t>(random()) & ((1u << (7 * std::min(length, 4))) - 1), length);
    const int kind = pick(16);
    if (kind < 8) {  // a channel message, in full or under running status
      const bool running = lastStatus >= 0x80 && lastStatus < 0xF0 && pick(2) == 0;
      const int status = running ? lastStatus : (0x80 + 16 * pick(7) + pick(16));
      if (!running) out.push_back(static_cast<char>(status));
      const int key = pick(4) == 0 ? pick(12) : pick(128);
      out.push_back(static_cast<char>(key));
      if ((status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0)
        out.push_back(static_cast<char>(pick(128)));
      lastStatus = status;
    } else if (kind < 10) {  // a single system byte, perhaps followed by a running data byte
      const int status = pick(2) == 0 ? 0xF8 : 0xF6;
      out.push_back(static_cast<char>(status));
      lastStatus = status;
      if (pick(2) == 0) {
        out += vlv(static_cast<std::uint32_t>(pick(100)), 1);
        out.push_back(static_cast<char>(pick(128)));
      }
    } else if (kind < 13) {  // meta: texts, a tempo, a text of a type picked here
      const int type = pick(3) == 0 ? 0x51 : 1 + pick(6);
      const int size = pick(12);
      out += bytes({0xFF, type});
      out += vlv(static_cast<std::uint32_t>(size), 1);
      for (int k = 0; k < size; ++k) out.push_back(static_cast<char>('a' + pick(26)));
      lastStatus = 0xFF;
    } else if (kind < 15) {  // system exclusive
      out.push_back(static_cast<char>(0xF0));
      const int size = pick(10);
      out += vlv(static_cast<std::uint32_t>(size + 1), 1);
      for (int k = 0; k < size; ++k) out.push_back(static_cast<char>(pick(128)));
      out.push_back(static_cast<char>(0xF7));
      lastStatus = 0xF0;
    } else {  // an escape: a length and that many bytes of any value
      out.push_back(static_cast<char>(0xF7));
      const int size = pick(6);
      out += vlv(static_cast<std::uint32_t>(size), 1);
      for (int k = 0; k < size; ++k) out.push_back(static_cast<char>(pick(256)));
      lastStatus = 0xF7;
    }
  }
  return out + endOfTrack();
}

// The events of each track as the event-by-event operations read them, with
// the storing rules of the reader: only channel messages and system bytes
// are kept, absolute times, markers for the note-ons of keys 0 to 11.
std::vector<std::vector<EventView>> readEventByEvent(const std::string& path,
                                                     const std::vector<std::size_t>& starts) {
  FileIO input(path.c_str(), std::ios::in | std::ios::binary);
  std::vector<std::vector<EventView>> tracks;
  unsigned char runningCommand = 0;
  for (std::size_t t = 0; t < starts.size(); ++t) {
    input.seekg(static_cast<std::streamoff>(starts[t]));
    std::vector<EventView> events;
    std::uint32_t time = 0;
    int markers = 1;
    for (;;) {
      time += MidiFile::extractVlvTime(input);
      Array<unsigned char> data;
      MidiFile::extractMidiData(input, data, runningCommand);
      std::vector<int> view(data.getBase(), data.getBase() + data.getSize());
      if (view[0] == 0xFF && view[1] == 0x2F) break;
      if (view[0] == 0xFF || view[0] == 0xF0 || view[0] == 0xF7) continue;
      if ((view[0] & 0xF0) == 0x90 && view[1] < 12) {
        view[0] = view[1];
        if (view[0] == 2) view[2] = markers++ & 0xFF;
      }
      events.push_back({static_cast<int>(time), static_cast<int>(t), view});
    }
    tracks.push_back(events);
  }
  return tracks;
}

}  // namespace

TEST(MidiFileReadPaths, EveryEventReadsAsTheEventByEventOperationsReadIt) {
  TempDir dir;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const int tracks = 1 + static_cast<int>(seed % 3);
    std::string file = header(1, tracks, 96);
    std::vector<std::size_t> starts;
    for (int t = 0; t < tracks; ++t) {
      const std::string events = randomEvents(random, 1 + static_cast<int>(random() % 300));
      starts.push_back(file.size() + 8);
      file += trackChunk(events);
    }
    const std::string path = dir.file("random-" + std::to_string(seed) + ".mid");
    writeFile(path, file);
    MidiFile read;
    {
      CapturedOut quiet;
      ASSERT_EQ(read.read(path.c_str()), 1);
    }
    CapturedOut quiet;
    const auto expected = readEventByEvent(path, starts);
    ASSERT_EQ(read.getNumTracks(), tracks);
    for (int t = 0; t < tracks; ++t) {
      EXPECT_EQ(eventsOf(read, t), expected[static_cast<std::size_t>(t)]) << "track " << t;
      for (int i = 0; i < read.getNumEvents(t); ++i) {
        ASSERT_EQ(read.getEvent(t, i).data.getAllocSize(), 4);
      }
    }
  }
}

TEST(MidiFileReadPaths, TextsAreShownOnceEachInFileOrder) {
  TempDir dir;
  std::string events;
  for (int i = 0; i < 50; ++i) {
    events += bytes({0x00, 0x90, 0x40, 0x40, 0x10, 0x40, 0x00});
    events += bytes({0x00, 0xFF, 0x01, 0x02, 'a' + i % 26, 'A' + i % 26});
  }
  const std::string path = dir.file("texts.mid");
  writeFile(path, header(0, 1, 96) + trackChunk(events + endOfTrack()));
  MidiFile file;
  CapturedOut out;
  ASSERT_EQ(file.read(path.c_str()), 1);
  std::string texts;
  for (int i = 0; i < 50; ++i) texts += std::string("\t") + char('a' + i % 26) + char('A' + i % 26);
  EXPECT_EQ(out.text(), "Track count is: 1\n\nReading Track: 1" + texts + "\n");
  EXPECT_EQ(file.getNumEvents(0), 100);
}

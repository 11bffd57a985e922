// Reading into a MidiFile that already holds a reading: the object keeps the
// memory of the events it read before and builds the new ones over them, so
// what it holds afterwards must be exactly what a fresh object reads, however
// the earlier tracks were edited, grown or taken out of the object meanwhile.
// (The address and undefined-behaviour tree runs these too: an event of the
// earlier reading destroyed twice, or never, shows there.)
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "MidiFile.h"
#include "MidiFileTesting.h"
#include "TempDir.h"

using namespace tamblo::test;

namespace {

// tracks tracks of notes, perNote notes each, the first behind a track name
// of nameLength bytes (more than an event holds in itself; none when
// negative).
std::string notesFile(int tracks, int perTrack, int nameLength = 20) {
  std::string file = header(1, tracks, 96);
  for (int t = 0; t < tracks; ++t) {
    std::string events = nameLength < 0
                             ? std::string()
                             : bytes({0, 0xFF, 0x03, nameLength}) + std::string(nameLength, 'n');
    for (int i = 0; i < perTrack; ++i) {
      events += bytes({i % 100, 0x90 | (t % 16), 40 + (i + t) % 50, 1 + i % 127});
      events += bytes({10, 40 + (i + t) % 50, 0});  // running status
    }
    events += bytes({0, 0xF0, 3, 0x7E, 0x09, 0xF7}) + bytes({0, 0xC0, 5}) + endOfTrack();
    file += trackChunk(events);
  }
  return file;
}

std::vector<std::vector<EventView>> contents(MidiFile& file) {
  std::vector<std::vector<EventView>> tracks;
  for (int t = 0; t < file.getNumTracks(); ++t) tracks.push_back(eventsOf(file, t));
  return tracks;
}

std::vector<std::vector<EventView>> freshReading(const std::string& path, bool complete) {
  CapturedOut quiet;
  MidiFile file;
  file.setComplete(complete);
  EXPECT_EQ(file.read(path.c_str()), 1);
  return contents(file);
}

class MidiFileReuse : public ::testing::TestWithParam<bool> {
 protected:
  std::string write(const std::string& name, const std::string& bytesOfFile) {
    const std::string path = dir.file(name);
    writeFile(path, bytesOfFile);
    return path;
  }
  int read(MidiFile& file, const std::string& path) {
    CapturedOut quiet;
    file.setComplete(GetParam());
    return file.read(path.c_str());
  }
  TempDir dir;
};

// Fewer events than before, more than before (beyond what the object had),
// many tracks after one and one after many.
TEST_P(MidiFileReuse, ReadingAgainGivesWhatAFreshObjectReads) {
  const std::vector<std::string> paths = {
      write("a.mid", notesFile(3, 200)),  write("b.mid", notesFile(2, 50, 120)),
      write("c.mid", notesFile(1, 5000)), write("d.mid", notesFile(700, 3)),
      write("e.mid", notesFile(1, 20)),   write("a2.mid", notesFile(3, 200)),
  };
  MidiFile file;
  for (const std::string& path : paths) {
    ASSERT_EQ(read(file, path), 1) << path;
    EXPECT_EQ(contents(file), freshReading(path, GetParam())) << path;
  }
}

// Events given bytes of their own, tracks grown past what the reading made,
// added, merged and deleted: reading again replaces all of it.
TEST_P(MidiFileReuse, EditedTracksAreReplacedWhole) {
  const std::string first = write("first.mid", notesFile(4, 300));
  const std::string second = write("second.mid", notesFile(4, 280, 40));
  MidiFile file;
  ASSERT_EQ(read(file, first), 1);
  _MFEvent& event = file.getEvent(1, 7);
  for (int i = 0; i < 100; ++i) {
    unsigned char byte = static_cast<unsigned char>(i);
    event.data.append(byte);
  }
  (*file[2]).append(file.getEvent(2, 0));
  file.getEvent(3, 3).data.setSize(20);
  file.mergeTracks(0, 3);
  file.addTrack();
  file.deleteTrack(1);
  ASSERT_EQ(read(file, second), 1);
  EXPECT_EQ(contents(file), freshReading(second, GetParam()));
  file.joinTracks();
  file.splitTracks();
  ASSERT_EQ(read(file, first), 1);
  EXPECT_EQ(contents(file), freshReading(first, GetParam()));
}

// A track's storage moved out of the object stays whole after the object
// reads again and after it is gone.
TEST_P(MidiFileReuse, ATrackMovedOutOutlivesItsFile) {
  const std::string path = write("moved.mid", notesFile(3, 400, 30));
  const std::vector<EventView> expected = freshReading(path, GetParam())[1];
  Collection<_MFEvent> kept;
  {
    MidiFile file;
    ASSERT_EQ(read(file, path), 1);
    kept = std::move(*file[1]);
    ASSERT_EQ(read(file, path), 1);
    ASSERT_EQ(read(file, write("other.mid", notesFile(1, 10))), 1);
  }
  ASSERT_EQ(kept.getSize(), static_cast<long>(expected.size()));
  for (long i = 0; i < kept.getSize(); ++i) {
    _MFEvent& event = kept.getBase()[i];
    std::vector<int> data(event.data.getBase(), event.data.getBase() + event.data.getSize());
    EXPECT_EQ((EventView{event.time, event.track, data}), expected[static_cast<std::size_t>(i)]);
  }
  _MFEvent added(0x90, 60, 1);
  kept.append(added);  // grows out of the storage the reading gave it
  EXPECT_EQ(kept.getBase()[kept.getSize() - 1].data.getBase()[1], 60);
}

// A reading that fails part way leaves the tracks before the failure read
// and the later ones empty, as in a fresh object.
TEST_P(MidiFileReuse, AFailedReadingAfterAnother) {
  const std::string good = write("good.mid", notesFile(3, 100));
  std::string damaged = notesFile(3, 100);
  const std::size_t secondTrack = damaged.find("MTrk", 20);
  damaged[secondTrack] = 'X';
  const std::string bad = write("bad.mid", damaged);
  MidiFile file;
  ASSERT_EQ(read(file, good), 1);
  EXPECT_EQ(read(file, bad), 0);
  MidiFile fresh;
  EXPECT_EQ(read(fresh, bad), 0);
  EXPECT_EQ(contents(file), contents(fresh));
  ASSERT_EQ(read(file, good), 1);
  EXPECT_EQ(contents(file), freshReading(good, GetParam()));
}

// A complete reading that meets a fault inside a track, after it built
// events there with bytes of their own (long texts): the file is refused and
// the object left as empty as a fresh one that refused it, and reading again
// gives the good file whole. The address tree shows a text's bytes lost or
// freed twice.
TEST(MidiFileReuseComplete, AFaultInsideATrackAfterEventsWithBytesOfTheirOwn) {
  TempDir dir;
  const std::string good = dir.file("good.mid");
  writeFile(good, notesFile(2, 300, 40));
  std::string texts;
  for (int i = 0; i < 20; ++i) texts += bytes({1, 0xFF, 0x01, 30}) + std::string(30, 't');
  const std::string first = trackChunk(bytes({0, 0x90, 60, 1, 10, 60, 0}) + endOfTrack());
  const std::string tooLong = bytes({0x81, 0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1});
  const std::string bad = dir.file("bad.mid");
  writeFile(bad, header(1, 2, 96) + first + trackChunk(texts + tooLong + endOfTrack()));
  const std::size_t faultAt = 14 + first.size() + 8 + texts.size();

  auto read = [](MidiFile& file, const std::string& path) {
    CapturedOut quiet;
    file.setComplete(true);
    return file.read(path.c_str());
  };
  MidiFile file;
  ASSERT_EQ(read(file, good), 1);
  EXPECT_EQ(read(file, bad), 0);
  EXPECT_EQ(file.getReadError(), "track 2 at byte " + std::to_string(faultAt) +
                                     ": a variable-length number longer than five bytes");
  MidiFile fresh;
  EXPECT_EQ(read(fresh, bad), 0);
  EXPECT_EQ(contents(file), contents(fresh));
  EXPECT_EQ(file.getNumTracks(), 1);
  EXPECT_EQ(file.getNumEvents(0), 0);
  ASSERT_EQ(read(file, good), 1);
  EXPECT_EQ(contents(file), freshReading(good, true));
}

// Objects reading in threads of their own, one of them handing a track it
// read to another thread, which lets it go after the object is gone. In a
// child process, whose standard output takes the threads' progress lines.
TEST_P(MidiFileReuse, ObjectsReadInThreadsOfTheirOwn) {
  const std::string path = write("threads.mid", notesFile(8, 300, 30));
  const std::vector<std::vector<EventView>> expected = freshReading(path, GetParam());
  const bool complete = GetParam();
  const ChildResult result = runInChild([&] {
    Collection<_MFEvent> handed;
    std::vector<std::thread> threads;
    std::vector<int> same(4, 0);
    for (int n = 0; n < 4; ++n) {
      threads.emplace_back([&, n] {
        MidiFile file;
        file.setComplete(complete);
        for (int i = 0; i < 5; ++i) {
          if (file.read(path.c_str()) == 1 && contents(file) == expected) {
            ++same[static_cast<std::size_t>(n)];
          }
        }
        if (n == 0) handed = std::move(*file[3]);
      });
    }
    for (std::thread& thread : threads) thread.join();
    const bool handedWhole = handed.getSize() == static_cast<long>(expected[3].size());
    std::thread([&handed] { handed = Collection<_MFEvent>(); }).join();
    std::cerr << same[0] << same[1] << same[2] << same[3] << handedWhole;
  });
  ASSERT_TRUE(result.exitedWith(0)) << result;
  EXPECT_EQ(result.err, "55551");
}

INSTANTIATE_TEST_SUITE_P(DefaultAndComplete, MidiFileReuse, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Complete" : "Default";
                         });

// The progress lines of a file of many tracks go out in a few writes, not
// one (or more) a track: counted by the kernel for the reading process.
long writesSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}

TEST(MidiFileProgress, LinesOfManyTracksAreWrittenTogether) {
  TempDir dir;
  const int tracks = 3000;
  const std::string path = dir.file("many.mid");
  writeFile(path, notesFile(tracks, 1, 2));
  ChildResult result = runInChild([&path] {
    MidiFile file;
    const long before = writesSoFar();
    file.read(path.c_str());
    const long after = writesSoFar();
    std::cerr << (before < 0 ? -1 : after - before) << "\n";
  });
  ASSERT_TRUE(result.exitedWith(0)) << result;
  const long writes = std::stol(result.err);
  ASSERT_GE(writes, 0) << "no write count in /proc/self/io";
  EXPECT_GE(writes, 1);
  EXPECT_LT(writes, tracks / 10);
  EXPECT_EQ(result.out.substr(0, 20), "Track count is: 3000");
  EXPECT_NE(result.out.find("\nReading Track: 3000\tnn\n"), std::string::npos);
}

// Where the lines go to an unbuffered stream (standard error, as a program
// may send them), each still goes out in one write.
TEST(MidiFileProgress, EachLineIsOneWriteOnAnUnbufferedStream) {
  TempDir dir;
  const int tracks = 500;
  const std::string path = dir.file("unnamed.mid");
  writeFile(path, notesFile(tracks, 2, -1));
  ChildResult result = runInChild([&path] {
    std::cout.rdbuf(std::cerr.rdbuf());
    MidiFile file;
    const long before = writesSoFar();
    file.read(path.c_str());
    const long after = writesSoFar();
    std::printf("%ld", before < 0 ? -1 : after - before);
  });
  ASSERT_TRUE(result.exitedWith(0)) << result;
  // The track count, a line a track and the end of the last; a sanitizer's
  // runtime may add a few writes of its own.
  const long writes = std::stol(result.out);
  EXPECT_GE(writes, 1 + tracks + 1);
  EXPECT_LE(writes, 1 + tracks + 1 + 8);
  EXPECT_EQ(result.err.substr(0, 20), "Track count is: 500\n");
  EXPECT_NE(result.err.find("\nReading Track: 500\n"), std::string::npos);
}

}  // namespace

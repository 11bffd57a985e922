// The complete reading: every event of a file kept and written back, checked
// on small files made byte by byte and against midicsv's reading of the
// fixtures and the fuzz corpus.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "MidiFile.h"
#include "MidiFileTesting.h"
#include "ShellOutput.h"
#include "TempDir.h"

using namespace tamblo::test;
using V = std::vector<int>;

namespace {

// Reads MIDI files through MidiFile and compares their events as EventView values of time, track
// and bytes. The inputs are byte strings wrapped by header and trackChunk, the fixtures, the fuzz
// corpus, named pipes and sparse files. Many tests go through readComplete, write the file out,
// read the copy into a fresh MidiFile and expect equal events; others keep the default reading to
// show how it differs. The tests of size and memory read in a child process, because peak memory
// belongs to a whole process.
const std::string kSource = TAMBLO_SOURCE_DIR;

// The fixtures come first, then the fuzz corpus. Entries may be unreadable, so a caller has to
// check the result of reading each one.
std::vector<std::string> corpusFiles() {
  std::vector<std::string> files = midiFilesIn(kSource + "/tests/data/midi");
  for (const std::string& file : midiFilesIn(kSource + "/tests/fuzz/corpus/midi_file_read_fuzz")) {
    files.push_back(file);
  }
  return files;
}

// The mode is set before the read because it decides which events are kept. Standard output is
// captured until the return, so the reader's messages stay out of the test log. The result is that
// of read, which the tests expect to be 1 on success.
int readComplete(MidiFile& file, const std::string& path) {
  CapturedOut quiet;
  file.setComplete(true);
  return file.read(path.c_str());
}

bool endsWhole(MidiFile& file, int track) {
  const int n = file.getNumEvents(track);
  // An empty track has no last event, and the index below would be -1.
  if (n == 0) return false;
  _MFEvent& last = file.getEvent(track, n - 1);
  // The size is checked before the two bytes are looked at. Only the status and the meta type
  // count here, not the length byte after them.
  return last.data.getSize() >= 2 && last.data[0] == 0xFF && last.data[1] == 0x2F;
}

// Every track ends with its end of track: the file is whole, as midicsv,
// which reads past the end of a damaged one, needs it.
bool whole(MidiFile& file) {
  // A file of no tracks counts as whole, as the loop finds nothing against it.
  for (int t = 0; t < file.getNumTracks(); ++t) {
    if (!endsWhole(file, t)) return false;
  }
  return true;
}

// googletest makes a new fixture object for each test, so each one starts with its own directory
// and a counter at 0.
class CompleteReading : public ::testing::Test {
 protected:
  // Names run f0.mid, f1.mid and so on, so a later file of the same test does not overwrite an
  // earlier one.
  std::string fileWith(const std::string& bytes) {
    const std::string path = dir.file("f" + std::to_string(files++) + ".mid");
    writeFile(path, bytes);
    return path;
  }
  TempDir dir;
  int files = 0;
};

// One row of the table: the body of a single track, without its chunk header, and the events it
// must give. With one track in the file, the track number expected is 0.
struct KeptCase {
  const char* what;
  std::string events;  // one track's events, its end of track included
  std::vector<EventView> expected;
};

// The files hold delta times, the expected events absolute ones. In the second case the deltas 0,
// 0x10 and 0 give the times 0, 16 and 16. Where running status is used, the expected event has its
// status byte filled in: 0x3C 0x00 after the text event becomes 0x90 0x3C 0x00.
TEST_F(CompleteReading, KeepsEveryEventWithItsTimeAndBytes) {
  const std::vector<KeptCase> cases = {
      {"meta events with type, length and data; the end of track with its time",
       bytes({0x00, 0xFF, 0x03, 0x02, 'h', 'i', 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x60,
              0xFF, 0x2F, 0x00}),
       {{0, 0, V{0xFF, 0x03, 0x02, 'h', 'i'}},
        {0, 0, V{0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
        {96, 0, V{0xFF, 0x2F, 0x00}}}},
      {"system exclusive and escape events with their lengths and bytes",
       bytes({0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7, 0x10, 0xF7, 0x02, 0x01, 0x02, 0x00, 0xFF, 0x2F,
              0x00}),
       {{0, 0, V{0xF0, 0x03, 0x7E, 0x01, 0xF7}},
        {16, 0, V{0xF7, 0x02, 0x01, 0x02}},
        {16, 0, V{0xFF, 0x2F, 0x00}}}},
      {"note-ons of keys 0 to 11 stay notes",
       bytes({0x00, 0x91, 0x05, 0x40, 0x00, 0x90, 0x02, 0x40, 0x00, 0x90, 0x02, 0x41, 0x00, 0xFF,
              0x2F, 0x00}),
       {{0, 0, V{0x91, 5, 0x40}},
        {0, 0, V{0x90, 2, 0x40}},
        {0, 0, V{0x90, 2, 0x41}},
        {0, 0, V{0xFF, 0x2F, 0x00}}}},
      {"running status of channel messages goes on across meta and system exclusive events",
       bytes({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x01, 'A',  0x10, 0x3C, 0x00,
              0x00, 0xF0, 0x01, 0xF7, 0x00, 0x3E, 0x40, 0x00, 0xFF, 0x2F, 0x00}),
       {{0, 0, V{0x90, 0x3C, 0x40}},
        {0, 0, V{0xFF, 0x01, 0x01, 'A'}},
        {16, 0, V{0x90, 0x3C, 0x00}},
        {16, 0, V{0xF0, 0x01, 0xF7}},
        {16, 0, V{0x90, 0x3E, 0x40}},
        {16, 0, V{0xFF, 0x2F, 0x00}}}},
      {"a meta event of a two-byte length",
       bytes({0x00, 0xFF, 0x01, 0x81, 0x00}) + std::string(128, 'x') + endOfTrack(),
       {{0, 0,
         [] {
           // The length 0x81 0x00 means 1 * 128 + 0 = 128. The event keeps it as the two bytes it
           // had in the file, followed by the 128 data bytes.
           V data{0xFF, 0x01, 0x81, 0x00};
           data.insert(data.end(), 128, 'x');
           return data;
         }()},
        {0, 0, V{0xFF, 0x2F, 0x00}}}},
  };
  for (const KeptCase& c : cases) {
    // Format 0, one track, 96 ticks to the quarter note.
    const std::string path = fileWith(header(0, 1, 96) + trackChunk(c.events));
    MidiFile file;
    ASSERT_EQ(readComplete(file, path), 1) << c.what;
    EXPECT_EQ(eventsOf(file, 0), c.expected) << c.what;

    // Written back and read again, the same events.
    const std::string copy = path + ".copy.mid";
    file.write(copy.c_str());
    // A fresh object, so that nothing held from the first reading can make the second one look
    // right.
    MidiFile again;
    ASSERT_EQ(readComplete(again, copy), 1) << c.what;
    EXPECT_EQ(eventsOf(again, 0), c.expected) << c.what;
  }
}

// The same kinds of events without setComplete: tempo, system exclusive and end of track are
// dropped, though their delta times still count. The note-on 0x91 0x05 0x40 has a key below 12 and
// is stored with the key in place of its status, as 5 5 0x40.
TEST_F(CompleteReading, TheDefaultReadingStaysAsItIs) {
  const std::string path =
      fileWith(header(0, 1, 96) +
               trackChunk(bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x91, 0x05, 0x40,
                                 0x00, 0xF0, 0x01, 0xF7, 0x10, 0x80, 0x3C, 0x00}) +
                          endOfTrack()));
  MidiFile file;
  CapturedOut quiet;
  ASSERT_EQ(file.read(path.c_str()), 1);
  EXPECT_FALSE(file.isComplete());
  EXPECT_EQ(eventsOf(file, 0),
            (std::vector<EventView>{{0, 0, V{0x05, 0x05, 0x40}}, {16, 0, V{0x80, 0x3C, 0x00}}}));
}

// Joined, the tracks' meta events come first among events of their time,
// track 0's first; the joined file ends once, where its last track ended.
TEST_F(CompleteReading, JoiningAndSplittingKeepEveryEventAndOneEndOfTrack) {
  // Tempo 0x0F4240 (1000000 microseconds to the quarter note) at 0, tempo 0x07A120 (500000) at 96,
  // and the end at 96.
  const std::string tempoTrack = bytes({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x60, 0xFF, 0x51,
                                        0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00});
  // Note on at 0, note off at 96 and the end at 0x60 + 0x60 = 192.
  const std::string notes =
      bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00, 0x60, 0xFF, 0x2F, 0x00});
  const std::string path = fileWith(header(1, 2, 96) + trackChunk(tempoTrack) + trackChunk(notes));
  MidiFile file;
  ASSERT_EQ(readComplete(file, path), 1);
  // Taken before the join, as splitting has to give back exactly these.
  const auto first = eventsOf(file, 0);
  const auto second = eventsOf(file, 1);
  file.joinTracks();
  const auto joined = eventsOf(file, 0);
  // In memory the joined track still holds both ends of track, 3 + 3 = 6 events.
  ASSERT_EQ(joined.size(), first.size() + second.size());
  EXPECT_EQ(joined[0].data, (V{0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}));
  EXPECT_EQ(joined[1].data, (V{0x90, 0x3C, 0x40}));

  const std::string one = dir.file("joined.mid");
  file.write(one.c_str());
  MidiFile reread;
  ASSERT_EQ(readComplete(reread, one), 1);
  ASSERT_EQ(reread.getNumTracks(), 1);
  const auto events = eventsOf(reread, 0);
  // Two tempos, two note events and a single end: writing leaves out one of the six.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events.back(), (EventView{192, 0, V{0xFF, 0x2F, 0x00}}));

  // Splits the object that was joined and written, not the one read back, so this also shows that
  // writing left its events as they were.
  file.splitTracks();
  EXPECT_EQ(eventsOf(file, 0), first);
  EXPECT_EQ(eventsOf(file, 1), second);
}

// What midicsv shows of a file is what it shows of the copy. Damaged files
// (a track without its end) are left to the model's own round trip: midicsv
// reads past their end.
TEST_F(CompleteReading, ACopyShowsMidicsvTheRowsOfTheOriginal) {
  int compared = 0;
  for (const std::string& path : corpusFiles()) {
    MidiFile file;
    // Corpus files that the reader refuses have no copy to compare.
    if (readComplete(file, path) != 1) continue;
    const std::string copy = dir.file("copy" + std::to_string(files++) + ".mid");
    file.write(copy.c_str());
    MidiFile again;
    ASSERT_EQ(readComplete(again, copy), 1) << path;
    ASSERT_EQ(again.getNumTracks(), file.getNumTracks()) << path;
    for (int t = 0; t < file.getNumTracks(); ++t) {
      auto events = eventsOf(file, t);
      // Writing gives a damaged track the end it lacked. The copy's own last event is added to
      // what is expected, so the copy must have exactly one event more, with the others unchanged.
      if (!endsWhole(file, t)) events.push_back(eventsOf(again, t).back());  // the copy's end
      EXPECT_EQ(eventsOf(again, t), events) << path << " track " << t;
    }
    // Error output is merged in, so that a complaint of midicsv can be found in the text below.
    const std::string original = shellOutput("midicsv '" + path + "' 2>&1");
    if (!whole(file) || original.find("Error") != std::string::npos) continue;
    EXPECT_EQ(shellOutput("midicsv '" + copy + "' 2>&1"), original) << path;
    ++compared;
  }
  // Both skips above could otherwise leave nothing compared and the test would still pass.
  EXPECT_GE(compared, 10);
}

TEST_F(CompleteReading, BytesInMemoryReadAsTheFileDoes) {
  const std::string content = readFile(kSource + "/tests/data/midi/two-tracks.mid");
  MidiFile fromFile;
  ASSERT_EQ(readComplete(fromFile, kSource + "/tests/data/midi/two-tracks.mid"), 1);
  MidiFile fromBytes;
  fromBytes.setComplete(true);
  std::string said;
  {
    // The block ends this capture before the next one begins below; its text has to be fetched
    // while it lives.
    CapturedOut out;
    ASSERT_EQ(fromBytes.readBytes(reinterpret_cast<const unsigned char*>(content.data()),
                                  content.size(), "two"),
              1);
    said = out.text();
  }
  // rfind with position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(said.rfind("Track count is: 2\n", 0), 0u) << said;
  ASSERT_EQ(fromBytes.getNumTracks(), fromFile.getNumTracks());
  for (int t = 0; t < fromFile.getNumTracks(); ++t) {
    EXPECT_EQ(eventsOf(fromBytes, t), eventsOf(fromFile, t));
  }
  // Refused with a reason the caller gets, and nothing written.
  CapturedOut out;
  EXPECT_EQ(fromBytes.readBytes(nullptr, 0, "nothing"), 0);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(fromBytes.getReadError(), "the file is empty");
}

// A pipe is read once, whole.
TEST_F(CompleteReading, AFifoIsReadOnce) {
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string content = readFile(kSource + "/tests/data/midi/two-tracks.mid");
  // Opening a pipe for writing waits until a reader opens it, so the writer needs a thread of its
  // own; on one thread the open would never return.
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (char byte : content) {  // in small pieces, as a slow producer gives them
      if (::write(fd, &byte, 1) != 1) break;
    }
    // Closing is what gives the reader its end of file.
    close(fd);
  });
  MidiFile file;
  const int read = readComplete(file, fifo);
  // Joined before the result is checked: a failing ASSERT returns at once, and destroying a thread
  // not yet joined ends the program.
  writer.join();
  ASSERT_EQ(read, 1);
  MidiFile reference;
  readComplete(reference, kSource + "/tests/data/midi/two-tracks.mid");
  ASSERT_EQ(file.getNumTracks(), 2);
  EXPECT_EQ(eventsOf(file, 1), eventsOf(reference, 1));
}

// A stream that goes on past the bound (a valid file and then /dev/zero) is
// refused with a message, holding no more than the bound.
TEST_F(CompleteReading, AStreamPastTheBoundIsRefused) {
  const std::string fifo = dir.file("endless");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const ChildResult result = runInChild([&] {
    // Once the reader closes the pipe, a write fails with an error that ends the loop. Without
    // this line the signal would kill the child instead.
    std::signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
      const int fd = open(fifo.c_str(), O_WRONLY);
      const std::string start = header(0, 1, 96) + trackChunk(endOfTrack());
      if (::write(fd, start.data(), start.size()) < 0) return;
      const std::string zeros(1 << 16, '\0');
      // Blocks of 65536 zero bytes until the reader has gone away.
      while (::write(fd, zeros.data(), zeros.size()) > 0) {
      }
      close(fd);
    });
    MidiFile file;
    const int read = file.read(fifo.c_str());
    writer.join();
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss counts KiB, so the shift by 10 gives MiB. The line goes to standard error
    // because standard output is compared to the letter below.
    std::cerr << "read " << read << " peak " << (usage.ru_maxrss >> 10) << " MiB\n";
  });
  ASSERT_TRUE(result.exitedWith(0)) << result;
  EXPECT_EQ(result.out, "Track count is: 1\nFile: " + fifo +
                            " goes on past the most a stream is read (268435456 bytes)\n");
  int peak = 0;
  // The 0 in the pattern is a check too: had the read returned 1, matching would stop there and
  // sscanf would return 0, not 1.
  ASSERT_EQ(std::sscanf(result.err.c_str(), "read 0 peak %d", &peak), 1) << result.err;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The bound is 268435456 bytes, or 256 MiB, which leaves 144 MiB for the rest of the process.
  EXPECT_LT(peak, 400);  // a sanitizer's allocator copies what grows
#endif
}

// A large sparse file costs its size once, not twice.
TEST_F(CompleteReading, ALargeSparseFileIsHeldOnce) {
  const std::string path = dir.file("sparse.mid");
  writeFile(path,
            header(0, 1, 96) +
                trackChunk(bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00}) + endOfTrack()));
  constexpr off_t kSize = off_t{512} << 20;
  // Extends the file to 512 MiB with a hole that reads as zeros, so hardly any disk is used. The
  // zeros lie after the only track chunk.
  ASSERT_EQ(truncate(path.c_str(), kSize), 0);
  const ChildResult result = runInChild([&] {
    MidiFile file;
    // A failed stream drops what is printed to it, which silences the reader in the child.
    std::cout.setstate(std::ios::failbit);
    const int read = file.read(path.c_str());
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::cerr << read << ' ' << file.getNumEvents(0) << ' ' << (usage.ru_maxrss >> 10) << '\n';
  });
  ASSERT_TRUE(result.exitedWith(0)) << result;
  int read = 0, events = 0, peak = 0;
  ASSERT_EQ(std::sscanf(result.err.c_str(), "%d %d %d", &read, &events, &peak), 3) << result.err;
  EXPECT_EQ(read, 1);
  // The note on and the note off; the default reading does not keep the end of track.
  EXPECT_EQ(events, 2);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // A second copy of the content would bring the peak to 1024 MiB or more.
  EXPECT_LT(peak, 512 + 200) << "MiB at the peak";  // sanitizers shadow what is held
#endif
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Not built under these sanitizers, which reserve far more address space than the limit set here
// allows.
TEST_F(CompleteReading, RunningOutOfMemoryIsAMessageAndStatusOne) {
  const std::string path = dir.file("big.mid");
  writeFile(path, header(0, 1, 96) + trackChunk(endOfTrack()));
  ASSERT_EQ(truncate(path.c_str(), off_t{1} << 30), 0);
  EXPECT_TRUE(endedFatally(
      [&] {
        // Soft and hard limit are both 512 MiB of address space, half the size of the file of 1
        // GiB, so its content cannot fit.
        struct rlimit limit = {std::size_t{512} << 20, std::size_t{512} << 20};
        setrlimit(RLIMIT_AS, &limit);
        MidiFile file;
        std::cout.setstate(std::ios::failbit);
        file.read(path.c_str());
      },
      Stream::Err, "Error: out of memory reading MIDI file " + path + "\n"));
}
#endif

}  // namespace

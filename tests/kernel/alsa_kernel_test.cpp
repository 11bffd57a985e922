// The ALSA sequencer device on a real Linux kernel: runs inside the machine
// of tests/vm/run-in-vm with snd-seq, snd-seq-dummy ("Midi Through") and
// snd-virmidi loaded and no OSS emulation, next to ALSA's own programs
// (aconnect, aseqdump, amidi, aplaymidi), which check independently what the
// library lists, sends and receives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/soundcard.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AlsaSequencer.h"
#include "HexText.h"
#include "MidiInPort_linux.h"
#include "MidiMessage.h"
#include "MidiMessageText.h"
#include "MidiOutPort_linux.h"
#include "RawMidiPort.h"
#include "Sequencer_linux.h"

using tamblo::test::Bytes;
using tamblo::test::hex;
using tamblo::test::RawMidiPort;
using tamblo::test::texts;
using Clock = std::chrono::steady_clock;

namespace {

// How long a collector waits with nothing new arriving before it gives up.
// What the kernel has taken is there within a fraction of a second, so a
// pause this long is a loss; but the whole of a long message may take
// longer on a loaded machine under software emulation, so the wait goes on
// as long as bytes keep coming.
constexpr auto kArrivalLimit = std::chrono::seconds(20);

// Waits until arrived() reaches count, or until it has not grown for
// kArrivalLimit.
template <class Arrived>
void awaitArrival(size_t count, Arrived arrived) {
  size_t seen = arrived();
  auto quietSince = Clock::now();
  while (seen < count && Clock::now() - quietSince < kArrivalLimit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const size_t now = arrived();
    if (now != seen) {
      seen = now;
      quietSince = Clock::now();
    }
  }
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A program of the machine, its standard output and error in a file.
class Program {
 public:
  Program(const std::vector<std::string>& argv, const std::string& output) : output_(output) {
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      std::perror("exec");
      ::_exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status, or -1 when it had to be killed after the limit.
  int wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = Clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int stop() {
    ::kill(pid_, SIGTERM);
    return wait();
  }
  std::string output() const { return slurp(output_); }

 private:
  pid_t pid_ = -1;
  std::string output_;
};

std::string runProgram(const std::vector<std::string>& argv) {
  Program program(argv, "/tmp/program.out");
  int status = program.wait();
  EXPECT_EQ(status, 0) << argv[0] << " said: " << program.output();
  return program.output();
}

// The library's database: the MIDI devices' names without the suffixes.
std::vector<std::string> databaseNames() {
  std::vector<std::string> names;
  for (int i = 0; i < Sequencer_linux::getNumOutputs(); ++i) {
    std::string name = Sequencer_linux::getOutputName(i);
    const std::string suffix = " (MIDI Out)";
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      name.erase(name.size() - suffix.size());
    names.push_back(name);
  }
  return names;
}

int portNamed(const std::string& name) {
  std::vector<std::string> names = databaseNames();
  auto found = std::find(names.begin(), names.end(), name);
  return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

// Keeps the device open for the whole program, as a program with a
// long-lived port would.
std::unique_ptr<MidiOutPort_linux>& keeper() {
  static std::unique_ptr<MidiOutPort_linux> object;
  return object;
}

// Everything the library's descriptor delivers, packet by packet, taken by
// a thread of its own while a test sends.
class PacketCollector {
 public:
  PacketCollector() : thread_([this] { run(); }) {}
  ~PacketCollector() {
    stop_ = true;
    thread_.join();
  }
  // Waits until count MIDI bytes have arrived or none came for the limit.
  std::vector<std::array<unsigned char, 4>> take(size_t midiBytes) {
    awaitArrival(midiBytes, [this] { return midiBytes_.load(); });
    stop_ = true;
    thread_.join();
    thread_ = std::thread([] {});
    return packets_;
  }

 private:
  void run() {
    unsigned char buffer[4096];
    while (!stop_) {
      pollfd ready{Sequencer_linux::getFd(), POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      int got = Sequencer_linux::rawread(buffer, sizeof buffer / 4);
      for (int i = 0; i + 4 <= got; i += 4) {
        packets_.push_back({buffer[i], buffer[i + 1], buffer[i + 2], buffer[i + 3]});
        if (buffer[i] == SEQ_MIDIPUTC) midiBytes_.fetch_add(1);
      }
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<size_t> midiBytes_{0};
  std::vector<std::array<unsigned char, 4>> packets_;
  std::thread thread_;
};

Bytes sysexOf(size_t length) {
  Bytes message(length);
  for (size_t i = 0; i < length; ++i) message[i] = static_cast<uint8_t>((i * 7 + i / 128) & 0x7F);
  message.front() = 0xF0;
  message.back() = 0xF7;
  return message;
}

// Reads a rawmidi device on a thread of its own while a long message is
// sent. virmidi drops what its reader's buffer cannot take, 4 KB unless it
// is made larger, which a reader that is late on a loaded machine would
// otherwise lose.
class RawMidiCollector {
 public:
  explicit RawMidiCollector(const std::string& path) : port_(path) {
    port_.growBuffer(256 * 1024);
    thread_ = std::thread([this] { run(); });
  }
  ~RawMidiCollector() {
    stop_ = true;
    thread_.join();
  }
  Bytes take(size_t count) {
    awaitArrival(count, [this] { return count_.load(); });
    stop_ = true;
    thread_.join();
    thread_ = std::thread([] {});
    return bytes_;
  }

 private:
  // Short naps rather than the port's own long wait for a byte, so that the
  // thread ends as soon as it is told to.
  void run() {
    while (!stop_) {
      Bytes got = port_.drain();
      if (got.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      bytes_.insert(bytes_.end(), got.begin(), got.end());
      count_.store(bytes_.size());
    }
  }

  RawMidiPort port_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> count_{0};
  Bytes bytes_;
  std::thread thread_;
};

// ------------------------------------------------------------ the database

// aconnect -l lists every client and port: "client 14: 'Midi Through' [...]"
// then "    0 'Midi Through Port-0'" (names padded to 16 characters).
struct AlsaPortLine {
  int client;
  std::string clientName;
  std::string name;
};

std::vector<AlsaPortLine> aconnectPorts() {
  std::istringstream text(runProgram({"aconnect", "-l"}));
  const std::regex client(R"(^client (\d+): '(.*)' \[)");
  const std::regex port(R"(^\s+(\d+) '(.*)'\s*$)");
  std::vector<AlsaPortLine> ports;
  int current = -1;
  std::string currentName;
  std::string line;
  std::smatch m;
  while (std::getline(text, line)) {
    if (std::regex_search(line, m, client)) {
      current = std::stoi(m[1]);
      currentName = m[2];
    } else if (std::regex_match(line, m, port)) {
      std::string name = m[2];
      name.erase(name.find_last_not_of(' ') + 1);
      ports.push_back({current, currentName, name});
    }
  }
  return ports;
}

TEST(AlsaDatabase, ListsThePortsAconnectListsButTheSystemsAndItsOwn) {
  Sequencer_linux::rebuildInfoDatabase();
  std::vector<std::string> expected;
  for (const AlsaPortLine& port : aconnectPorts()) {
    if (port.client == 0 || port.clientName == "tamblo") continue;
    expected.push_back(port.name);
  }
  EXPECT_EQ(databaseNames(), expected);
  ASSERT_EQ(Sequencer_linux::getNumInputs(), Sequencer_linux::getNumOutputs());
  for (int i = 0; i < Sequencer_linux::getNumInputs(); ++i) {
    EXPECT_EQ(std::string(Sequencer_linux::getInputName(i)), expected.at(i) + " (MIDI In)");
    EXPECT_EQ(keeper()->getOutputType(i), 1);
    EXPECT_EQ(keeper()->getOutDeviceValue(i), i);
  }
  // snd-seq-dummy and the four virmidi ports of the machine
  EXPECT_NE(portNamed("Midi Through Port-0"), -1);
  EXPECT_NE(portNamed("VirMIDI 0-3"), -1);
}

// ------------------------------------------------------------ output

// aseqdump's lines, "SOURCE  EVENT-TEXT", with the runs of spaces made one
// and the parts of a long system exclusive message joined.
std::vector<std::string> aseqdumpEvents(const std::string& output) {
  std::istringstream text(output);
  // the system's own notices (client 0) are not what was sent
  const std::regex event(R"(^\s*[1-9]\d*:\d+\s+(.*\S)\s*$)");
  std::vector<std::string> events;
  std::string line;
  std::smatch m;
  while (std::getline(text, line)) {
    if (!std::regex_match(line, m, event)) continue;
    std::string item = std::regex_replace(m[1].str(), std::regex(" +"), " ");
    const std::string sysex = "System exclusive ";
    bool continued = !events.empty() && events.back().compare(0, sysex.size(), sysex) == 0 &&
                     events.back().substr(events.back().size() - 2) != "F7";
    if (continued && item.compare(0, sysex.size(), sysex) == 0) {
      events.back() += " " + item.substr(sysex.size());
    } else {
      events.push_back(item);
    }
  }
  return events;
}

TEST(AlsaOutput, APhraseArrivesInAseqdumpAsTheSameEventsAndPortsChangeOnlyWithARebuild) {
  Sequencer_linux::rebuildInfoDatabase();
  const int before = Sequencer_linux::getNumOutputs();
  Program dump({"aseqdump"}, "/tmp/aseqdump.out");
  const auto end = Clock::now() + std::chrono::seconds(30);
  bool listed = false;
  while (!listed && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const AlsaPortLine& line : aconnectPorts()) listed = listed || line.name == "aseqdump";
  }
  ASSERT_TRUE(listed) << "aseqdump's port did not appear";
  // A port that appears changes nothing until the database is built again.
  EXPECT_EQ(Sequencer_linux::getNumOutputs(), before);
  EXPECT_EQ(portNamed("aseqdump"), -1);
  Sequencer_linux::rebuildInfoDatabase();
  const int port = portNamed("aseqdump");
  ASSERT_EQ(port, before) << "a new client's port comes last";

  const Bytes sysex = sysexOf(600);  // longer than one event of the ALSA sequencer
  {
    MidiOutPort_linux out(port, 1);
    EXPECT_EQ(out.rawsend(0x90, 60, 100), 1);
    EXPECT_EQ(out.rawsend(62, 101), 1);  // running status
    EXPECT_EQ(out.rawsend(0xB1, 7, 100), 1);
    EXPECT_EQ(out.rawsend(0xC2, 5), 1);
    EXPECT_EQ(out.rawsend(0xE3, 0x00, 0x40), 1);
    EXPECT_EQ(out.sysex(sysex.data(), static_cast<int>(sysex.size())), 1);
    EXPECT_EQ(out.rawsend(0x80, 60, 64), 1);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(dump.stop(), 0);
  std::string output = slurp("/tmp/aseqdump.out");
  std::vector<std::string> expected = {
      "Note on 0, note 60, velocity 100",
      "Note on 0, note 62, velocity 101",
      "Control change 1, controller 7, value 100",
      "Program change 2, program 5",
      "Pitch bend 3, value 0",
      "System exclusive " + hex(sysex),
      "Note off 0, note 60, velocity 64",
  };
  EXPECT_EQ(aseqdumpEvents(output), expected) << output;

  // The port has gone; until the database is built again its number stays,
  // and what is sent to it is dropped without a word.
  const long lost = AlsaSequencer::lostOutputEvents();
  {
    MidiOutPort_linux out(port, 1);
    EXPECT_EQ(out.rawsend(0x90, 61, 90), 1);
    EXPECT_EQ(std::string(out.getName()), "aseqdump (MIDI Out)");
  }
  EXPECT_EQ(AlsaSequencer::lostOutputEvents(), lost);
  Sequencer_linux::rebuildInfoDatabase();
  EXPECT_EQ(portNamed("aseqdump"), -1);
}

TEST(AlsaOutput, EveryFormAndA64KilobyteSysexArriveOnTheVirtualPortsRawmidiDevice) {
  const int port = portNamed("VirMIDI 0-1");
  ASSERT_NE(port, -1);
  const Bytes sysex = sysexOf(64 * 1024);
  RawMidiCollector reader("/dev/snd/midiC0D1");
  MidiOutPort_linux out(port, 1);
  Bytes sent = {0x90, 60, 100, 0x90, 62, 101, 0xC0, 9, 0xF8, 0xE0, 1, 2};
  EXPECT_EQ(out.rawsend(sent.data(), static_cast<int>(sent.size())), 1);
  EXPECT_EQ(out.sysex(sysex.data(), static_cast<int>(sysex.size())), 1);
  EXPECT_EQ(out.rawsend(0x80, 60, 0), 1);
  Bytes expected = sent;
  expected.insert(expected.end(), sysex.begin(), sysex.end());
  expected.insert(expected.end(), {0x80, 60, 0});
  Bytes got = reader.take(expected.size());
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected)
      << "first difference at byte "
      << (std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first -
          got.begin());
  EXPECT_EQ(AlsaSequencer::lostOutputEvents(), 0);
}

// ------------------------------------------------------------ input

TEST(AlsaInput, BytesComeAsTheKernelsPacketsWithTimeMarksAndFullStatus) {
  const int port = portNamed("VirMIDI 0-2");
  ASSERT_NE(port, -1);
  PacketCollector collector;
  // one open: virmidi forgets the running status when its device is closed
  const int fd = ::open("/dev/snd/midiC0D2", O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "\x90\x3C\x64", 3), 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(::write(fd, "\x3E\x64", 2), 2);  // running status
  auto packets = collector.take(6);
  ::close(fd);
  ASSERT_EQ(packets.size(), 8u);
  const unsigned char d = static_cast<unsigned char>(port);
  const std::array<unsigned char, 4> midi[] = {{5, 0x90, d, 0}, {5, 0x3C, d, 0}, {5, 0x64, d, 0},
                                               {5, 0x90, d, 0}, {5, 0x3E, d, 0}, {5, 0x64, d, 0}};
  EXPECT_EQ(packets[0][0], SEQ_WAIT);
  EXPECT_EQ(packets[4][0], SEQ_WAIT);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(packets[1 + i], midi[i]);
    EXPECT_EQ(packets[5 + i], midi[3 + i]);
  }
  auto tick = [](const std::array<unsigned char, 4>& p) { return p[1] | p[2] << 8 | p[3] << 16; };
  // 10 ms ticks: 300 ms apart, at least; generously bounded above
  EXPECT_GE(tick(packets[4]) - tick(packets[0]), 29);
  EXPECT_LE(tick(packets[4]) - tick(packets[0]), 300);
}

// Nobody reads while more than the device keeps for the library arrives: the
// rest is lost, counted and said once on standard error, never silently.
TEST(AlsaInput, InputTheLibraryDoesNotReadInTimeIsLostWithAWarning) {
  const long before = AlsaSequencer::lostInputEvents();
  // a megabyte of MIDI is what the device keeps (4 bytes a packet)
  writeFile("/tmp/huge.syx", sysexOf(1200 * 1024));
  testing::internal::CaptureStderr();
  runProgram({"amidi", "-p", "hw:0,3", "-s", "/tmp/huge.syx"});
  const auto end = Clock::now() + kArrivalLimit;
  while (AlsaSequencer::lostInputEvents() == before && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_GT(AlsaSequencer::lostInputEvents(), before);
  // the device's own queue fills, or, on a slow machine, the kernel's before it
  std::istringstream lines(said);
  std::string line;
  int warnings = 0;
  const std::regex warning(
      "Warning: ALSA sequencer: input lost, (the library did not read it in time|"
      "the kernel's queue for this client overflowed)");
  while (std::getline(lines, line)) {
    EXPECT_TRUE(std::regex_match(line, warning)) << line;
    ++warnings;
  }
  EXPECT_GE(warnings, 1);
  EXPECT_LE(warnings, 30) << "at most one a second";
  // what was kept is read away, so that the next tests start empty
  unsigned char buffer[4096];
  for (auto quiet = Clock::now(); Clock::now() - quiet < std::chrono::seconds(1);) {
    pollfd ready{Sequencer_linux::getFd(), POLLIN, 0};
    if (::poll(&ready, 1, 100) > 0 && Sequencer_linux::rawread(buffer, sizeof buffer / 4) > 0)
      quiet = Clock::now();
  }
}

// What the reader thread queued for an input port, waited for.
std::vector<MidiMessage> receive(MidiInPort_linux& in, size_t count) {
  std::vector<MidiMessage> got;
  const auto end = Clock::now() + kArrivalLimit;
  while (got.size() < count && Clock::now() < end) {
    if (in.getCount() > 0) {
      got.push_back(in.extract());
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return got;
}

// From here on the reader thread of the input ports reads the descriptor.
// One input port object serves every test: the reader thread is started by
// the first object of the process.
std::unique_ptr<MidiInPort_linux>& inputKeeper() {
  static std::unique_ptr<MidiInPort_linux> object;
  return object;
}

MidiInPort_linux& inputPort(int port) {
  if (!inputKeeper()) inputKeeper() = std::make_unique<MidiInPort_linux>(port, 1);
  inputKeeper()->setPort(port);
  return *inputKeeper();
}

// A loss the library counts and says (the kernel's queue for its client
// overflowing while a loaded machine holds the reader off) is what it must
// do, and the message is sent again; a byte lost without a count fails.
TEST(AlsaReaderThread, A64KilobyteSysexFromAmidiArrivesWhole) {
  const int port = portNamed("VirMIDI 0-3");
  ASSERT_NE(port, -1);
  MidiInPort_linux& in = inputPort(port);
  const Bytes sysex = sysexOf(64 * 1024);
  writeFile("/tmp/long.syx", sysex);
  for (int attempt = 1;; ++attempt) {
    const long lostBefore = AlsaSequencer::lostInputEvents();
    runProgram({"amidi", "-p", "hw:0,3", "-s", "/tmp/long.syx"});
    std::vector<MidiMessage> got = receive(in, 1);
    const bool lost = AlsaSequencer::lostInputEvents() != lostBefore;
    if (lost && attempt < 3) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      while (in.getCount() > 0) in.extract();
      continue;
    }
    EXPECT_FALSE(lost) << "lost input on every one of " << attempt << " tries";
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].p0(), 0xF0);
    const int slot = got[0].p1();
    // The size and the first difference, so that a byte lost says where.
    EXPECT_EQ(in.getSysexSize(slot), static_cast<int>(sysex.size()));
    const Bytes arrived(in.getSysex(slot), in.getSysex(slot) + in.getSysexSize(slot));
    EXPECT_TRUE(arrived == sysex)
        << "first difference at byte "
        << (std::mismatch(arrived.begin(), arrived.end(), sysex.begin(), sysex.end()).first -
            arrived.begin());
    return;
  }
}

// A format 0 file of 96 ticks per quarter at 120 beats per minute.
Bytes midiFile(const Bytes& events) {
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
  Bytes track = events;
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  const size_t n = track.size();
  file.insert(file.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

TEST(AlsaReaderThread, AFilePlayedByAplaymidiIntoMidiThroughArrivesInOrder) {
  const int port = portNamed("Midi Through Port-0");
  ASSERT_NE(port, -1);
  MidiInPort_linux& in = inputPort(port);
  // delta time, then the event; the system exclusive message with its length
  writeFile("/tmp/phrase.mid", midiFile({0x00, 0x90, 60, 100,                                    //
                                         0x0C, 0x80, 60, 64,                                     //
                                         0x00, 0xB0, 7,  90,                                     //
                                         0x0C, 0xC1, 12,                                         //
                                         0x00, 0xF0, 4,  0x7D, 1, 2, 0xF7, 0x0C, 0xE2, 0, 0x40,  //
                                         0x00, 0x91, 67, 80,                                     //
                                         0x18, 0x81, 67, 0}));
  runProgram({"aplaymidi", "-p", "14:0", "/tmp/phrase.mid"});
  std::vector<MidiMessage> got = receive(in, 8);
  ASSERT_EQ(got.size(), 8u) << ::testing::PrintToString(texts(got));
  const int slot = got[5].p1();
  got[5].setP1(0);  // the slot's number
  EXPECT_EQ(texts(got),
            (std::vector<std::string>{"90 60 100 0", "80 60 64 0", "b0 7 90 0", "c1 12 0 0",
                                      "f0 0 0 0", "e2 0 64 0", "91 67 80 0", "81 67 0 0"}));
  EXPECT_EQ(hex(Bytes(in.getSysex(slot), in.getSysex(slot) + in.getSysexSize(slot))),
            "F0 7D 01 02 F7");
  // in order, and stamped so
  for (size_t i = 1; i < got.size(); ++i) EXPECT_LE(got[i - 1].time, got[i].time) << i;
  EXPECT_EQ(in.getCount(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  struct stat info;
  if (::stat("/dev/snd/seq", &info) != 0) {
    std::fprintf(stderr, "alsa_kernel_test: this machine has no ALSA sequencer (/dev/snd/seq)\n");
    return 1;
  }
  AlsaSequencer::install();
  keeper() = std::make_unique<MidiOutPort_linux>(-1, 1);
  const int status = RUN_ALL_TESTS();
  inputKeeper().reset();
  keeper().reset();
  return status;
}

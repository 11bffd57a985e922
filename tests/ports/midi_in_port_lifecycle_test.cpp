// What happens once per process: the reader thread's start, its end after
// the last input object, its fatal messages, what it does not end the
// process for, traces on standard output and
// stamps before any time mark. Each case runs in a child process of its own,
// since a process can start the reader thread only once; this process never
// starts it, nor any other thread: the children make their own virtual
// sequencer, so that they are forked from a process of one thread.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "MidiInPort_linux.h"
#include "MidiOutPort_linux.h"
#include "SequencerFixture.h"

using namespace tamblo::test;

namespace {

VirtualSequencer::Config twoInputs() {
  VirtualSequencer::Config config;
  config.midiPorts = {"Keys", "Pads"};
  config.synths = {{"Organ", 0, 1}};
  return config;
}

// Waits for a condition for a generous while.
bool eventually(const std::function<bool()>& condition) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int threadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

class MidiInPortLifecycleTest : public ::testing::Test {
 protected:
  // Runs body in a child with a virtual sequencer of its own, installed.
  ChildResult inChild(const std::function<void()>& body,
                      const VirtualSequencer::Config& config = twoInputs()) {
    return runWithOwnSequencer(config, [&](VirtualSequencer& device) {
      seq = &device;
      body();
    });
  }

  void inject(int device, const Bytes& bytes) {
    seq->inject(device, bytes.data(), static_cast<int>(bytes.size()));
  }

  void expectFatalOnStderr(const std::function<void()>& body, const std::string& message) {
    ChildResult r = inChild(body);
    EXPECT_TRUE(r.exitedWith(1)) << r;
    EXPECT_EQ(r.err, message + "\n");
    EXPECT_EQ(r.out, "");
  }

  VirtualSequencer* seq = nullptr;

  // The child waits here for the reader thread to end the process.
  static void waitToBeEnded() { std::this_thread::sleep_for(std::chrono::seconds(20)); }
};

// A device that sends a channel command inside a system exclusive ends the
// message, not the process: the command is read as usual, and the child
// says nothing and ends when its work is done.
TEST_F(MidiInPortLifecycleTest, ChannelCommandsInsideASystemExclusiveEndItNotTheProcess) {
  for (unsigned char command : {0xC2, 0xD0, 0x90, 0xB5, 0xE0}) {
    ChildResult r = inChild([&] {
      MidiInPort_linux in(0, 1);
      inject(0, {0xF0, 0x43, command, 1, 2, 0xF7});
      if (!eventually([&] { return in.getCount() > 0; })) std::_Exit(3);
      MidiMessage m = in.extract();
      if (m.data[0] != command || m.data[1] != 1) std::_Exit(4);
      if (in.getLostCount() != 1) std::_Exit(5);
    });
    EXPECT_TRUE(r.exitedWith(0)) << r << " command " << int{command};
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(MidiInPortLifecycleTest, ASecondStartOfTheReaderEndsTheProcess) {
  expectFatalOnStderr(
      [] {
        { MidiInPort_linux first; }
        MidiInPort_linux again;
      },
      "Cannot run this function more than once");
  expectFatalOnStderr(
      [] {
        MidiInPort_linux in;
        MidiInPort_linux::interpretMidiInputStreamPrivate(nullptr);
      },
      "Cannot run this function more than once");
}

// No room for the thread's stack: the address space is limited to what the
// child uses already. The sanitizers' runtimes need their own large mappings.
TEST_F(MidiInPortLifecycleTest, AThreadThatCannotBeMadeEndsTheProcess) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer runtimes do not run in a limited address space";
#else
  ChildResult r = inChild([] {
    Sequencer_linux::getNumInputs();  // the database, before the limit
    std::ifstream status("/proc/self/status");
    std::string line;
    long kilobytes = 0;
    while (std::getline(status, line)) {
      if (line.rfind("VmSize:", 0) == 0) kilobytes = std::stol(line.substr(7));
    }
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(kilobytes + 1024) * 1024;
    setrlimit(RLIMIT_AS, &limit);
    MidiInPort_linux in;
  });
  EXPECT_TRUE(r.exitedWith(1)) << r;
  EXPECT_EQ(r.out, "Unable to create MIDI input thread.\n");
  EXPECT_EQ(r.err, "");
#endif
}

TEST_F(MidiInPortLifecycleTest, InitializingTwiceIsALeak) {
  ChildResult r = inChild([] {
    MidiInPort_linux in;
    MidiInPort_linux::initialize();
  });
  EXPECT_TRUE(r.exitedWith(1)) << r;
  EXPECT_EQ(r.out, "Error: memory leak on sysex buffers initialization\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(MidiInPortLifecycleTest, ObjectCountBelowZeroEndsTheProcess) {
  expectFatalOnStderr(
      [] {
        auto* in = new MidiInPort_linux(0, 0);
        MidiInPort_linux::objectCount = 0;
        delete in;
      },
      "Error: bad MidiInPort_linux object count!: -1");
}

TEST_F(MidiInPortLifecycleTest, TracesShowDeliveredAndDiscardedMessages) {
  ChildResult r = inChild([&] {
    MidiInPort_linux in(0, 1);
    MidiInPort_linux other(1, 1);
    in.setTrace(1);
    std::cout << std::uppercase << std::showbase;  // the trace keeps its own format
    inject(0, {0x90, 60, 100});
    inject(1, {0x80, 1, 2});  // not traced
    eventually([&] { return in.getCount() == 1 && other.getCount() == 1; });
    in.pause();
    inject(0, {0x90, 60, 100, 0xF0, 1, 2, 0xF7});
    inject(1, {0x80, 1, 2});
    eventually([&] { return other.getCount() == 2; });
    in.unpause();
    inject(0, {0xF0, 0x43, 0xF7});
    eventually([&] { return in.getCount() == 2; });
    std::cout << std::dec << "|" << in.getCount();
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "[90:60,100][90P60,100][f0P0,0][f0:0,0]|2");
  EXPECT_EQ(r.err, "");
}

TEST_F(MidiInPortLifecycleTest, WithoutATimeMarkStampsCountFromTheLibrarysZeroPlusOne) {
  ChildResult r = inChild([&] {
    MidiInPort_linux in(0, 1);
    std::uint32_t before = static_cast<std::uint32_t>(MidiInPort_linux::midiTimer.getTime());
    const unsigned char packets[][4] = {{5, 0x90, 0, 0}, {5, 60, 0, 0}, {5, 100, 0, 0}};
    for (const auto& packet : packets) seq->injectPacket(packet);
    if (!eventually([&] { return in.getCount() == 1; })) std::cout << "nothing arrived";
    std::uint32_t after = static_cast<std::uint32_t>(MidiInPort_linux::midiTimer.getTime());
    std::uint32_t stamp = in.extract().time;
    if (stamp < before + 1 || stamp > after + 1) {
      std::cout << "stamp " << stamp << " outside " << before + 1 << ".." << after + 1;
    }
    // The first time mark moves the origin there.
    inject(0, {0x80, 60, 0});
    eventually([&] { return in.getCount() == 1; });
    std::uint32_t marked = in.extract().time;
    if (marked > 1000) std::cout << "stamp after the time mark: " << marked;
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "");
}

// After the last input object the tables are gone and so is the thread; an
// output port may open the device again and input may arrive, which nobody
// reads.
TEST_F(MidiInPortLifecycleTest, TheReaderEndsWithTheLastInputObject) {
  ChildResult r = inChild([&] {
    int before = threadCount();
    MidiOutPort_linux out(0, 1);
    {
      MidiInPort_linux in(0, 1);
      inject(0, {0x90, 60, 100});
      eventually([&] { return in.getCount() == 1; });
      if (threadCount() != before + 1) std::cout << "no reader thread; ";
    }
    if (!eventually([&] { return threadCount() == before; }))
      std::cout << "the reader still runs; ";
    if (out.getPortStatus() != 0) std::cout << "the device is still open; ";
    out.open();
    inject(0, {0x90, 61, 100});
    out.rawsend(0x90, 1, 1);
    if (MidiInPort_linux::midiBuffer || MidiInPort_linux::sysexBuffers ||
        MidiInPort_linux::pauseQ || MidiInPort_linux::trace) {
      std::cout << "tables left; ";
    }
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "");
}

// A device closed before the last input object goes leaves the reader waiting
// for a reopen; the end of the tables ends that wait too.
TEST_F(MidiInPortLifecycleTest, AReaderWaitingForAReopenEndsWithTheTables) {
  ChildResult r = inChild([&] {
    int before = threadCount();
    {
      MidiInPort_linux in(0, 1);
      in.closeAll();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!eventually([&] { return threadCount() == before; })) std::cout << "the reader still runs";
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "");
}

TEST_F(MidiInPortLifecycleTest, WithoutInputPortsTheDefaultPortIsRefused) {
  VirtualSequencer::Config synthOnly;
  synthOnly.synths = {{"Organ", 0, 1}};
  ChildResult r = inChild([] { MidiInPort_linux in; }, synthOnly);
  EXPECT_TRUE(r.exitedWith(1)) << r;
  EXPECT_EQ(r.err,
            "Warning: no MIDI input devices\n"
            "Error: maximum port number is: -1, but you tried to access port: 0\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace

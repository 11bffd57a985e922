// The shared descriptor between the application and a reading thread: a
// close waits for the readers that hold the descriptor, wakes their wait,
// and of several closers at once exactly one closes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "MidiOutPort_linux.h"
#include "SequencerFixture.h"
#include "Sequencer_linux.h"
#include "ports/SequencerDescriptor.h"

using namespace tamblo::test;
using tamblo::detail::DescriptorUse;

namespace {

class SequencerDescriptorTest : public SequencerFixture {};

bool eventually(const std::function<bool()>& condition) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool stillOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST_F(SequencerDescriptorTest, ACloseWaitsUntilTheReaderLetsGoOfTheDescriptor) {
  ASSERT_EQ(Sequencer_linux::open(), 1);
  int fd = Sequencer_linux::getFd();
  auto use = std::make_unique<DescriptorUse>();
  ASSERT_EQ(use->fd(), fd);

  std::atomic<bool> closed{false};
  std::thread closer([&] {
    Sequencer_linux::close();
    closed = true;
  });
  ASSERT_TRUE(eventually([] { return Sequencer_linux::getFd() == -1; }));
  {
    DescriptorUse late;
    EXPECT_EQ(late.fd(), -1) << "a closing device is not handed out";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(closed);
  EXPECT_TRUE(stillOpen(fd)) << "closed under the reader";
  EXPECT_EQ(seq->openCount(), 1);

  use.reset();
  closer.join();
  EXPECT_TRUE(closed);
  EXPECT_EQ(seq->openCount(), 0);
}

TEST_F(SequencerDescriptorTest, ACloseWakesAReaderWaitingWithoutATimeLimit) {
  ASSERT_EQ(Sequencer_linux::open(), 1);
  std::atomic<int> woken{-2};
  std::atomic<bool> holding{false};
  std::thread reader([&] {
    DescriptorUse use;
    holding = true;
    woken = tamblo::detail::waitReadable(use.fd(), -1);
  });
  ASSERT_TRUE(eventually([&] { return holding.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Sequencer_linux::close();
  reader.join();  // a hang here is the failure
  EXPECT_EQ(woken, 0);
  EXPECT_EQ(seq->openCount(), 0);

  // The wake-up is over with the close: a new open waits again.
  ASSERT_EQ(Sequencer_linux::open(), 1);
  DescriptorUse use;
  EXPECT_EQ(tamblo::detail::waitReadable(use.fd(), 0), 0);
  const unsigned char byte[] = {0xF8};
  seq->inject(0, byte, 1);
  EXPECT_EQ(tamblo::detail::waitReadable(use.fd(), 10000), 1);
}

// Two closers of one descriptor must not both close its number: the second
// close would hit whatever the process opened under that number meanwhile.
// Pipes made and used all the while stand for that.
TEST_F(SequencerDescriptorTest, OfTwoClosersAtOnceOnlyOneClosesAndReadersNeverSeeAClosedNumber) {
  std::atomic<bool> stop{false};
  std::atomic<int> bystanderFailures{0};
  std::thread bystander([&] {
    while (!stop) {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) continue;
      char byte = 'x';
      if (::write(ends[1], &byte, 1) != 1 || ::read(ends[0], &byte, 1) != 1) ++bystanderFailures;
      ::close(ends[0]);
      ::close(ends[1]);
    }
  });
  std::atomic<int> readerFailures{0};
  std::thread reader([&] {
    while (!stop) {
      DescriptorUse use;
      if (use.fd() >= 0 && !stillOpen(use.fd())) ++readerFailures;
      tamblo::detail::waitReadable(use.fd(), 1);
    }
  });

  for (int round = 0; round < 200; ++round) {
    ASSERT_EQ(Sequencer_linux::open(), 1);
    std::atomic<int> ready{0};
    std::vector<std::thread> closers;
    for (int i = 0; i < 2; ++i) {
      closers.emplace_back([&ready] {
        ++ready;
        while (ready < 2) {
        }
        Sequencer_linux::close();
      });
    }
    for (std::thread& closer : closers) closer.join();
    ASSERT_EQ(Sequencer_linux::getFd(), -1);
  }
  stop = true;
  bystander.join();
  reader.join();
  EXPECT_EQ(bystanderFailures, 0);
  EXPECT_EQ(readerFailures, 0);
  EXPECT_EQ(seq->openCount(), 0);
}

// A descriptor handed to the library is taken as the kernel's; the device's
// own descriptor given back after it is that device again: its own writing
// (which tells the write listener) and its own close.
TEST_F(SequencerDescriptorTest, SetFdGivesTheDeviceBackWithItsOwnDescriptor) {
  MidiOutPort_linux out(0, 1);
  const int saved = Sequencer_linux::getFd();
  int other[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
  Sequencer_linux::setFd(other[0]);
  EXPECT_EQ(out.rawsend(0x90, 60, 100), 1);
  unsigned char written[12] = {};
  EXPECT_EQ(::recv(other[1], written, sizeof written, MSG_WAITALL), 12);
  EXPECT_EQ(hex(Bytes(written, written + 12)), "05 90 00 00 05 3C 00 00 05 64 00 00");
  EXPECT_TRUE(takePackets().empty());

  static std::atomic<int> heard{0};
  heard = 0;
  VirtualSequencer::setWriteListener([](const VirtualSequencer::Packet&, void*) { ++heard; },
                                     nullptr);
  Sequencer_linux::setFd(saved);
  EXPECT_EQ(Sequencer_linux::getFd(), saved);
  EXPECT_EQ(out.rawsend(0x80, 60, 0), 1);
  VirtualSequencer::setWriteListener(nullptr, nullptr);
  EXPECT_EQ(heard, 3);
  EXPECT_EQ(takePackets(), (std::vector<Bytes>{{5, 0x80, 0, 0}, {5, 60, 0, 0}, {5, 0, 0, 0}}));
  Sequencer_linux::close();
  EXPECT_EQ(seq->openCount(), 0) << "closed as the device it is";
  ::close(other[0]);
  ::close(other[1]);
}

}  // namespace

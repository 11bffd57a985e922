// A program run with standard input, output and error closed: every
// descriptor the library makes (the virtual device's socket pair and event,
// the reader's wake-up event, the device the ports open) is 3 or above, so
// none of them stands where the program's own text goes, and the device
// works. Each case runs in a child of this process, which starts no thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "MidiInPort_linux.h"
#include "MidiOutPort_linux.h"
#include "VirtualSequencer.h"

using namespace tamblo::test;

namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Writes text to fd whole.
void say(int fd, const std::string& text) {
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
}

TEST(DescriptorNumbers, WithTheStandardStreamsClosedTheDeviceStaysOffThem) {
  ChildResult r = runInChild([] {
    const int report = ::fcntl(1, F_DUPFD_CLOEXEC, 10);
    for (int fd = 0; fd < 3; ++fd) ::close(fd);

    VirtualSequencer device;
    device.install();
    MidiOutPort_linux out(0, 1);
    MidiInPort_linux in(0, 1);
    std::string result = "fd " + std::string(Sequencer_linux::getFd() >= 3 ? ">= 3" : "below 3");
    result += Sequencer_linux::is_open() ? ", open" : ", not open";

    device.clearPackets();
    result +=
        out.rawsend(0x90, 60, 100) == 1 && device.packetCount() == 3 ? ", sent" : ", not sent";
    const unsigned char note[] = {0x80, 60, 0};
    device.inject(0, note, 3);
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (in.getCount() == 0 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    result +=
        in.getCount() == 1 && in.extract().data[0] == 0x80 ? ", received" : ", nothing received";
    // Whatever the library made stays off 0, 1 and 2, the reader's event
    // included (it has waited by now).
    for (int fd = 0; fd < 3; ++fd) {
      if (isOpen(fd)) result += ", " + std::to_string(fd) + " taken";
    }
    say(report, result);
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "fd >= 3, open, sent, received");
  EXPECT_EQ(r.err, "");
}

// A descriptor an application hands the library is the device whatever its
// number: only -1 means "not open".
TEST(DescriptorNumbers, OnlyMinusOneIsNotOpen) {
  ChildResult r = runInChild([] {
    const int report = ::fcntl(1, F_DUPFD_CLOEXEC, 10);
    ::close(0);
    VirtualSequencer device;
    device.install();
    std::string result;
    {
      MidiOutPort_linux out(0, 1);
      const int fd = Sequencer_linux::getFd();
      // Descriptor 0 made a copy of the device's: the library holds that now.
      if (::dup2(fd, 0) != 0) std::_Exit(3);
      Sequencer_linux::setFd(0);
      result += Sequencer_linux::is_open() ? "0 open" : "0 not open";
      result += out.getPortStatus() ? ", port open" : ", port closed";
      device.clearPackets();
      result += out.rawsend(0xC0, 5) == 1 && device.packetCount() == 2 ? ", sent" : ", not sent";
      Sequencer_linux::setFd(-1);
      result += Sequencer_linux::is_open() ? ", -1 open" : ", -1 not open";
    }
    say(report, result);
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "0 open, port open, sent, -1 not open");
  EXPECT_EQ(r.err, "");
}

}  // namespace

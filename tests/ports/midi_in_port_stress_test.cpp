// A million messages through the virtual sequencer's descriptor while the
// application extracts at the same time: none is lost or doubled, the order
// and the stamps' order are kept, and no system exclusive slot is ever read
// half written. The injecting thread keeps the queue from overflowing, as
// an application that keeps up would. The thread-sanitizer build sends a
// quarter of the count: it makes every access some ten times slower, and a
// small test machine runs three builds at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "InputFixture.h"

using namespace tamblo::test;

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr std::uint32_t kMessages = 250000;
#else
constexpr std::uint32_t kMessages = 1000000;
#endif
constexpr std::uint32_t kPerEvent = 100;
constexpr std::uint32_t kSysexEvery = 500;
constexpr std::uint32_t kMostInFlight = 600;  // of the queue's 1024 places
constexpr int kSysexLength = 40;

// Message n, unique over 262,144 messages, and never a running status.
void appendMessage(std::vector<unsigned char>& bytes, std::uint32_t n) {
  bytes.push_back(static_cast<unsigned char>(0x90 | (n % 16)));
  bytes.push_back(static_cast<unsigned char>((n / 16) % 128));
  bytes.push_back(static_cast<unsigned char>((n / 2048) % 128));
}

void appendSysex(std::vector<unsigned char>& bytes, std::uint32_t n) {
  bytes.push_back(0xF0);
  for (int i = 1; i < kSysexLength - 1; ++i) {
    bytes.push_back(static_cast<unsigned char>((n + static_cast<std::uint32_t>(i) * 7) % 128));
  }
  bytes.push_back(0xF7);
}

bool isMessage(const MidiMessage& m, std::uint32_t n) {
  return m.data[0] == (0x90 | (n % 16)) && m.data[1] == (n / 16) % 128 &&
         m.data[2] == (n / 2048) % 128 && m.data[3] == 0;
}

class MidiInPortStressTest : public InputFixture {};

TEST_F(MidiInPortStressTest, AMillionMessagesWhileTheApplicationExtracts) {
  MidiInPort_linux in(0, 1);
  std::atomic<std::uint32_t> taken{0};
  std::atomic<bool> injectFailed{false};

  std::thread injector([&] {
    std::vector<unsigned char> bytes;
    std::uint32_t sent = 0;  // messages and system exclusives, in order
    std::uint32_t n = 0;
    while (n < kMessages) {
      // Each event counts its system exclusives in the flow control too.
      while (sent - taken.load(std::memory_order_acquire) > kMostInFlight) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      bytes.clear();
      for (std::uint32_t i = 0; i < kPerEvent && n < kMessages; ++i, ++n) {
        appendMessage(bytes, n);
        ++sent;
        if (n % kSysexEvery == kSysexEvery - 1) {
          appendSysex(bytes, n);
          ++sent;
        }
      }
      while (!device().inject(0, bytes.data(), static_cast<int>(bytes.size()))) {
        // The virtual device holds at most a megabyte unread; it never fills
        // here unless the reader stopped.
        if (!in.getPortStatus()) {
          injectFailed = true;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });

  std::uint32_t n = 0;
  std::uint32_t items = 0;
  std::uint32_t lastStamp = 0;
  std::uint32_t sysexChecked = 0;
  bool expectSysex = false;
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while ((n < kMessages || expectSysex) && !injectFailed) {
    if (in.getCount() == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "stuck at message " << n;
      std::this_thread::sleep_for(std::chrono::microseconds(20));
      continue;
    }
    MidiMessage m = in.extract();
    ASSERT_GE(m.time, lastStamp) << "stamps went back at message " << n;
    lastStamp = m.time;
    if (expectSysex) {
      ASSERT_EQ(m.data[0], 0xF0) << "after message " << n - 1;
      int slot = m.data[1];
      ASSERT_EQ(in.getSysexSize(slot), kSysexLength);
      const unsigned char* bytes = in.getSysex(slot);
      ASSERT_NE(bytes, nullptr);
      std::vector<unsigned char> expected;
      appendSysex(expected, n - 1);
      ASSERT_EQ(std::vector<unsigned char>(bytes, bytes + kSysexLength), expected)
          << "slot " << slot << " after message " << n - 1;
      ++sysexChecked;
      expectSysex = false;
    } else {
      ASSERT_TRUE(isMessage(m, n)) << "message " << n << " is " << int{m.data[0]} << " "
                                   << int{m.data[1]} << " " << int{m.data[2]};
      expectSysex = n % kSysexEvery == kSysexEvery - 1;
      ++n;
    }
    taken.store(++items, std::memory_order_release);
  }
  injector.join();
  EXPECT_FALSE(injectFailed);
  EXPECT_EQ(n, kMessages);
  EXPECT_EQ(sysexChecked, kMessages / kSysexEvery);
  settle();
  EXPECT_EQ(in.getCount(), 0) << "more arrived than was sent";
}

}  // namespace

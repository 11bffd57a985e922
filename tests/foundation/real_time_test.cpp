// The real-time mode: granted, it raises the calling thread and the library's
// registered threads (the MIDI input reader among them) to SCHED_FIFO and
// locks memory; refused, it says why in one warning line and goes on. Each
// case runs in a child, since the mode changes the whole process.
#include "RealTime.h"

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "MidiInput.h"
#include "VirtualSequencer.h"
#include "foundation/RealTimeHook.h"

namespace tamblo::test {
namespace {

// "FIFO 49" or "OTHER 0".
std::string schedulingOf(pthread_t thread) {
  int policy = 0;
  sched_param parameters{};
  pthread_getschedparam(thread, &policy, &parameters);
  return std::string(policy == SCHED_FIFO ? "FIFO " : "OTHER ") +
         std::to_string(parameters.sched_priority);
}

// "slack minimal" at 1 ns, or at 0, which kernels show for real-time threads
// (they apply no slack to them at all).
std::string ownSlack() {
  const long slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  return slack == 0 || slack == 1 ? "slack minimal" : "slack " + std::to_string(slack);
}

// Takes one capability out of the process's effective and permitted sets.
bool dropCapability(int capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[capability / 32].effective &= ~(1u << (capability % 32));
  data[capability / 32].permitted &= ~(1u << (capability % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

bool becomeNobody() {
  const rlimit none{0, 0};
  return setrlimit(RLIMIT_RTPRIO, &none) == 0 && setrlimit(RLIMIT_MEMLOCK, &none) == 0 &&
         setgid(65534) == 0 && setuid(65534) == 0;
}

bool withoutNice() { return dropCapability(CAP_SYS_NICE); }

bool withoutLocking() {
  const rlimit none{0, 0};
  return dropCapability(CAP_IPC_LOCK) && setrlimit(RLIMIT_MEMLOCK, &none) == 0;
}

bool asRoot() { return true; }

// The sanitizer runtimes take mlockall over and report success without
// locking anything: refusals to lock cannot be seen under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kLockingObservableQ = false;
#else
constexpr bool kLockingObservableQ = true;
#endif

struct RefusalCase {
  const char* what;
  bool (*setUp)();
  bool lockingRefusedQ;
  const char* out;  // enableRealTime's result, the thread's scheduling and slack
  const char* err;
};

// Started as root, each child first gives up what its case takes away.
TEST(RealTime, WhatTheSystemRefusesIsReportedInOneLineWithTheReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give privileges up";
  const RefusalCase cases[] = {
      {"nobody without limits", becomeNobody, true, "0 OTHER 0 slack minimal",
       "Warning: running without real-time priority (no RLIMIT_RTPRIO, not root) and without "
       "locked memory (RLIMIT_MEMLOCK too small, not root)\n"},
      {"root without CAP_SYS_NICE", withoutNice, false, "0 OTHER 0 slack minimal",
       "Warning: running without real-time priority (no CAP_SYS_NICE)\n"},
      {"root without CAP_IPC_LOCK", withoutLocking, true, "0 FIFO 49 slack minimal",
       "Warning: running without locked memory (no CAP_IPC_LOCK)\n"},
      {"root", asRoot, false, "1 FIFO 49 slack minimal", ""},
  };
  for (const RefusalCase& c : cases) {
    if (c.lockingRefusedQ && !kLockingObservableQ) continue;
    const ChildResult result = runInChild([&] {
      if (!c.setUp()) {
        std::cout << "setup failed";
        return;
      }
      const bool granted = enableRealTime();
      std::cout << granted << ' ' << schedulingOf(pthread_self()) << ' ' << ownSlack();
    });
    EXPECT_TRUE(result.exitedWith(0)) << c.what << '\n' << result;
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
  }
}

TEST(RealTime, GrantedModeRaisesTheCallerAndMinimisesItsSlack) {
  const ChildResult result = runInChild([] {
    std::cout << realTimeEnabled() << ' ';
    const bool granted = enableRealTime();
    std::cout << granted << realTimeEnabled() << ' ' << schedulingOf(pthread_self()) << ' '
              << ownSlack();
  });
  ASSERT_TRUE(result.exitedWith(0)) << result;
  if (!result.err.empty()) GTEST_SKIP() << "real-time mode not allowed here: " << result.err;
  EXPECT_EQ(result.out, "0 11 FIFO 49 slack minimal");
}

// A registered thread that was running before the mode was enabled, and one
// started after, both run at the reader's priority; a thread that ended no
// longer counts.
TEST(RealTime, RegisteredThreadsAreRaisedWheneverTheyStart) {
  const ChildResult result = runInChild([] {
    std::thread ended([] { detail::RealTimeThread registration; });
    ended.join();
    std::atomic<int> stage{0};
    std::thread before([&] {
      detail::RealTimeThread registration;
      stage = 1;
      while (stage.load() != 2) std::this_thread::yield();
    });
    while (stage.load() != 1) std::this_thread::yield();
    const bool granted = enableRealTime();
    std::cout << granted << " before " << schedulingOf(before.native_handle());
    stage = 2;
    before.join();
    std::thread after([] {
      detail::RealTimeThread registration;
      std::cout << " after " << schedulingOf(pthread_self()) << ' ' << ownSlack();
    });
    after.join();
  });
  ASSERT_TRUE(result.exitedWith(0)) << result;
  if (!result.err.empty()) GTEST_SKIP() << "real-time mode not allowed here: " << result.err;
  EXPECT_EQ(result.out, "1 before FIFO 50 after FIFO 50 slack minimal");
}

TEST(RealTime, InputReaderRunningAlreadyIsRaised) {
  const ChildResult result = runInChild([] {
    VirtualSequencer sequencer;
    sequencer.install();
    MidiInput input(0, 1);
    std::cout << schedulingOf(MidiInPort_linux::midiInThread) << ", ";
    const bool granted = enableRealTime();
    std::cout << granted << ' ' << schedulingOf(MidiInPort_linux::midiInThread);
  });
  ASSERT_TRUE(result.exitedWith(0)) << result;
  if (!result.err.empty()) GTEST_SKIP() << "real-time mode not allowed here: " << result.err;
  EXPECT_EQ(result.out, "OTHER 0, 1 FIFO 50");
}

}  // namespace
}  // namespace tamblo::test

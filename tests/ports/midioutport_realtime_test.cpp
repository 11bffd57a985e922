// Sending is a real-time path: once a port exists, no send allocates and
// none makes a system call other than the device write. This executable
// counts the allocations of the calling thread itself (the virtual
// sequencer's own thread records packets and allocates as it likes).
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <string>

#include "AllocationCounter.h"
#include "MidiOutPort_linux.h"
#include "SequencerFixture.h"


using namespace tamblo::test;

namespace {

class RealTimeSendTest : public SequencerFixture {};

// Returns how many of the sends were accepted.
int sendMix(MidiOutPort_linux& midi, MidiOutPort_linux& synth, int rounds) {
  const unsigned char sysex[] = {0xF0, 0x43, 0x10, 0xF7};
  const unsigned char control[] = {0xB0, 7, 100};
  int accepted = 0;
  for (int i = 0; i < rounds; ++i) {
    accepted += midi.rawsend(0x90, 60, 100);
    accepted += midi.rawsend(0xF8);
    accepted += midi.rawsend(0xC0, 1);
    accepted += midi.sysex(sysex, 4);
    accepted += synth.rawsend(0x90, 60, 100);
    accepted += synth.rawsend(0xE0, 0, 64);
    accepted += synth.rawsend(control, 3);
  }
  return accepted;
}

constexpr int kPacketsPerRound = 3 + 1 + 2 + 4 + 3;

TEST_F(RealTimeSendTest, SendsToMidiPortsAndSynthesizersAllocateNothing) {
  MidiOutPort_linux midi(0, 1);
  MidiOutPort_linux synth(1, 1);
  long before = allocationsOnThisThread();
  sendMix(midi, synth, 100);
  EXPECT_EQ(allocationsOnThisThread() - before, 0);
  EXPECT_EQ(seq->packetCount(), 100 * kPacketsPerRound);
}

// System calls a filter refused, noted by the signal it raises.
volatile sig_atomic_t refusedCount = 0;
volatile sig_atomic_t refusedNumbers[64];

void noteRefused(int, siginfo_t* info, void*) {
  if (refusedCount < 64) refusedNumbers[refusedCount] = info->si_syscall;
  refusedCount = refusedCount + 1;
}

// From here on this thread may only write (the device write, whether the
// descriptor is the kernel's device or the virtual sequencer's socket) and
// end the process; any other system call is refused and noted.
bool allowOnlyWrites() {
  struct sigaction action = {};
  action.sa_sigaction = noteRefused;
  action.sa_flags = SA_SIGINFO;
  if (::sigaction(SIGSYS, &action, nullptr) != 0) return false;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_sendto, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigreturn, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerRuntime = true;  // it makes system calls of its own around signals
#else
constexpr bool kSanitizerRuntime = false;
#endif

TEST_F(RealTimeSendTest, SendsMakeNoSystemCallButTheDeviceWrite) {
  if (kSanitizerRuntime) GTEST_SKIP() << "a sanitizer runtime makes system calls of its own";
  auto result = inChild([] {
    MidiOutPort_linux midi(0, 1);
    MidiOutPort_linux synth(1, 1);
    if (!allowOnlyWrites()) {
      std::cout << "no filter";
      return;
    }
    // Few enough packets for the socket to hold: a forked child has no
    // thread of the virtual sequencer emptying it.
    int accepted = sendMix(midi, synth, 8);
    ::syscall(SYS_getpid);  // shows that the filter works
    std::string report = std::to_string(accepted) + " accepted, refused:";
    for (int i = 0; i < refusedCount && i < 64; ++i) report += " " + std::to_string(refusedNumbers[i]);
    ssize_t ignored = ::write(1, report.data(), report.size());
    (void)ignored;
  });
  if (result.out == "no filter") GTEST_SKIP() << "system call filters are not available here";
  EXPECT_TRUE(result.exitedWith(0)) << result;
  EXPECT_EQ(result.out, "56 accepted, refused: " + std::to_string(SYS_getpid));
}

}  // namespace

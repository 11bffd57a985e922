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

#include <ucontext.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "MidiOutPort_linux.h"
#include "Sequencer_linux.h"
#include "SequencerFixture.h"

namespace {
thread_local long allocationsOnThisThread = 0;
}

void* operator new(std::size_t size) {
  ++allocationsOnThisThread;
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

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
  long before = allocationsOnThisThread;
  sendMix(midi, synth, 100);
  EXPECT_EQ(allocationsOnThisThread - before, 0);
  EXPECT_EQ(seq->packetCount(), 100 * kPacketsPerRound);
}

// System calls a filter refused, noted by the signal it raises.
volatile sig_atomic_t refusedCount = 0;
volatile sig_atomic_t refusedNumbers[64];

void noteRefused(int, siginfo_t* info, void* context) {
  if (refusedCount < 64) refusedNumbers[refusedCount] = info->si_syscall;
  refusedCount = refusedCount + 1;
  // The refused call fails instead of returning its own number.
  static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] = -ENOSYS;
}

// From here on the calling thread may only write to the device descriptor
// (the kernel's device or the virtual sequencer's socket: write or sendto
// with fd as first argument), return from the signal handler and end
// itself; any other system call is refused and noted. The rest of the
// process, the virtual sequencer's thread among it, is not filtered.
bool allowOnlyWritesOn(int fd) {
  struct sigaction action = {};
  action.sa_sigaction = noteRefused;
  action.sa_flags = SA_SIGINFO;
  if (::sigaction(SIGSYS, &action, nullptr) != 0) return false;
  const unsigned fdLow = static_cast<unsigned>(fd);
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigreturn, 8, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit, 7, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_sendto, 0, 4),
      // The descriptor, a 64-bit argument: low word fd, high word 0.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, fdLow, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0]) + 4),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // Both apply to the calling thread only.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerRuntime = true;  // it makes system calls of its own around signals
#else
constexpr bool kSanitizerRuntime = false;
#endif

// The sends run on a thread of this process, the path programs take: the
// virtual sequencer's own thread empties the socket meanwhile.
TEST_F(RealTimeSendTest, SendsMakeNoSystemCallButTheDeviceWrite) {
  if (kSanitizerRuntime) GTEST_SKIP() << "a sanitizer runtime makes system calls of its own";
  MidiOutPort_linux midi(0, 1);
  MidiOutPort_linux synth(1, 1);
  const int fd = Sequencer_linux::getFd();
  bool filtered = false;
  int accepted = 0;
  int refusedInSends = 0;
  int refusedInAll = 0;
  refusedCount = 0;
  std::thread sender([&] {
    // The thread's first allocation maps its memory arena; the thread's end
    // frees into it. Both must not meet the filter.
    std::free(std::malloc(64));
    if (!allowOnlyWritesOn(fd)) return;
    filtered = true;
    accepted = sendMix(midi, synth, 100);
    refusedInSends = refusedCount;
    ::syscall(SYS_getpid);  // shows that the filter works
    int other = 1;          // standard output: not the device
    ssize_t ignored = ::write(other, "", 0);
    (void)ignored;
    refusedInAll = refusedCount;  // the thread's end refuses more
  });
  sender.join();
  if (!filtered) GTEST_SKIP() << "system call filters are not available here";
  EXPECT_EQ(accepted, 100 * 7);
  EXPECT_EQ(refusedInSends, 0) << "first refused: " << refusedNumbers[0];
  ASSERT_EQ(refusedInAll, 2);
  EXPECT_EQ(refusedNumbers[0], SYS_getpid);
  EXPECT_EQ(refusedNumbers[1], SYS_write);
  EXPECT_EQ(seq->packetCount(), 100 * kPacketsPerRound);
}

}  // namespace

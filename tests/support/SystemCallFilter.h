// Confines to writing: from allowOnlyWrites() on, every other system call of
// the calling process is refused (it fails with ENOSYS instead of running)
// and its number noted, so that a real-time path can be shown to make no
// call but the device write; use it in a child process. allowOnlyDeviceWrites
// confines the calling thread alone, to writes on one descriptor, so that the
// path can be watched in the test process itself, as programs run it.
#ifndef TAMBLO_TEST_SYSTEM_CALL_FILTER_H
#define TAMBLO_TEST_SYSTEM_CALL_FILTER_H

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <string>

namespace tamblo::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizerRuntime = true;  // it makes system calls of its own around signals
#else
constexpr bool sanitizerRuntime = false;
#endif

inline volatile sig_atomic_t refusedCount = 0;
inline volatile sig_atomic_t refusedNumbers[64];

inline void noteRefused(int, siginfo_t* info, void* context) {
  if (refusedCount < 64) refusedNumbers[refusedCount] = info->si_syscall;
  refusedCount = refusedCount + 1;
  // The refused call fails instead of returning its own number.
  static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] = -ENOSYS;
}

inline bool noteRefusedCalls() {
  struct sigaction action = {};
  action.sa_sigaction = noteRefused;
  action.sa_flags = SA_SIGINFO;
  return ::sigaction(SIGSYS, &action, nullptr) == 0;
}

inline bool installFilter(sock_fprog& program) {
  // Both apply to the calling thread only (and to threads it makes later).
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// A filter program built on the stack (nothing is allocated, so nothing is
// freed once the filter holds). Every program starts the same way: calls of
// another architecture run, and the call's number is loaded.
class FilterProgram {
 public:
  FilterProgram() {
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
    add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  }

  void add(sock_filter statement) { statements[count++] = statement; }

  // A call numbered number jumps ahead by skip statements (0: the next one).
  void jumpOn(unsigned number, unsigned char skip) {
    add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, skip, 0));
  }

  // The end of a program, deviceWriteEnd statements long: a write or sendto
  // on fd returns onDeviceWrite, every other call otherwise. The last
  // statement returns onDeviceWrite.
  static constexpr unsigned char deviceWriteEnd = 8;
  void endOnDeviceWrite(int fd, unsigned onDeviceWrite, unsigned otherwise) {
    jumpOn(__NR_write, 1);
    add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_sendto, 0, 4));
    // The descriptor, a 64-bit argument: low word fd, high word 0.
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
    add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(fd), 0, 2));
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0]) + 4));
    add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0));
    add(BPF_STMT(BPF_RET | BPF_K, otherwise));
    add(BPF_STMT(BPF_RET | BPF_K, onDeviceWrite));
  }

  bool install() {
    sock_fprog program = {count, statements};
    return installFilter(program);
  }

 private:
  sock_filter statements[16];
  unsigned short count = 0;
};

// False when the system offers no filters.
inline bool allowOnlyWrites() {
  if (!noteRefusedCalls()) return false;
  FilterProgram program;
  program.jumpOn(__NR_write, 4);
  program.jumpOn(__NR_sendto, 3);
  program.jumpOn(__NR_exit_group, 2);
  program.jumpOn(__NR_rt_sigreturn, 1);
  program.add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
  program.add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return program.install();
}

// From here on the calling thread may only write to fd (write or sendto:
// the kernel's device or the virtual sequencer's socket), return from the
// signal handler and end itself. The rest of the process is not filtered.
// The thread's first allocation maps its memory arena: let it happen before.
// False when the system offers no filters.
inline bool allowOnlyDeviceWrites(int fd) {
  if (!noteRefusedCalls()) return false;
  FilterProgram program;
  // Both jump to the end's last statement, which allows.
  program.jumpOn(__NR_rt_sigreturn, FilterProgram::deviceWriteEnd);
  program.jumpOn(__NR_exit, FilterProgram::deviceWriteEnd - 1);
  program.endOnDeviceWrite(fd, SECCOMP_RET_ALLOW, SECCOMP_RET_TRAP);
  return program.install();
}

// The sizes of the device writes trapped by trapDeviceWrites.
inline volatile sig_atomic_t trappedWriteCount = 0;
inline volatile long trappedWriteSizes[64];

inline void noteDeviceWrite(int, siginfo_t*, void* context) {
  auto& registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  if (trappedWriteCount < 64) trappedWriteSizes[trappedWriteCount] = registers[REG_RDX];
  trappedWriteCount = trappedWriteCount + 1;
  registers[REG_RAX] = registers[REG_RDX];  // as if the device took every byte
}

// From here on every write (or sendto) of the calling thread to fd is not
// made but noted, with its size, and reported as complete; other calls run.
// Shows how a send splits into writes. False when the system offers no filters.
inline bool trapDeviceWrites(int fd) {
  struct sigaction action = {};
  action.sa_sigaction = noteDeviceWrite;
  action.sa_flags = SA_SIGINFO;
  if (::sigaction(SIGSYS, &action, nullptr) != 0) return false;
  FilterProgram program;
  program.endOnDeviceWrite(fd, SECCOMP_RET_TRAP, SECCOMP_RET_ALLOW);
  return program.install();
}

// The numbers of the refused calls, each after a space.
inline std::string refusedCalls() {
  std::string report;
  for (int i = 0; i < refusedCount && i < 64; ++i)
    report += " " + std::to_string(refusedNumbers[i]);
  return report;
}

}  // namespace tamblo::test

#endif

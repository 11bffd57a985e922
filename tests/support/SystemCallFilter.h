// Confines the calling process to writing: from allowOnlyWrites() on, every
// other system call is refused (it fails instead of running) and its number
// noted, so that a real-time path can be shown to make no call but the
// device write. Use it in a child process.
#ifndef TAMBLO_TEST_SYSTEM_CALL_FILTER_H
#define TAMBLO_TEST_SYSTEM_CALL_FILTER_H

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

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

inline void noteRefused(int, siginfo_t* info, void*) {
  if (refusedCount < 64) refusedNumbers[refusedCount] = info->si_syscall;
  refusedCount = refusedCount + 1;
}

// False when the system offers no filters.
inline bool allowOnlyWrites() {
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

// The numbers of the refused calls, each after a space.
inline std::string refusedCalls() {
  std::string report;
  for (int i = 0; i < refusedCount && i < 64; ++i) report += " " + std::to_string(refusedNumbers[i]);
  return report;
}

}  // namespace tamblo::test

#endif

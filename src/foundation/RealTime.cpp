#include "RealTime.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Diagnostic.h"
#include "foundation/RealTimeHook.h"

namespace tamblo {
namespace {

std::atomic<bool> enabledQ{false};

// The threads that take part, each with the process it belongs to: a forked
// child has none of its parent's threads and raises none of them.
struct Registered {
  bool usedQ = false;
  pthread_t thread{};
  pid_t process = 0;
  pid_t task = 0;
};

constexpr int kMaxThreads = 8;
Registered registered[kMaxThreads];
std::mutex registryMutex;

// A child forked while another thread held the registry must still be able
// to use it.
void lockForFork() { registryMutex.lock(); }
void unlockAfterFork() { registryMutex.unlock(); }

// The fork handlers come with the first use of the registry rather than at
// load: until then no thread can hold it.
std::mutex& registryLock() {
  static const int forkHandlers = ::pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork);
  (void)forkHandlers;
  return registryMutex;
}

// The highest priority up to wanted that the system grants this process: all
// of it with CAP_SYS_NICE, else at most RLIMIT_RTPRIO (which may be 0).
int grantedPriority(int wanted) {
  rlimit limit{};
  if (::geteuid() == 0 || ::getrlimit(RLIMIT_RTPRIO, &limit) != 0) return wanted;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= static_cast<rlim_t>(wanted))
    return wanted;
  return limit.rlim_cur > 0 ? static_cast<int>(limit.rlim_cur) : wanted;
}

// 0 or the error number.
int raise(pthread_t thread, int wanted) {
  sched_param parameters{};
  parameters.sched_priority = grantedPriority(wanted);
  return ::pthread_setschedparam(thread, SCHED_FIFO, &parameters);
}

// The slack of the calling thread, or of another of this process through
// /proc (best effort: some kernels want CAP_SYS_NICE for that).
void setMinimalSlack(pid_t task) {
  if (task == 0) {
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    return;
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/timerslack_ns", static_cast<int>(task));
  if (FILE* file = std::fopen(path, "w")) {
    std::fputs("1", file);
    std::fclose(file);
  }
}

bool runningAsRoot() { return ::geteuid() == 0; }

// The reasons, as a user would put them right.
std::string priorityRefusal(int error) {
  rlimit limit{};
  if (error == EPERM) {
    if (runningAsRoot()) return "no CAP_SYS_NICE";
    if (::getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur == 0)
      return "no RLIMIT_RTPRIO, not root";
  }
  return std::strerror(error);
}

std::string memoryRefusal(int error) {
  if (error == EPERM || error == ENOMEM) {
    if (!runningAsRoot()) return "RLIMIT_MEMLOCK too small, not root";
    if (error == EPERM) return "no CAP_IPC_LOCK";
  }
  return std::strerror(error);
}

}  // namespace

bool enableRealTime() {
  enabledQ.store(true, std::memory_order_release);
  int priorityError = raise(::pthread_self(), detail::kApplicationPriority);
  {
    std::lock_guard<std::mutex> lock(registryLock());
    const pid_t process = ::getpid();
    for (Registered& entry : registered) {
      if (!entry.usedQ || entry.process != process) continue;
      if (const int error = raise(entry.thread, detail::kReaderPriority)) {
        if (priorityError == 0) priorityError = error;
      }
      setMinimalSlack(entry.task);
    }
  }
  setMinimalSlack(0);
  const int memoryError = ::mlockall(MCL_CURRENT | MCL_FUTURE) == 0 ? 0 : errno;

  std::string refused;
  if (priorityError != 0)
    refused = "without real-time priority (" + priorityRefusal(priorityError) + ")";
  if (memoryError != 0) {
    if (!refused.empty()) refused += " and ";
    refused += "without locked memory (" + memoryRefusal(memoryError) + ")";
  }
  if (refused.empty()) return true;
  Diagnostic::warning(Diagnostic::Err, "Warning: running " + refused);
  return false;
}

bool realTimeEnabled() { return enabledQ.load(std::memory_order_acquire); }

namespace detail {

RealTimeThread::RealTimeThread() : slot(-1) {
  {
    std::lock_guard<std::mutex> lock(registryLock());
    for (int i = 0; i < kMaxThreads; ++i) {
      if (registered[i].usedQ && registered[i].process == ::getpid()) continue;
      registered[i] = {true, ::pthread_self(), ::getpid(),
                       static_cast<pid_t>(::syscall(SYS_gettid))};
      slot = i;
      break;
    }
  }
  if (enabledQ.load(std::memory_order_acquire)) {
    // Refusals were reported when the mode was enabled.
    (void)raise(::pthread_self(), kReaderPriority);
    setMinimalSlack(0);
  }
}

RealTimeThread::~RealTimeThread() {
  if (slot < 0) return;
  std::lock_guard<std::mutex> lock(registryLock());
  registered[slot].usedQ = false;
}

}  // namespace detail
}  // namespace tamblo

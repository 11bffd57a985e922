#include "Diagnostic.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "foundation/DiagnosticHook.h"
#include "foundation/StandardStreams.h"

namespace tamblo {
namespace {

std::atomic<detail::EndHook> endHook{nullptr};

constexpr int kMaxCleanups = 8;
std::atomic<detail::EndCleanup> cleanups[kMaxCleanups];

void runCleanups() {
  for (auto& slot : cleanups) {
    if (detail::EndCleanup cleanup = slot.load()) cleanup();
  }
}

struct Finisher {
  void* owner;
  detail::EndFinish finish;
  pid_t process;
};

struct Finishers {
  std::mutex lock;
  std::vector<Finisher> list;
};

Finishers& finishers();

// A child forked while another thread held the list must still be able to
// end: the lock is taken around every fork and the child gets it free.
void lockForFork() { finishers().lock.lock(); }
void unlockAfterFork() { finishers().lock.unlock(); }

// Never destroyed: streams that are static objects themselves add and remove
// their entries during static construction and destruction, in any order.
Finishers& finishers() {
  static Finishers* const all = [] {
    Finishers* made = new Finishers;
    ::pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork);
    return made;
  }();
  return *all;
}

// Takes the newest entry of this process off the list, so that a finisher
// may itself add, remove or end the process again without meeting itself.
bool takeNewestFinisher(Finisher& taken) {
  Finishers& all = finishers();
  const pid_t self = ::getpid();
  std::lock_guard<std::mutex> hold(all.lock);
  while (!all.list.empty()) {
    taken = all.list.back();
    all.list.pop_back();
    if (taken.process == self) return true;
  }
  return false;
}

void runFinishers() {
  Finisher next{};
  while (takeNewestFinisher(next)) next.finish(next.owner);
}

std::ostream& streamFor(Diagnostic::Stream stream) {
  return stream == Diagnostic::Out ? detail::standardOutput() : detail::standardError();
}

}  // namespace

void detail::setEndHook(EndHook hook) { endHook.store(hook); }

void detail::addEndCleanup(EndCleanup cleanup) {
  for (auto& slot : cleanups) {
    EndCleanup expected = nullptr;
    if (slot.load() == cleanup || slot.compare_exchange_strong(expected, cleanup) ||
        expected == cleanup) {
      return;
    }
  }
}

void detail::addEndFinish(void* owner, EndFinish finish) {
  Finishers& all = finishers();
  const pid_t self = ::getpid();
  std::lock_guard<std::mutex> hold(all.lock);
  for (Finisher& entry : all.list) {
    if (entry.owner == owner) {
      entry = {owner, finish, self};
      return;
    }
  }
  all.list.push_back({owner, finish, self});
}

void detail::removeEndFinish(void* owner) {
  Finishers& all = finishers();
  std::lock_guard<std::mutex> hold(all.lock);
  all.list.erase(std::remove_if(all.list.begin(), all.list.end(),
                                [owner](const Finisher& entry) { return entry.owner == owner; }),
                 all.list.end());
}

void Diagnostic::warning(Stream stream, const std::string& text) {
  std::ostream& out = streamFor(stream);
  out << text << std::endl;
}

void Diagnostic::fatal(Stream stream, const std::string& text) {
  warning(stream, text);
  end(1);
}

namespace {

void flushStreams() {
  detail::standardOutput().flush();
  detail::standardError().flush();
  std::fflush(nullptr);
}

}  // namespace

void Diagnostic::end(int status) {
  flushStreams();
  if (detail::EndHook hook = endHook.load()) {
    hook(status);
  }
  runFinishers();
  runCleanups();
  // Finishers may have had something to say about their files.
  flushStreams();
  // Static destructors are skipped on purpose: the input reader thread may
  // still be running and must not find its tables torn down under it.
  std::_Exit(status);
}

}  // namespace tamblo

// Processor time of the threads of this process, from /proc: for checks that
// a thread waits idly.
#ifndef TAMBLO_TEST_THREAD_TIMES_H
#define TAMBLO_TEST_THREAD_TIMES_H

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace tamblo::test {

// The thread id of the first thread of this process with that name, or -1.
inline long threadNamed(const std::string& name) {
  long found = -1;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string text;
      std::getline(comm, text);
      if (text == name) {
        found = std::stol(entry->d_name);
        break;
      }
    }
    closedir(tasks);
  }
  return found;
}

// Time the thread has spent on a processor: from schedstat (nanoseconds)
// where the kernel keeps it, else from stat (clock ticks). Negative when the
// thread is not there.
inline std::chrono::microseconds threadProcessorTime(long tid) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  std::ifstream schedstat(task + "/schedstat");
  long long nanoseconds = 0;
  if (schedstat >> nanoseconds) {
    return std::chrono::microseconds(nanoseconds / 1000);
  }
  std::ifstream stat(task + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::chrono::microseconds(-1);
  // The fields after the name in parentheses; utime and stime are the 12th
  // and 13th of them.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  long long ticks = 0;
  for (int i = 1; i <= 13 && rest >> field; ++i) {
    if (i >= 12) ticks += std::stoll(field);
  }
  return std::chrono::microseconds(ticks * 1000000 / sysconf(_SC_CLK_TCK));
}

}  // namespace tamblo::test

#endif

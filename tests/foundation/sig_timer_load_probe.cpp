// A program linked with the shared library, so that its timers are in the
// state a freshly loaded library leaves them in when main begins: the zero
// point fixed, the counter rate still being measured. Each mode does one
// thing to them and prints what it saw, one "name value" a line.
//   sig_timer_load_probe MODE
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "MidiOutput.h"
#include "SigTimer.h"

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void printState() {
  std::printf("raw-speed %lld\n", static_cast<long long>(SigTimer::cpuSpeed));
  std::printf("offset-set %d\n", SigTimer::globalOffset != 0 ? 1 : 0);
}

// Reads the library's own timer, a new default one, and the rate.
void printReadings(const char* who) {
  const int libraryTime = MidiOutput::timer.getTime();
  SigTimer own;
  const int ownTime = own.getTime();
  std::printf("%s-library-time %d\n", who, libraryTime);
  std::printf("%s-own-time %d\n", who, ownTime);
  std::printf("%s-speed %lld\n", who, static_cast<long long>(SigTimer::getCpuSpeed()));
}

// A thread that needs the rate at once and so waits for the pause to end.
void* readInThread(void*) {
  printReadings("thread");
  std::fflush(stdout);
  return nullptr;
}

int forkAndReport() {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    printReadings("child");
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::printf("child-exited %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sig_timer_load_probe MODE\n");
    return 2;
  }
  const char* mode = argv[1];
  printState();
  if (std::strcmp(mode, "read") == 0) {
    printReadings("main");
  } else if (std::strcmp(mode, "set-speed") == 0 || std::strcmp(mode, "construct-speed") == 0) {
    if (mode[0] == 's') {
      SigTimer::setCpuSpeed(123'456'789);
    } else {
      SigTimer fixed(123'456'789);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    printReadings("main");
  } else if (std::strcmp(mode, "measure") == 0) {
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t measured = SigTimer::measureCpuSpeed(1);
    std::printf("measure-ms %.1f\n", millisecondsSince(start));
    std::printf("measured %lld\n", static_cast<long long>(measured));
    printState();
    printReadings("main");
  } else if (std::strcmp(mode, "fork") == 0) {
    return forkAndReport();
  } else if (std::strcmp(mode, "fork-while-waiting") == 0) {
    pthread_t reader;
    pthread_create(&reader, nullptr, readInThread, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    forkAndReport();
    pthread_join(reader, nullptr);
  } else if (std::strcmp(mode, "threads") == 0) {
    pthread_t reader;
    pthread_create(&reader, nullptr, readInThread, nullptr);
    printReadings("main");
    std::fflush(stdout);
    pthread_join(reader, nullptr);
  } else if (std::strcmp(mode, "exit-while-waiting") == 0) {
    pthread_t reader;
    pthread_create(&reader, nullptr, readInThread, nullptr);
    pthread_detach(reader);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::printf("main-returns 1\n");
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode);
    return 2;
  }
  return 0;
}

// Internal: how the library's own time-keeping threads (the MIDI input
// reader) take part in the real-time mode. A thread declares a
// RealTimeThread for as long as it runs, first thing: with the mode on it is
// raised at once, and enabling the mode later raises it too.
#ifndef TAMBLO_REALTIME_HOOK_H
#define TAMBLO_REALTIME_HOOK_H

namespace tamblo::detail {

// The reader's priority in the real-time mode; the thread that enables it
// runs one below, so that stamping input is never held up by the loop.
constexpr int kReaderPriority = 50;
constexpr int kApplicationPriority = 49;

class RealTimeThread {
 public:
  // Registers the calling thread (a handful can be held; more go unraised).
  RealTimeThread();
  ~RealTimeThread();
  RealTimeThread(const RealTimeThread&) = delete;
  RealTimeThread& operator=(const RealTimeThread&) = delete;

 private:
  int slot;
};

}  // namespace tamblo::detail

#endif

// Internal: the emulation behind a VirtualSequencer: its opens (sessions),
// what the library wrote (the recording), what the kernel would deliver
// (input with time marks), the answers to the database's questions, and the
// thread that takes the library's writes as they arrive.
//
// Every member below the mutex is guarded by it; the methods marked
// "locked" expect the caller to hold it.
#ifndef TAMBLO_VIRTUAL_SEQUENCER_IMPL_H
#define TAMBLO_VIRTUAL_SEQUENCER_IMPL_H

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "VirtualSequencer.h"
#include "device/PacketSocket.h"
#include "device/SequencerDevice.h"

namespace tamblo::detail {

using VirtualClock = std::chrono::steady_clock;

// One open of the virtual device: the library holds one end of the socket
// pair, this side keeps the other.
struct VirtualSession {
  int id = 0;
  int deviceFd = -1;
  unsigned char carry[8] = {};  // start of a packet split between two receives
  int carryCount = 0;
  std::deque<unsigned char> backlog;  // input the socket had no room for yet
  bool timerRunningQ = false;
  VirtualClock::time_point timerStart;
  long lastTick = -1;
};

// False, with the reason, for a configuration with more MIDI ports or
// synthesizers than the packets can address.
bool addressable(const VirtualSequencer::Config& config, std::string* reason);

struct VirtualSequencerImpl {
  using Config = VirtualSequencer::Config;
  using Packet = VirtualSequencer::Packet;

  explicit VirtualSequencerImpl(const Config& initial);
  ~VirtualSequencerImpl();
  VirtualSequencerImpl(const VirtualSequencerImpl&) = delete;
  VirtualSequencerImpl& operator=(const VirtualSequencerImpl&) = delete;

  // Opening and closing (locked). openSession returns the library's end
  // and the new session's id.
  int openSession(int& sessionId);
  void closeSession(VirtualSession& session);
  VirtualSession* sessionById(int id);

  // Output (locked): takes in what the library has written so far; false
  // once the library's end is gone.
  bool pump(VirtualSession& session);
  void pumpAll();

  // Input (locked), delivered to the first opener as the kernel does.
  VirtualSession* inputSession();
  bool deliver(int device, const unsigned char* bytes, int count, VirtualClock::time_point now);
  bool enqueue(VirtualSession& session, const unsigned char* data, size_t size);

  // The database's questions (locked): each is counted under the request
  // number the kernel's device answers it with, and may be made to fail.
  bool midiPortCount(int& count);
  bool synthCount(int& count);
  bool midiPort(int index, MidiPortDescription& description);
  bool synth(int index, SynthDescription& description);

  VirtualSequencer::Decoded decode(const Packet& packet) const;

  const Config config;
  // Tells this emulation from a later one made at the same address.
  const unsigned long serial;
  const VirtualClock::time_point created = VirtualClock::now();

  mutable std::mutex mutex;
  std::vector<VirtualSession> sessions;
  std::deque<Packet> recorded;
  size_t recordingLimit;
  std::map<unsigned long, int> requests;
  std::vector<std::pair<unsigned long, int>> failures;
  int openAttempts = 0;
  bool openFailingQ = false;
  bool loopbackQ = false;
  bool orphanedQ = false;  // copied into a forked child, which has no drain thread

 private:
  void wake() const;
  void takeBytes(VirtualSession& session, const unsigned char* bytes, size_t count);
  void record(VirtualSession& session, VirtualClock::time_point now);
  void flushBacklog(VirtualSession& session);
  bool asked(unsigned long request, int device);
  void drainLoop();

  bool stoppingQ = false;
  bool drainingQ = false;  // the drain thread has set itself up
  std::condition_variable drainStarted;
  int nextSessionId = 1;
  int wakeFd = -1;
  std::thread drainer;
};

}  // namespace tamblo::detail

#endif

// Internal: one open of the ALSA sequencer device as ALSA sees it: a client
// named after the program with an input port others send to, an output port
// others connect from, and a hidden port that hears ALSA's announcements;
// connected to the ports the library uses; the socket pair whose one end
// the library holds, and the thread that turns the events it receives into
// packets on the other end.
#ifndef TAMBLO_ALSA_SESSION_H
#define TAMBLO_ALSA_SESSION_H

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "alsa/AlsaLibrary.h"
#include "alsa/AlsaPortList.h"
#include "alsa/AlsaReceiverRoom.h"
#include "alsa/InputPacketQueue.h"
#include "alsa/WirePacer.h"

namespace tamblo::detail {

// Input the library has not read yet: 4 MB of packets, a megabyte of MIDI.
constexpr size_t kAlsaQueueBytes = 4 << 20;
// The OSS emulation's MIDI byte coders hold 256 bytes, so a long system
// exclusive message travels in events of that size, which every receiver's
// pool takes.
constexpr size_t kAlsaCoderBytes = 256;
constexpr unsigned int kAlsaReadable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned int kAlsaWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
// The OSS emulation numbers at most 32 MIDI devices.
constexpr size_t kAlsaMaxDevices = 32;

// Events lost on the way in (the library did not read in time, or the
// kernel's queue for this client overflowed) and on the way out (a receiver
// refused them, or the port had gone), and the ports ALSA announced as
// started, ended or changed, since the process started.
extern std::atomic<long> alsaLostInput;
extern std::atomic<long> alsaLostOutput;
extern std::atomic<long> alsaPortChanges;

// Until when (steady clock, in nanoseconds) output waits while its
// receivers' input queues are full; 0, the default, never waits. An event
// that meets a full queue is refused, and ALSA then empties the whole
// queue at the receiver's next read, telling only the receiver: a burst
// that must arrive whole is sent with the wait on.
extern std::atomic<long long> alsaReceiverWaitUntil;
void waitForAlsaReceivers(int milliseconds);

struct AlsaCoderDeleter {
  const AlsaLibrary* library;
  void operator()(snd_midi_event_t* coder) const {
    if (coder) library->snd_midi_event_free(coder);
  }
};
using AlsaCoder = std::unique_ptr<snd_midi_event_t, AlsaCoderDeleter>;

class AlsaSession {
 public:
  explicit AlsaSession(const AlsaLibrary& library) : lib(library) {}
  ~AlsaSession() { shutDown(); }
  AlsaSession(const AlsaSession&) = delete;
  AlsaSession& operator=(const AlsaSession&) = delete;

  // Returns the library's descriptor, or -1 with errno set and the reason in
  // reason.
  int start(const std::string& clientName, std::string& reason);
  void shutDown();

  int ownClient() const { return clientId; }
  const std::string& ownName() const { return clientName; }
  snd_seq_t* handle() const { return seq; }
  const AlsaLibrary& library() const { return lib; }

  // The devices of a new list (same numbers for the ports that stay): a
  // coder for each output; the ports in use stay connected, or are
  // connected again where their address changed.
  void usePorts(const std::vector<AlsaPort>& ports);

  // Device `device` in use for input or output from now on, or no longer.
  // False, with errno set and ALSA's reason in reason, when ALSA refused
  // the connection.
  bool use(size_t device, bool input, bool used, std::string& reason);

  // The MIDI bytes for one device, encoded into events as whole messages.
  void sendMidi(size_t device, const unsigned char* bytes, size_t count);

 private:
  struct Entry {
    AlsaPort port;
    AlsaCoder coder;
    WirePacer pacer;
    bool used[2] = {false, false};       // by direction: input, output
    bool connected[2] = {false, false};  // a connection this client made
    bool lossReportedQ = false;
    bool goneReportedQ = false;
    // While output waits for room: the wait they belong to, whom the port
    // delivers to, and the cells they had left at the last look.
    long long roomWait = 0;
    AlsaReceivers receivers;
    int room = 0;
  };

  bool connect(Entry& entry, bool input, std::string& reason);
  void disconnect(Entry& entry, bool input);
  // What the thread looks at; a new list also says anew which devices have
  // gone.
  void shareWithThread(bool newList);
  void sendEvent(size_t device, Entry& entry, snd_seq_event_t& event);
  void awaitRoom(Entry& entry, const snd_seq_event_t& event, long long until);
  void reportGone(Entry& entry);
  void warmUpOutput();
  void run();
  void takeInput();
  void takeEvent(const snd_seq_event_t& event, InputPacketQueue::Clock::time_point now);
  void takeAnnouncement(const snd_seq_event_t& event);
  int deviceOf(const AlsaAddress& source);
  void noteInputLoss(const char* why, InputPacketQueue::Clock::time_point now);

  const AlsaLibrary& lib;
  snd_seq_t* seq = nullptr;
  int clientId = -1;
  std::string clientName;
  int inputPort = -1;
  int outputPort = -1;
  int announcePort = -1;
  int libraryFd = -1;
  int deviceFd = -1;
  int seqFd = -1;  // the sequencer's own descriptor, for the kernel's questions
  int stopFd = -1;
  std::thread inputThread;

  // The application's side: writes and requests, under the device's lock.
  std::vector<Entry> entries;

  // Shared with the thread: the address of each device, which of them are
  // read from, and which have gone since the list was made.
  std::mutex sharedMutex;
  std::vector<AlsaAddress> addresses;
  std::vector<std::pair<AlsaAddress, int>> inputSources;
  int ownDevice = -1;
  std::array<std::atomic<bool>, kAlsaMaxDevices> goneFlags{};

  // The thread's own.
  InputPacketQueue pending{kAlsaQueueBytes};
  AlsaCoder inputDecoder{nullptr, AlsaCoderDeleter{&lib}};
  InputPacketQueue::Clock::time_point lastWarning{};
};

}  // namespace tamblo::detail

#endif

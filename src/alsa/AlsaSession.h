// Internal: one open of the ALSA sequencer device as ALSA sees it: an ALSA
// client with one port, subscribed to the ports of the database, the socket
// pair whose one end the library holds, and the thread that turns the
// events it receives into packets on the other end.
#ifndef TAMBLO_ALSA_SESSION_H
#define TAMBLO_ALSA_SESSION_H

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "alsa/AlsaLibrary.h"
#include "alsa/InputPacketQueue.h"
#include "alsa/WirePacer.h"

namespace tamblo::detail {

// Input the library has not read yet: 4 MB of packets, a megabyte of MIDI.
constexpr size_t kAlsaQueueBytes = 4 << 20;
constexpr unsigned int kAlsaReadable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned int kAlsaWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

struct AlsaAddress {
  int client = -1;
  int port = -1;
  bool operator==(const AlsaAddress& other) const {
    return client == other.client && port == other.port;
  }
};

// One MIDI device of the database, as the last scan found it.
struct AlsaPort {
  AlsaAddress address;
  std::string name;
  std::string clientName;
  bool readable = false;
  bool writable = false;
  bool hardware = false;
};

// Events lost on the way in (the library did not read in time, or the
// kernel's queue for this client overflowed) and on the way out (a receiver
// refused them), since the process started.
extern std::atomic<long> alsaLostInput;
extern std::atomic<long> alsaLostOutput;

struct AlsaCoderDeleter {
  const AlsaLibrary* library;
  void operator()(snd_midi_event_t* coder) const {
    if (coder) library->snd_midi_event_free(coder);
  }
};
using AlsaCoder = std::unique_ptr<snd_midi_event_t, AlsaCoderDeleter>;

// One open of the device: an ALSA client with one port, the socket pair
// whose one end the library holds, and the thread that turns received
// events into packets on the other end.
class AlsaSession {
 public:
  explicit AlsaSession(const AlsaLibrary& library) : lib(library) {}
  ~AlsaSession() { shutDown(); }
  AlsaSession(const AlsaSession&) = delete;
  AlsaSession& operator=(const AlsaSession&) = delete;

  // Returns the library's descriptor, or -1 with errno set and the reason in
  // reason.
  int start(const std::vector<AlsaPort>& ports, std::string& reason);
  void shutDown();

  int ownClient() const { return clientId; }
  snd_seq_t* handle() const { return seq; }
  const AlsaLibrary& library() const { return lib; }

  // The ports of a new scan: a coder for each output, and subscriptions;
  // ports that stay keep theirs.
  void usePorts(const std::vector<AlsaPort>& ports);

  void sendByte(size_t device, unsigned char byte);

 private:
  struct Output {
    AlsaAddress address;
    std::string name;
    AlsaCoder coder;
    bool hardware = false;
    WirePacer pacer;
    bool lossReported = false;
  };

  void subscribe(std::vector<AlsaAddress>& had, const std::vector<AlsaAddress>& wanted, bool input);
  void warmUpOutput();
  void run();
  void takeInput();
  void takeEvent(const snd_seq_event_t& event, InputPacketQueue::Clock::time_point now);
  int deviceOf(const AlsaAddress& source);
  void noteInputLoss(const char* why, InputPacketQueue::Clock::time_point now);

  const AlsaLibrary& lib;
  snd_seq_t* seq = nullptr;
  int clientId = -1;
  int ownPort = -1;
  int libraryFd = -1;
  int deviceFd = -1;
  int stopFd = -1;
  std::thread inputThread;

  // The application's side: writes and requests, under the device's lock.
  std::vector<Output> outputPorts;
  std::vector<AlsaAddress> readFrom;
  std::vector<AlsaAddress> writtenTo;

  // Shared with the thread: which source is which input device.
  std::mutex sourcesMutex;
  std::vector<std::pair<AlsaAddress, int>> inputSources;

  // The thread's own.
  InputPacketQueue pending{kAlsaQueueBytes};
  AlsaCoder inputDecoder{nullptr, AlsaCoderDeleter{&lib}};
  InputPacketQueue::Clock::time_point lastWarning{};
};

}  // namespace tamblo::detail

#endif

// The session's start and end, and its thread: ALSA's events for the
// client's ports become the kernel's packets on the library's descriptor,
// and ALSA's announcements of ports that come and go are followed.
#include "alsa/AlsaSession.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Diagnostic.h"
#include "foundation/DescriptorNumbers.h"

namespace tamblo::detail {

std::atomic<long> alsaLostInput{0};
std::atomic<long> alsaLostOutput{0};
std::atomic<long> alsaPortChanges{0};

namespace {

// The kernel's largest input pool for a client (cells of 28 bytes), and a
// user-space buffer that holds the largest event such a pool can carry.
constexpr int kInputPoolCells = 2000;
constexpr size_t kInputBufferBytes = 128 * 1024;
constexpr unsigned int kPortType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;

}  // namespace

int AlsaSession::start(const std::string& name, std::string& reason) {
  auto fail = [&](int error, const std::string& why) {
    reason = why;
    if (libraryFd >= 0) ::close(libraryFd);
    shutDown();
    errno = error;
    return -1;
  };
  int status = lib.snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
  if (status < 0) {
    seq = nullptr;
    return fail(-status,
                std::string("cannot open the ALSA sequencer: ") + lib.snd_strerror(status));
  }
  clientId = lib.snd_seq_client_id(seq);
  pollfd own{};
  if (lib.snd_seq_poll_descriptors(seq, &own, 1, POLLOUT) == 1) seqFd = own.fd;
  clientName = name;
  lib.snd_seq_set_client_name(seq, clientName.c_str());
  // The input port first: an address by client name alone (aplaymidi -p
  // NAME) means port 0.
  inputPort =
      lib.snd_seq_create_simple_port(seq, (clientName + " in").c_str(), kAlsaWritable, kPortType);
  outputPort =
      lib.snd_seq_create_simple_port(seq, (clientName + " out").c_str(), kAlsaReadable, kPortType);
  // Written to by the system alone; nobody may route to or from it.
  announcePort = lib.snd_seq_create_simple_port(seq, "announcements",
                                                SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                SND_SEQ_PORT_TYPE_APPLICATION);
  for (int port : {inputPort, outputPort, announcePort}) {
    if (port < 0) {
      return fail(-port,
                  std::string("cannot create the ALSA sequencer port: ") + lib.snd_strerror(port));
    }
  }
  lib.snd_seq_connect_from(seq, announcePort, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
  // Long system exclusive messages arrive as many events at once.
  lib.snd_seq_set_client_pool_input(seq, kInputPoolCells);
  lib.snd_seq_set_input_buffer_size(seq, kInputBufferBytes);

  snd_midi_event_t* decoder = nullptr;
  if (lib.snd_midi_event_new(kAlsaCoderBytes, &decoder) < 0) return fail(ENOMEM, "out of memory");
  inputDecoder.reset(decoder);
  // The OSS emulation delivers every message with its status byte.
  lib.snd_midi_event_no_status(decoder, 1);

  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return fail(errno, std::string("cannot make the descriptor: ") + std::strerror(errno));
  }
  libraryFd = ends[0];
  deviceFd = ends[1];
  for (int* end : {&libraryFd, &deviceFd}) *end = offStandardStreams(*end);
  if (libraryFd < 0 || deviceFd < 0) {
    return fail(errno, std::string("cannot make the descriptor: ") + std::strerror(errno));
  }
  stopFd = offStandardStreams(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (stopFd < 0) return fail(errno, std::string("cannot make an event: ") + std::strerror(errno));

  warmUpOutput();
  inputThread = std::thread([this] { run(); });
  return libraryFd;
}

void AlsaSession::shutDown() {
  if (inputThread.joinable()) {
    uint64_t one = 1;
    ssize_t ignored = ::write(stopFd, &one, sizeof one);
    (void)ignored;
    inputThread.join();
  }
  entries.clear();
  inputDecoder.reset();
  if (seq) lib.snd_seq_close(seq);  // its connections go with it
  seq = nullptr;
  seqFd = -1;
  for (int* fd : {&deviceFd, &stopFd}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  // The library's end is closed by the library's close, or here when the
  // open failed before the library got it.
  libraryFd = -1;
}

// libasound copies a variable-length event into a buffer it grows on demand;
// one event of the largest size, sent to this client itself, grows it now
// instead of on the first long message.
void AlsaSession::warmUpOutput() {
  unsigned char zeros[kAlsaCoderBytes] = {};
  snd_seq_event_t event;
  std::memset(&event, 0, sizeof event);
  event.type = SND_SEQ_EVENT_SYSEX;
  snd_seq_ev_set_variable(&event, sizeof zeros, zeros);
  snd_seq_ev_set_source(&event, outputPort);
  snd_seq_ev_set_dest(&event, clientId, inputPort);
  snd_seq_ev_set_direct(&event);
  lib.snd_seq_event_output_direct(seq, &event);
}

int AlsaSession::deviceOf(const AlsaAddress& source) {
  std::lock_guard<std::mutex> lock(sharedMutex);
  for (const auto& entry : inputSources) {
    if (entry.first == source) return entry.second;
  }
  // Anything else that came to the client's input port, sent to it or
  // connected to it by others, is the client's own input.
  return ownDevice;
}

// Every loss is counted; it is said at most once a second, so that a flood
// does not bury the program's own output.
void AlsaSession::noteInputLoss(const char* why, InputPacketQueue::Clock::time_point now) {
  alsaLostInput.fetch_add(1, std::memory_order_relaxed);
  if (lastWarning != InputPacketQueue::Clock::time_point{} &&
      now - lastWarning < std::chrono::seconds(1)) {
    return;
  }
  lastWarning = now;
  Diagnostic::warningParts(Diagnostic::Err, "Warning: ALSA sequencer: input lost, ", why);
}

void AlsaSession::takeAnnouncement(const snd_seq_event_t& event) {
  switch (event.type) {
    case SND_SEQ_EVENT_PORT_EXIT: {
      const AlsaAddress gone{event.data.addr.client, event.data.addr.port};
      std::lock_guard<std::mutex> lock(sharedMutex);
      for (size_t i = 0; i < addresses.size() && i < goneFlags.size(); ++i) {
        if (addresses[i] == gone) goneFlags[i].store(true, std::memory_order_release);
      }
    }
      [[fallthrough]];
    case SND_SEQ_EVENT_PORT_START:
    case SND_SEQ_EVENT_PORT_CHANGE:
      alsaPortChanges.fetch_add(1, std::memory_order_release);
      break;
    default:
      break;
  }
}

void AlsaSession::takeEvent(const snd_seq_event_t& event, InputPacketQueue::Clock::time_point now) {
  if (event.dest.port == announcePort) {
    if (event.source.client == SND_SEQ_CLIENT_SYSTEM) takeAnnouncement(event);
    return;
  }
  if (event.source.client == clientId) return;  // this client's own warm-up
  int device = deviceOf({event.source.client, event.source.port});
  if (device < 0) return;
  unsigned char decoded[12];
  const unsigned char* bytes = decoded;
  long count;
  if (event.type == SND_SEQ_EVENT_SYSEX) {
    bytes = static_cast<const unsigned char*>(event.data.ext.ptr);
    count = event.data.ext.len;
  } else {
    count = lib.snd_midi_event_decode(inputDecoder.get(), decoded, sizeof decoded, &event);
  }
  if (count <= 0) return;  // no MIDI message
  if (!pending.push(device, bytes, static_cast<size_t>(count), now)) {
    noteInputLoss("the library did not read it in time", now);
  }
}

void AlsaSession::takeInput() {
  for (;;) {
    snd_seq_event_t* event = nullptr;
    int status = lib.snd_seq_event_input(seq, &event);
    if (status == -ENOSPC) {
      noteInputLoss("the kernel's queue for this client overflowed",
                    InputPacketQueue::Clock::now());
      continue;
    }
    if (status < 0 || !event) return;  // -EAGAIN: nothing more for now
    takeEvent(*event, InputPacketQueue::Clock::now());
  }
}

void AlsaSession::run() {
  int count = lib.snd_seq_poll_descriptors_count(seq, POLLIN);
  std::vector<pollfd> watched(2 + static_cast<size_t>(std::max(count, 0)));
  for (;;) {
    watched[0] = {stopFd, POLLIN, 0};
    watched[1] = {deviceFd, static_cast<short>(pending.empty() ? 0 : POLLOUT), 0};
    int alsa = lib.snd_seq_poll_descriptors(seq, watched.data() + 2,
                                            static_cast<unsigned int>(watched.size() - 2), POLLIN);
    if (::poll(watched.data(), 2 + static_cast<nfds_t>(std::max(alsa, 0)), -1) < 0 &&
        errno != EINTR) {
      return;
    }
    if (watched[0].revents) return;
    // The library's end closed behind the device's back: nobody is left to
    // read, and a hung-up socket would wake every poll at once.
    if (watched[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
    takeInput();
    if (!pending.empty() && pending.sendTo(deviceFd) < 0 && errno != EAGAIN) {
      return;  // the library's end is gone
    }
  }
}

}  // namespace tamblo::detail

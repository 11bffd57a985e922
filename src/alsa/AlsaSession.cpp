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

namespace {

// The OSS emulation's MIDI byte coders hold 256 bytes, so a long system
// exclusive message travels in events of that size, which every receiver's
// pool takes.
constexpr size_t kCoderBytes = 256;
// The kernel's largest input pool for a client (cells of 28 bytes), and a
// user-space buffer that holds the largest event such a pool can carry.
constexpr int kInputPoolCells = 2000;
constexpr size_t kInputBufferBytes = 128 * 1024;
constexpr const char* kClientName = "tamblo";

}  // namespace

int AlsaSession::start(const std::vector<AlsaPort>& ports, std::string& reason) {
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
  lib.snd_seq_set_client_name(seq, kClientName);
  ownPort = lib.snd_seq_create_simple_port(
      seq, kClientName, kAlsaWritable,
      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (ownPort < 0) {
    return fail(-ownPort,
                std::string("cannot create the ALSA sequencer port: ") + lib.snd_strerror(ownPort));
  }
  // Long system exclusive messages arrive as many events at once.
  lib.snd_seq_set_client_pool_input(seq, kInputPoolCells);
  lib.snd_seq_set_input_buffer_size(seq, kInputBufferBytes);

  snd_midi_event_t* decoder = nullptr;
  if (lib.snd_midi_event_new(kCoderBytes, &decoder) < 0) return fail(ENOMEM, "out of memory");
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

  usePorts(ports);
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
  outputPorts.clear();
  inputDecoder.reset();
  if (seq) lib.snd_seq_close(seq);  // its subscriptions go with it
  seq = nullptr;
  for (int* fd : {&deviceFd, &stopFd}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  // The library's end is closed by the library's close, or here when the
  // open failed before the library got it.
  libraryFd = -1;
}

void AlsaSession::usePorts(const std::vector<AlsaPort>& ports) {
  std::vector<Output> outputs;
  std::vector<AlsaAddress> wanted;
  std::vector<AlsaAddress> written;
  std::vector<std::pair<AlsaAddress, int>> sources;
  for (size_t i = 0; i < ports.size(); ++i) {
    const AlsaPort& port = ports[i];
    Output output;
    output.address = port.address;
    output.name = port.name;
    output.hardware = port.hardware;
    output.coder = AlsaCoder(nullptr, AlsaCoderDeleter{&lib});
    snd_midi_event_t* coder = nullptr;
    if (port.writable && lib.snd_midi_event_new(kCoderBytes, &coder) == 0) {
      output.coder.reset(coder);
      written.push_back(port.address);
    }
    outputs.push_back(std::move(output));
    if (port.readable) {
      wanted.push_back(port.address);
      sources.emplace_back(port.address, static_cast<int>(i));
    }
  }
  subscribe(readFrom, wanted, true);
  subscribe(writtenTo, written, false);
  outputPorts = std::move(outputs);
  std::lock_guard<std::mutex> lock(sourcesMutex);
  inputSources = std::move(sources);
}

// Like the OSS emulation, the client subscribes to every port it may read
// or write: hardware ports open their rawmidi device, and virtual MIDI ports
// pass events on, only while someone is subscribed. Ports that stay keep
// their subscription, so nothing is lost across a new scan.
void AlsaSession::subscribe(std::vector<AlsaAddress>& had, const std::vector<AlsaAddress>& wanted,
                            bool input) {
  for (const AlsaAddress& old : had) {
    if (std::find(wanted.begin(), wanted.end(), old) != wanted.end()) continue;
    if (input) {
      lib.snd_seq_disconnect_from(seq, ownPort, old.client, old.port);
    } else {
      lib.snd_seq_disconnect_to(seq, ownPort, old.client, old.port);
    }
  }
  for (const AlsaAddress& address : wanted) {
    if (std::find(had.begin(), had.end(), address) != had.end()) continue;
    if (input) {
      lib.snd_seq_connect_from(seq, ownPort, address.client, address.port);
    } else {
      lib.snd_seq_connect_to(seq, ownPort, address.client, address.port);
    }
  }
  had = wanted;
}

// libasound copies a variable-length event into a buffer it grows on demand;
// one event of the largest size, sent to this client itself, grows it now
// instead of on the first long message.
void AlsaSession::warmUpOutput() {
  unsigned char zeros[kCoderBytes] = {};
  snd_seq_event_t event;
  std::memset(&event, 0, sizeof event);
  event.type = SND_SEQ_EVENT_SYSEX;
  snd_seq_ev_set_variable(&event, sizeof zeros, zeros);
  snd_seq_ev_set_source(&event, ownPort);
  snd_seq_ev_set_dest(&event, clientId, ownPort);
  snd_seq_ev_set_direct(&event);
  lib.snd_seq_event_output_direct(seq, &event);
}

void AlsaSession::sendByte(size_t device, unsigned char byte) {
  // Like the kernel's, a packet for no device of the database is dropped.
  if (device >= outputPorts.size() || !outputPorts[device].coder) return;
  Output& output = outputPorts[device];
  snd_seq_event_t event;
  std::memset(&event, 0, sizeof event);
  if (lib.snd_midi_event_encode_byte(output.coder.get(), byte, &event) != 1) return;
  snd_seq_ev_set_source(&event, ownPort);
  snd_seq_ev_set_dest(&event, output.address.client, output.address.port);
  snd_seq_ev_set_direct(&event);
  if (output.hardware) {
    size_t bytes = event.type == SND_SEQ_EVENT_SYSEX ? event.data.ext.len : 3;
    auto wait = output.pacer.delayFor(bytes, WirePacer::Clock::now());
    if (wait > WirePacer::Clock::duration::zero()) std::this_thread::sleep_for(wait);
  }
  int status = lib.snd_seq_event_output_direct(seq, &event);
  // A port that has gone drops its output silently, as with the kernel. A
  // receiver whose queue is full loses the event: that is said, once per
  // port until the next scan.
  if (status == -EAGAIN || status == -ENOMEM || status == -ENOSPC) {
    alsaLostOutput.fetch_add(1, std::memory_order_relaxed);
    if (!output.lossReported) {
      output.lossReported = true;
      Diagnostic::warningParts(Diagnostic::Err, "Warning: ALSA sequencer: output to ", output.name,
                               " lost, its receiver is full (", lib.snd_strerror(status), ")");
    }
  }
}

int AlsaSession::deviceOf(const AlsaAddress& source) {
  std::lock_guard<std::mutex> lock(sourcesMutex);
  for (const auto& entry : inputSources) {
    if (entry.first == source) return entry.second;
  }
  return -1;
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

void AlsaSession::takeEvent(const snd_seq_event_t& event, InputPacketQueue::Clock::time_point now) {
  if (event.source.client == clientId) return;  // this client's own warm-up
  int device = deviceOf({event.source.client, event.source.port});
  // Like the kernel's, input from a port outside the database is dropped.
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

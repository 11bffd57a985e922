// The session's application side: the devices of the list, the connections
// to the ports in use, and the MIDI bytes sent, each message encoded once
// into an ALSA event.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "Diagnostic.h"
#include "alsa/AlsaSession.h"

namespace tamblo::detail {
namespace {

constexpr size_t kInput = 0;
constexpr size_t kOutput = 1;

using WaitClock = std::chrono::steady_clock;

long long waitClockNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(WaitClock::now().time_since_epoch())
      .count();
}

// The cells an event takes in a receiver's queue: one, and a variable-length
// event's data in cells of an event's size.
int cellsOf(const snd_seq_event_t& event) {
  if (event.type != SND_SEQ_EVENT_SYSEX) return 1;
  return 1 + static_cast<int>((event.data.ext.len + sizeof event - 1) / sizeof event);
}

std::string addressText(const AlsaPort& port) {
  return std::to_string(port.address.client) + ":" + std::to_string(port.address.port) + " (" +
         port.name + ")";
}

}  // namespace

std::atomic<long long> alsaReceiverWaitUntil{0};

void waitForAlsaReceivers(int milliseconds) {
  const long long until =
      milliseconds > 0 ? waitClockNow() + static_cast<long long>(milliseconds) * 1000000 : 0;
  alsaReceiverWaitUntil.store(until, std::memory_order_relaxed);
}

void AlsaSession::usePorts(const std::vector<AlsaPort>& ports) {
  std::vector<Entry> next(ports.size());
  for (size_t i = 0; i < ports.size(); ++i) {
    Entry& entry = next[i];
    entry.port = ports[i];
    entry.coder = AlsaCoder(nullptr, AlsaCoderDeleter{&lib});
    snd_midi_event_t* coder = nullptr;
    if ((entry.port.writableQ || entry.port.ownQ) &&
        lib.snd_midi_event_new(kAlsaCoderBytes, &coder) == 0) {
      entry.coder.reset(coder);
    }
    if (i >= entries.size()) continue;
    Entry& before = entries[i];
    const bool same = before.port.address == entry.port.address && !before.port.goneQ &&
                      !goneFlags[i].load(std::memory_order_acquire);
    for (size_t direction : {kInput, kOutput}) {
      entry.used[direction] = before.used[direction];
      if (same && !entry.port.goneQ) {
        entry.connected[direction] = before.connected[direction];
      } else if (before.connected[direction] && !before.port.goneQ) {
        disconnect(before, direction == kInput);
      }
    }
    entry.lossReportedQ = before.lossReportedQ;
    if (same && !entry.port.goneQ) entry.goneReportedQ = before.goneReportedQ;
  }
  // Devices beyond the list are no longer in use.
  for (size_t i = next.size(); i < entries.size(); ++i) {
    for (size_t direction : {kInput, kOutput}) {
      if (entries[i].connected[direction]) disconnect(entries[i], direction == kInput);
    }
  }
  entries = std::move(next);
  std::string ignored;
  for (Entry& entry : entries) {
    for (size_t direction : {kInput, kOutput}) {
      if (entry.used[direction] && !entry.connected[direction]) {
        connect(entry, direction == kInput, ignored);
      }
    }
  }
  shareWithThread(true);
}

void AlsaSession::shareWithThread(bool newList) {
  std::lock_guard<std::mutex> lock(sharedMutex);
  addresses.clear();
  inputSources.clear();
  ownDevice = -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    addresses.push_back(entry.port.ownQ ? AlsaAddress{} : entry.port.address);
    if (newList && i < goneFlags.size()) {
      goneFlags[i].store(entry.port.goneQ, std::memory_order_release);
    }
    if (entry.port.ownQ) {
      ownDevice = static_cast<int>(i);
    } else if (entry.used[kInput] && !entry.port.goneQ) {
      inputSources.emplace_back(entry.port.address, static_cast<int>(i));
    }
  }
}

// Hardware ports open their rawmidi device, and virtual MIDI ports pass
// events on, only while someone is connected; the client connects to the
// ports in use, and nothing else. A connection that is there already (made
// by aconnect, say) serves as well and is left to whoever made it.
bool AlsaSession::connect(Entry& entry, bool input, std::string& reason) {
  if (entry.port.ownQ) return true;  // its own ports need no connection
  if (entry.port.goneQ) {
    reason = "cannot connect " + std::string(input ? "from" : "to") + " port " +
             addressText(entry.port) + ": the port has gone";
    errno = ENOENT;
    return false;
  }
  const AlsaAddress& to = entry.port.address;
  int status = input ? lib.snd_seq_connect_from(seq, inputPort, to.client, to.port)
                     : lib.snd_seq_connect_to(seq, outputPort, to.client, to.port);
  if (status == -EBUSY) return true;
  if (status < 0) {
    reason = "cannot connect " + std::string(input ? "from" : "to") + " port " +
             addressText(entry.port) + ": " + lib.snd_strerror(status);
    errno = -status;
    return false;
  }
  entry.connected[input ? kInput : kOutput] = true;
  return true;
}

void AlsaSession::disconnect(Entry& entry, bool input) {
  const AlsaAddress& to = entry.port.address;
  if (input) {
    lib.snd_seq_disconnect_from(seq, inputPort, to.client, to.port);
  } else {
    lib.snd_seq_disconnect_to(seq, outputPort, to.client, to.port);
  }
  entry.connected[input ? kInput : kOutput] = false;
}

bool AlsaSession::use(size_t device, bool input, bool used, std::string& reason) {
  if (device >= entries.size()) {
    errno = EINVAL;
    return false;
  }
  Entry& entry = entries[device];
  const size_t direction = input ? kInput : kOutput;
  bool connected = true;
  entry.used[direction] = used;
  if (used && !entry.connected[direction]) connected = connect(entry, input, reason);
  if (!used && entry.connected[direction]) disconnect(entry, input);
  if (input) shareWithThread(false);
  return connected;
}

void AlsaSession::reportGone(Entry& entry) {
  alsaLostOutput.fetch_add(1, std::memory_order_relaxed);
  if (entry.goneReportedQ) return;
  entry.goneReportedQ = true;
  Diagnostic::warningParts(Diagnostic::Err, "Warning: ALSA sequencer: output to ", entry.port.name,
                           " lost, the port has gone");
}

void AlsaSession::sendEvent(size_t device, Entry& entry, snd_seq_event_t& event) {
  snd_seq_ev_set_source(&event, outputPort);
  if (entry.port.ownQ) {
    snd_seq_ev_set_subs(&event);  // whoever is connected from the output port
  } else {
    snd_seq_ev_set_dest(&event, entry.port.address.client, entry.port.address.port);
  }
  snd_seq_ev_set_direct(&event);
  const long long waitUntil = alsaReceiverWaitUntil.load(std::memory_order_relaxed);
  if (waitUntil != 0) awaitRoom(entry, event, waitUntil);
  if (entry.port.hardwareQ) {
    size_t bytes = event.type == SND_SEQ_EVENT_SYSEX ? event.data.ext.len : 3;
    auto wait = entry.pacer.delayFor(bytes, WirePacer::Clock::now());
    if (wait > WirePacer::Clock::duration::zero()) std::this_thread::sleep_for(wait);
  }
  int status = lib.snd_seq_event_output_direct(seq, &event);
  if (status == -ENOENT || status == -ENXIO) {
    // Gone before its announcement was read.
    if (device < goneFlags.size()) goneFlags[device].store(true, std::memory_order_release);
    reportGone(entry);
  } else if (status == -EAGAIN || status == -ENOMEM || status == -ENOSPC) {
    // A receiver whose queue is full loses the event: that is said, once per
    // port until the next list.
    alsaLostOutput.fetch_add(1, std::memory_order_relaxed);
    if (!entry.lossReportedQ) {
      entry.lossReportedQ = true;
      Diagnostic::warningParts(Diagnostic::Err, "Warning: ALSA sequencer: output to ",
                               entry.port.name, " lost, its receiver is full (",
                               lib.snd_strerror(status), ")");
    }
  }
}

// An event that meets a full queue is refused, and the receiver then loses
// the whole queue, so the room is looked at before sending: once, then again
// only when what was sent since has used it up, and every millisecond while
// it is short, until the wait's end. After that the event goes as any other
// would.
void AlsaSession::awaitRoom(Entry& entry, const snd_seq_event_t& event, long long until) {
  // A hardware port's events leave on its wire, at the pacer's speed; the
  // programs connected from it hear the instrument, not them.
  if (entry.port.hardwareQ || waitClockNow() >= until) return;
  if (entry.roomWait != until) {
    entry.roomWait = until;
    entry.receivers =
        alsaReceiversOf(seqFd, entry.port.ownQ ? clientId : entry.port.address.client,
                        entry.port.ownQ ? outputPort : entry.port.address.port, entry.port.ownQ);
    entry.room = 0;
  }
  if (entry.receivers.count == 0) return;
  const int needed = cellsOf(event);
  while (entry.room < needed) {
    entry.room = alsaReceiverRoom(seqFd, entry.receivers);
    if (entry.room >= needed || waitClockNow() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  entry.room -= needed;
}

void AlsaSession::sendMidi(size_t device, const unsigned char* bytes, size_t count) {
  // Like the kernel's, bytes for no device of the list are dropped.
  if (device >= entries.size() || !entries[device].coder) return;
  Entry& entry = entries[device];
  while (count > 0) {
    snd_seq_event_t event;
    std::memset(&event, 0, sizeof event);
    const long used =
        lib.snd_midi_event_encode(entry.coder.get(), bytes, static_cast<long>(count), &event);
    if (used <= 0) return;
    bytes += used;
    count -= static_cast<size_t>(used);
    if (event.type == SND_SEQ_EVENT_NONE) continue;  // the message goes on in later bytes
    if (entry.port.goneQ ||
        (device < goneFlags.size() && goneFlags[device].load(std::memory_order_acquire))) {
      reportGone(entry);
      continue;
    }
    sendEvent(device, entry, event);
  }
}

}  // namespace tamblo::detail

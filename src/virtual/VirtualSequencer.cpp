/*
 * Connects the public virtual sequencer to its emulation and keeps every object registered while
 * it lives. The constructors end in the one that takes a Config, which checks it, makes the
 * emulation and enters both in the process-wide registry. Methods that touch sessions, the
 * recording or counters hold the emulation's mutex meanwhile. They must not call the registry
 * under that mutex: the registry takes its own lock first and the emulation's second, also around
 * a fork, so the reverse order could deadlock.
 */
#include "VirtualSequencer.h"

#include <string>

#include "Diagnostic.h"
#include "virtual/VirtualDevice.h"
#include "virtual/VirtualRegistry.h"
#include "virtual/VirtualSequencerImpl.h"

using tamblo::detail::VirtualClock;
using tamblo::detail::VirtualRegistry;

VirtualSequencer::VirtualSequencer() : VirtualSequencer(defaultConfig()) {}

namespace {

// Refused here, where the ports are set: packets for the ports past the
// limit would reach the wrong ones.
const VirtualSequencer::Config& addressableOrFatal(const VirtualSequencer::Config& config) {
  std::string reason;
  if (!tamblo::detail::addressable(config, &reason)) {
    tamblo::Diagnostic::fatalParts(tamblo::Diagnostic::Err, "Error: virtual sequencer: ", reason);
  }
  // Handing back the same reference lets the check stand inside the member initializer, before any
  // thread or descriptor is made.
  return config;
}

}  // namespace

VirtualSequencer::VirtualSequencer(const Config& config)
    : impl(std::make_unique<tamblo::detail::VirtualSequencerImpl>(addressableOrFatal(config))) {
  // The registry keeps bare pointers, so the entry is made once the emulation is complete.
  VirtualRegistry::instance().add(*this, *impl);
}

namespace {

VirtualSequencer::Config parsedOrFatal(const std::string& description) {
  VirtualSequencer::Config config;
  std::string error;
  if (!VirtualSequencer::parseConfig(description, config, &error)) {
    tamblo::Diagnostic::fatalParts(tamblo::Diagnostic::Err, "Error: TAMBLO_SEQUENCER: ", error);
  }
  return config;
}

}  // namespace

VirtualSequencer::VirtualSequencer(const std::string& description)
    : VirtualSequencer(parsedOrFatal(description)) {}

VirtualSequencer::~VirtualSequencer() {
  // The entry goes first: a search walking the registry locks each emulation's mutex, which must
  // still exist then.
  VirtualRegistry::instance().remove(*this);
  impl.reset();
}

void VirtualSequencer::install() { VirtualRegistry::instance().install(this); }

// Does nothing when another sequencer has been installed since.
void VirtualSequencer::uninstall() { VirtualRegistry::instance().uninstall(this); }

bool VirtualSequencer::isInstalled() const {
  return VirtualRegistry::instance().installed() == this;
}

VirtualSequencer* VirtualSequencer::active() {
  // The environment is not even read while one is installed, so its sequencer is not made
  // needlessly.
  if (VirtualSequencer* installed = tamblo::detail::installedSequencer()) return installed;
  return tamblo::detail::environmentSequencer();
}

const VirtualSequencer::Config& VirtualSequencer::config() const { return impl->config; }

void VirtualSequencer::setLoopback(bool on) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->loopbackQ = on;
}

bool VirtualSequencer::getLoopback() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->loopbackQ;
}

std::vector<VirtualSequencer::Packet> VirtualSequencer::packets() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  // The drain thread may not have run yet; pumping here makes everything written before this call
  // visible.
  impl->pumpAll();
  return std::vector<Packet>(impl->recorded.begin(), impl->recorded.end());
}

int VirtualSequencer::packetCount() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->pumpAll();
  return static_cast<int>(impl->recorded.size());
}

void VirtualSequencer::setRecordingLimit(int packets) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  // A negative limit counts as 0, which records nothing. Lowering it from 5 kept packets to 2
  // drops the oldest three at once.
  impl->recordingLimit = packets < 0 ? 0 : static_cast<size_t>(packets);
  while (impl->recorded.size() > impl->recordingLimit) impl->recorded.pop_front();
}

void VirtualSequencer::clearPackets() {
  std::lock_guard<std::mutex> lock(impl->mutex);
  // Without this, packets written before the call would turn up in the recording after it.
  impl->pumpAll();
  impl->recorded.clear();
}

void VirtualSequencer::setWriteListener(WriteListener listener, void* context) {
  tamblo::detail::setVirtualWriteListener(listener, context);
}

VirtualSequencer::Decoded VirtualSequencer::decode(const Packet& packet) const {
  // Needs no lock: it reads the packet and the constant configuration.
  return impl->decode(packet);
}

bool VirtualSequencer::inject(int device, const unsigned char* bytes, int count) {
  // A count of 0 may come with a null pointer; deliver() then reports whether a session is open
  // and sends nothing.
  if (count < 0 || (count > 0 && !bytes)) return false;
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->deliver(device, bytes, count, VirtualClock::now());
}

bool VirtualSequencer::injectPacket(const unsigned char* packet) {
  if (!packet) return false;
  std::lock_guard<std::mutex> lock(impl->mutex);
  tamblo::detail::VirtualSession* session = impl->inputSession();
  // The four bytes go out as they are, with no time mark added and no timer started.
  return session && impl->enqueue(*session, packet, 4);
}

int VirtualSequencer::openCount() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return static_cast<int>(impl->sessions.size());
}

int VirtualSequencer::openAttempts() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->openAttempts;
}

int VirtualSequencer::requestCount(unsigned long request) const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  auto found = impl->requests.find(request);
  // Looking up with find() leaves no entry behind for a request nobody made.
  return found == impl->requests.end() ? 0 : found->second;
}

void VirtualSequencer::setOpenFailure(bool on) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->openFailingQ = on;
}

void VirtualSequencer::setRequestFailure(unsigned long request, int device) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  // Failures add up until cleared; device -1 matches every device. A failed request is still
  // counted.
  impl->failures.emplace_back(request, device);
}

void VirtualSequencer::clearRequestFailures() {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->failures.clear();
}

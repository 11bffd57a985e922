/*
 * Keeps one virtual sequencer and one input port for the whole process and brings the devices back
 * to a known state before each test. Tests inject bytes or packets, the reader thread moves them
 * to the ports' queues, and waitForCount polls until they show up. settle() builds on this with a
 * marker message on the sync port, which SetUp uses before it resets anything.
 */
#include "InputFixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace tamblo::test {
namespace {

MidiInPort_linux& keeper() {
  // Never destroyed: the last input port object would free the tables, and
  // a reader thread cannot be started a second time.
  static MidiInPort_linux* port = [] {
    // The virtual sequencer has to be installed before the first port object is made, so this call
    // comes first.
    InputFixture::device();
    return new MidiInPort_linux(InputFixture::kSyncDevice, 1);
  }();
  return *port;
}

}  // namespace

VirtualSequencer& InputFixture::device() {
  static VirtualSequencer* made = [] {
    unsetenv("TAMBLO_SEQUENCER");
    VirtualSequencer::Config config;
    config.midiPorts = {"Input A", "Input B", "Input Sync"};
    config.synths = {{"Input FM", 0, 1}};
    auto* sequencer = new VirtualSequencer(config);
    sequencer->install();
    return sequencer;
  }();
  return *made;
}

void InputFixture::SetUp() {
  device().setLoopback(false);
  MidiInPort_linux& sync = keeper();
  sync.open();
  MidiInPort_linux::channelOffset = 0;
  // Input left over from the previous test must reach the queues before the loop below resets
  // them, or it could turn up in the new test.
  settle();
  for (int d = 0; d < MidiInPort_linux::numDevices; ++d) {
    MidiInPort_linux port(d, 0);
    port.unpause();
    port.setTrace(0);
    port.setBufferSize(1024);
    port.clearSysex();
    // Turn the rotation round to slot 0.
    const unsigned char none[] = {0xF0, 0xF7};
    // Fills slots with an empty message until the last one, 127, has been used, so the next
    // install gets slot 0. The clear afterwards removes these fillers.
    while (port.installSysex(none, 2) != 127) {
    }
    port.clearSysex();
  }
}

void InputFixture::TearDown() { device().setLoopback(false); }

void InputFixture::inject(int d, const std::vector<unsigned char>& bytes) {
  ASSERT_TRUE(device().inject(d, bytes.data(), static_cast<int>(bytes.size())));
}

void InputFixture::injectPackets(const std::vector<std::vector<unsigned char>>& packets) {
  for (const auto& packet : packets) ASSERT_TRUE(device().injectPacket(packet.data()));
}

void InputFixture::settle() {
  MidiInPort_linux& sync = keeper();
  const unsigned char marker[] = {0x9F, 0x7F, 0x7F};
  ASSERT_TRUE(device().inject(kSyncDevice, marker, 3));
  // The wait works only if the sync port was empty before the marker, since an old message would
  // satisfy it at once. The loop below therefore empties the port again.
  ASSERT_GE(waitForCount(sync, 1), 1) << "the reader thread does not deliver";
  while (sync.getCount() > 0) sync.extract();
}

// After the limit the result can be lower than count, so callers have to check it.
int InputFixture::waitForCount(MidiInPort_linux& port, int count) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (port.getCount() < count && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return port.getCount();
}

std::vector<MidiMessage> InputFixture::takeAll(MidiInPort_linux& port) {
  std::vector<MidiMessage> all;
  while (port.getCount() > 0) all.push_back(port.extract());
  return all;
}

}  // namespace tamblo::test

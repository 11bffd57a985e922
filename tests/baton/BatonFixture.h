// A Radio Baton on port 0 of the input tests' virtual sequencer: what the
// object sends is read back from the device's output, and the instrument's
// reports are injected on the device's input (the reader thread queues
// them) or handed to interpretCommand directly.
#ifndef TAMBLO_TEST_BATON_FIXTURE_H
#define TAMBLO_TEST_BATON_FIXTURE_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InputFixture.h"
#include "MidiMessage.h"
#include "MidiOutPort_linux.h"
#include "RadioBaton.h"

namespace tamblo::test {

struct Report {
  int status;
  int p1;
  int p2;
  long time = 0;
};

using Script = std::vector<Report>;

// The names of the hooks called, in order; each hook also runs a probe the
// test may set, to look at the state at the moment of the call.
struct HookLog {
  static std::vector<std::string>& calls() {
    static std::vector<std::string> log;
    return log;
  }
  static std::function<void(const std::string&)>& probe() {
    static std::function<void(const std::string&)> function;
    return function;
  }
  static void note(const char* name) {
    calls().push_back(name);
    if (probe()) probe()(name);
  }
};

#define TAMBLO_TEST_HOOK(name) \
  inline void name##Hook() { HookLog::note(#name); }
TAMBLO_TEST_HOOK(trigger1)
TAMBLO_TEST_HOOK(trigger2)
TAMBLO_TEST_HOOK(position1)
TAMBLO_TEST_HOOK(position2)
TAMBLO_TEST_HOOK(b1)
TAMBLO_TEST_HOOK(b2)
TAMBLO_TEST_HOOK(f1off)
TAMBLO_TEST_HOOK(f1on)
TAMBLO_TEST_HOOK(f2off)
TAMBLO_TEST_HOOK(f2on)
TAMBLO_TEST_HOOK(d1)
TAMBLO_TEST_HOOK(d2)
TAMBLO_TEST_HOOK(d3)
TAMBLO_TEST_HOOK(d4)
#undef TAMBLO_TEST_HOOK

using Bytes = std::vector<unsigned char>;

class BatonFixture : public InputFixture {
 protected:
  void SetUp() override {
    InputFixture::SetUp();
    // Never destroyed, like the input fixture's own port: the last output
    // port object would close the device under the reader thread.
    static MidiOutPort_linux* outputKeeper = new MidiOutPort_linux(1, 1);
    (void)outputKeeper;
    baton = std::make_unique<RadioBaton>(0, 0);
    HookLog::calls().clear();
    HookLog::probe() = nullptr;
    device().clearPackets();
  }

  void TearDown() override {
    HookLog::probe() = nullptr;
    baton.reset();
    InputFixture::TearDown();
  }

  // Every hook notes its call in HookLog.
  void logHooks() {
    baton->trigger1Behavior = trigger1Hook;
    baton->trigger2Behavior = trigger2Hook;
    baton->position1Behavior = position1Hook;
    baton->position2Behavior = position2Hook;
    baton->b1Behavior = b1Hook;
    baton->b2Behavior = b2Hook;
    baton->f1offBehavior = f1offHook;
    baton->f1onBehavior = f1onHook;
    baton->f2offBehavior = f2offHook;
    baton->f2onBehavior = f2onHook;
    baton->d1Behavior = d1Hook;
    baton->d2Behavior = d2Hook;
    baton->d3Behavior = d3Hook;
    baton->d4Behavior = d4Hook;
  }

  void interpret(const Script& script) {
    for (const Report& r : script) {
      baton->interpretCommand(MidiMessage(r.status, r.p1, r.p2, static_cast<int>(r.time)));
    }
  }

  // Injects the reports as the instrument's bytes on input device 0, waits
  // until the reader thread has queued all of them and interprets them.
  void deliver(const Script& script) {
    const int expected = baton->getCount() + static_cast<int>(script.size());
    for (const Report& r : script) {
      const unsigned char bytes[3] = {static_cast<unsigned char>(r.status),
                                      static_cast<unsigned char>(r.p1),
                                      static_cast<unsigned char>(r.p2)};
      ASSERT_TRUE(device().inject(0, bytes, 3));
    }
    waitForInput(expected);
    ASSERT_EQ(baton->getCount(), expected);
    baton->processIncomingMessages();
  }

  void waitForInput(int count) { waitForCount(*baton, count); }

  // The MIDI bytes sent to output port 0 since the last call.
  Bytes sent() {
    Bytes bytes;
    for (const auto& packet : device().packets()) {
      const VirtualSequencer::Decoded decoded = device().decode(packet);
      if (decoded.target != VirtualSequencer::Decoded::MidiPort || decoded.device != 0) continue;
      bytes.insert(bytes.end(), decoded.bytes, decoded.bytes + decoded.count);
    }
    device().clearPackets();
    return bytes;
  }

  std::unique_ptr<RadioBaton> baton;
};

// The 88 calibration messages for the values, as sendCalibration sends them.
inline Script calibrationMessages(const std::vector<int>& values, int first = 0xA1) {
  Script script;
  for (int i = 0; i < static_cast<int>(values.size()); ++i) {
    const unsigned pattern = static_cast<std::uint16_t>(values[i]);
    for (int part = 0; part < 4; ++part) {
      script.push_back({first + part, i, static_cast<int>((pattern >> (12 - 4 * part)) & 0xF)});
    }
  }
  return script;
}

inline Bytes flatten(const Script& script) {
  Bytes bytes;
  for (const Report& r : script) {
    bytes.push_back(static_cast<unsigned char>(r.status));
    bytes.push_back(static_cast<unsigned char>(r.p1));
    bytes.push_back(static_cast<unsigned char>(r.p2));
  }
  return bytes;
}

// A valid calibration: the z table rises and stays within eleven bits.
inline std::vector<int> validCalibration() {
  return {30, -12, 31,  7,   512, 498, 530,  505,  60,   -3,   -40,
          0,  90,  200, 333, 480, 700, 1024, 1500, 1900, 2047, 5};
}

}  // namespace tamblo::test

#endif

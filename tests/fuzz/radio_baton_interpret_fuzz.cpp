// Arbitrary message sequences for the Radio Baton's interpreter, with the
// settings that steer it (error printing, axis directions, a pending
// calibration save, state recording, small histories) taken from the data.
// After every message the readings are taken and checked against the state:
// whatever bytes arrive, nothing is read or written outside the histories
// and tables, and every value stays within 0..127.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "MidiMessage.h"
#include "RadioBaton.h"
#include "VirtualSequencer.h"

namespace {

VirtualSequencer& device() {
  static VirtualSequencer* made = [] {
    VirtualSequencer::Config config;
    config.midiPorts = {"Fuzz Baton"};
    auto* sequencer = new VirtualSequencer(config);
    sequencer->setRecordingLimit(0);
    sequencer->install();
    return sequencer;
  }();
  return *made;
}

const std::string& folder() {
  static const std::string path = [] {
    char name[] = "/tmp/tamblo-baton-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr) __builtin_trap();
    return std::string(name);
  }();
  return path;
}

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void takeReadings(RadioBaton& baton) {
  const unsigned short values[] = {baton.x1p, baton.y1p, baton.z1p, baton.x2p, baton.y2p, baton.z2p,
                                   baton.d1p, baton.d2p, baton.d3p, baton.d4p, baton.x1t, baton.y1t,
                                   baton.x2t, baton.y2t, baton.w1t, baton.w2t};
  for (unsigned short value : values) check(value <= 127);
  int (RadioBaton::*const scaled[])(int, int) = {
      &RadioBaton::x1ps, &RadioBaton::y1ps, &RadioBaton::z1ps, &RadioBaton::x2ps, &RadioBaton::y2ps,
      &RadioBaton::z2ps, &RadioBaton::d1ps, &RadioBaton::d2ps, &RadioBaton::d3ps, &RadioBaton::d4ps,
      &RadioBaton::x1ts, &RadioBaton::y1ts, &RadioBaton::x2ts, &RadioBaton::y2ts};
  int (RadioBaton::*const changes[])(int, int) = {
      &RadioBaton::x1pc, &RadioBaton::y1pc, &RadioBaton::z1pc, &RadioBaton::x2pc, &RadioBaton::y2pc,
      &RadioBaton::z2pc, &RadioBaton::d1pc, &RadioBaton::d2pc, &RadioBaton::d3pc, &RadioBaton::d4pc,
      &RadioBaton::x1tc, &RadioBaton::y1tc, &RadioBaton::x2tc, &RadioBaton::y2tc};
  double (RadioBaton::*const reals[])(double, double) = {
      &RadioBaton::x1psf, &RadioBaton::y1psf, &RadioBaton::z1psf, &RadioBaton::x2psf,
      &RadioBaton::y2psf, &RadioBaton::z2psf, &RadioBaton::d1psf, &RadioBaton::d2psf,
      &RadioBaton::d3psf, &RadioBaton::d4psf, &RadioBaton::x1tsf, &RadioBaton::y1tsf,
      &RadioBaton::x2tsf, &RadioBaton::y2tsf};
  for (int i = 0; i < 14; ++i) {
    const int s = (baton.*scaled[i])(0, 127);
    check(s >= 0 && s <= 127);
    const double f = (baton.*reals[i])(0.0, 1.0);
    check(f >= 0.0 && f <= 1.0);
  }
  if (baton.x1pHistory.getSize() > 1) {
    for (auto change : changes) {
      const int c = (baton.*change)(0, 127);
      check(c >= -127 && c <= 127);
    }
  }
  for (int i = -1; i <= 16; ++i) {
    const int value = baton.getBuf(i);
    check(value >= -1 && value <= 65535);
  }
}

}  // namespace

// The first byte holds the settings; then every four bytes are one message:
// status, two data bytes and the time in seconds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  device();
  // The first input port starts the reader thread, which runs once per
  // process: one baton stays for the whole run.
  static RadioBaton* anchor = new RadioBaton(0, 0);
  (void)anchor;
  if (size == 0) return 0;
  return tamblo::fuzz::guarded([&] {
    RadioBaton baton(0, 0);
    const uint8_t setup = data[0];
    baton.setStateSize(1 + setup % 4);
    baton.setError(setup & 0x04);
    baton.setXaxisDirection(setup & 0x08 ? -1 : 1);
    baton.setYaxisDirection(setup & 0x10 ? -1 : 1);
    baton.setZaxisDirection(setup & 0x20 ? -1 : 1);
    baton.writeCalibPending = setup & 0x40 ? 1 : 0;
    baton.calibFileName = folder() + "/calib.def";
    if (setup & 0x80) baton.recordStateStart((folder() + "/state.txt").c_str());
    for (size_t at = 1; at + 4 <= size; at += 4) {
      baton.interpretCommand(
          MidiMessage(data[at], data[at + 1], data[at + 2], data[at + 3] * 1000));
      takeReadings(baton);
    }
    check(baton.positionReporting == 0 || baton.positionReporting == 1);
  });
}

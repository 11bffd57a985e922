// Arbitrary calibration files for RadioBaton::readCalibrationFile: whatever
// the file holds, the reader stays inside its buffers, and it reports
// success only for a calibration that is valid and was sent.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "RadioBaton.h"
#include "VirtualSequencer.h"

namespace {

VirtualSequencer& device() {
  static VirtualSequencer* made = [] {
    VirtualSequencer::Config config;
    config.midiPorts = {"Fuzz Baton"};
    auto* sequencer = new VirtualSequencer(config);
    sequencer->install();
    return sequencer;
  }();
  return *made;
}

const std::string& fileName() {
  static const std::string path = [] {
    char name[] = "/tmp/tamblo-calib-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr) __builtin_trap();
    return std::string(name) + "/calib.def";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  device();
  static RadioBaton* baton = new RadioBaton(0, 0);
  FILE* file = std::fopen(fileName().c_str(), "wb");
  if (file == nullptr) __builtin_trap();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) __builtin_trap();
  std::fclose(file);
  return tamblo::fuzz::guarded([&] {
    device().clearPackets();
    const int result = baton->readCalibrationFile(fileName().c_str());
    const int sent = device().packetCount();
    if (result == 1 && (baton->checkCalibration() != 1 || sent != 88 * 3)) __builtin_trap();
    if (result == 0 && sent != 0) __builtin_trap();
  });
}

// The TAMBLO_SEQUENCER description is outside input: any text must either be
// refused with a reason or give a configuration of named ports.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "VirtualSequencer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tamblo::fuzz::guarded([&] {
    std::string text(reinterpret_cast<const char*>(data), size);
    VirtualSequencer::Config config;
    std::string error;
    if (!VirtualSequencer::parseConfig(text, config, &error)) {
      if (error.empty()) __builtin_trap();
      return;
    }
    if (config.midiPorts.empty() && config.synths.empty()) __builtin_trap();
    for (const std::string& name : config.midiPorts) {
      if (name.empty()) __builtin_trap();
    }
    for (const auto& synth : config.synths) {
      if (synth.name.empty()) __builtin_trap();
    }
  });
}

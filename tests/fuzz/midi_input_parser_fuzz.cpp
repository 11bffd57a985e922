// Arbitrary packets through the input byte-stream parser, checking what every
// completed message must look like: a channel command with data bytes below
// 0x80, or a system exclusive from 0xF0 to 0xF7 with only data bytes
// between, never longer than the limit. The first byte chooses the number of
// devices (1 to 4), whether the rest is raw packets or MIDI bytes, and the
// system exclusive limit (the default, or 2 to 20 bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "input/MidiInputParser.h"

using tamblo::detail::MidiInputParser;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

class CheckingSink : public MidiInputParser::Sink {
 public:
  CheckingSink(int devices, int limit) : devices(devices), limit(limit) {}
  int now() override { return ++clock; }
  void messages(const MidiInputParser::Received* received, int count) override {
    require(count >= 1 && count <= MidiInputParser::kBatch);
    for (int i = 0; i < count; ++i) {
      const MidiMessage& m = received[i].message;
      require(received[i].device >= 0 && received[i].device < devices);
      require(m.data[0] >= 0x80 && m.data[0] < 0xF0);
      require(m.data[1] < 0x80 && m.data[2] < 0x80 && m.data[3] == 0);
      int kind = m.data[0] & 0xF0;
      if (kind == 0xC0 || kind == 0xD0) require(m.data[2] == 0);
    }
  }
  void sysex(int device, const MidiMessage&, const unsigned char* bytes, int count) override {
    require(device >= 0 && device < devices);
    require(count >= 2 && count <= limit && bytes[0] == 0xF0 && bytes[count - 1] == 0xF7);
    for (int i = 1; i < count - 1; ++i) require(bytes[i] < 0x80);
  }
  void dropped(int device, MidiInputParser::Drop) override {
    require(device >= 0 && device < devices);
  }

 private:
  int devices;
  int limit;
  int clock = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int devices = 1 + (data[0] & 3);
  bool rawPackets = data[0] & 4;
  int limitChoice = (data[0] >> 3) & 7;
  int limit = limitChoice == 0 ? MidiInputParser::kDefaultSysexLimit : limitChoice * 3 - 1;
  CheckingSink sink(devices, limit);
  MidiInputParser parser(devices, sink);
  parser.setSysexLimit(limit);
  ++data;
  --size;
  if (rawPackets) {
    parser.feedPackets(data, size / MidiInputParser::kPacketSize);
    return 0;
  }
  std::vector<unsigned char> packets;
  unsigned char device = 0;
  for (size_t i = 0; i < size; ++i) {
    // 0x01 and the byte after it switch the device; 0x02 stands for a time mark.
    if (data[i] == 0x01 && i + 1 < size) {
      device = static_cast<unsigned char>(data[++i] % devices);
    } else if (data[i] == 0x02) {
      packets.insert(packets.end(), {2, 0, 0, 0});
    } else {
      packets.insert(packets.end(), {5, data[i], device, 0});
    }
  }
  parser.feedPackets(packets.data(), packets.size() / MidiInputParser::kPacketSize);
  return 0;
}

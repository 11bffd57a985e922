// Drives an Array and a ring buffer through arbitrary operation sequences,
// fatal ones included, so the sanitizers see every index path and the state
// each fatal check leaves behind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Array.h"
#include "CircularBuffer.h"
#include "FuzzSupport.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return pos_ < size_; }
  int byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Small signed values, with an occasional extreme one.
  int value() {
    const int b = byte();
    if (b == 0xFF) return INT32_MIN;
    if (b == 0xFE) return INT32_MAX;
    return b - 0x40;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void runArray(Input& in, Array<std::string>& array) {
  switch (in.byte() % 9) {
    case 0:
      array.append(std::to_string(in.value()));
      break;
    case 1:
      array[in.value()] = "x";
      break;
    case 2:
      array.allowGrowth(in.byte() & 1);
      break;
    case 3:
      array.setGrowth(in.value());
      break;
    case 4:
      array.setSize(in.value());
      break;
    case 5:
      array.setAllocSize(in.value());
      break;
    case 6:
      array.grow(in.value());
      break;
    case 7:
      array.shrinkTo(in.value());
      break;
    // Always some limit: running out of memory is not a finding.
    case 8:
      array.setSizeLimit(1 + (in.value() & 0xFFF));
      break;
  }
}

void runRing(Input& in, CircularBuffer<std::string>& ring) {
  switch (in.byte() % 5) {
    case 0:
      ring.insert(std::to_string(in.value()));
      break;
    case 1:
      ring.extract();
      break;
    case 2:
      ring[in.value()] += "y";
      break;
    case 3:
      ring.setSize(std::min(in.value(), 4096));
      break;
    case 4:
      ring.reset();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tamblo::fuzz::guarded([&] {
    Input in(data, size);
    Array<std::string> array;
    array.setSizeLimit(4096);
    CircularBuffer<std::string> ring(4);
    while (in.more()) {
      if (in.byte() & 1) {
        runArray(in, array);
      } else {
        runRing(in, ring);
      }
    }
  });
}

#include "device/SequencerDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "device/SequencerPackets.h"
#include "foundation/DescriptorNumbers.h"

namespace tamblo::detail {

std::string recordName(const std::string& name) {
  size_t length = name.find('\0');
  if (length == std::string::npos) length = name.size();
  if (length > kDeviceNameBytes - 1) length = kDeviceNameBytes - 1;
  return name.substr(0, length);
}

namespace {

// Writes count packets of one block, as writeMidi describes. True when the
// device took every packet.
bool writeBlock(OpenSequencer& device, const unsigned char* block, size_t count) {
  bool all = true;
  size_t done = 0;
  while (done < count) {
    const ssize_t written = device.writePackets(block + done * packets::kShortSize,
                                                (count - done) * packets::kShortSize);
    if (written <= 0) {
      all = false;
      ++done;
    } else {
      done += (static_cast<size_t>(written) + packets::kShortSize - 1) / packets::kShortSize;
    }
  }
  return all;
}

}  // namespace

bool OpenSequencer::writeMidi(int device, const unsigned char* bytes, size_t count) {
  unsigned char block[kMidiPacketsPerWrite * packets::kShortSize];
  bool all = true;
  for (size_t start = 0; start < count; start += kMidiPacketsPerWrite) {
    const size_t inBlock = std::min(count - start, kMidiPacketsPerWrite);
    for (size_t i = 0; i < inBlock; ++i) {
      packets::encodeMidiByte(block + i * packets::kShortSize, bytes[start + i],
                              static_cast<unsigned char>(device));
    }
    all &= writeBlock(*this, block, inBlock);
  }
  return all;
}

bool OpenSequencer::useMidiPort(int, Direction, bool) { return true; }

std::unique_ptr<OpenSequencer> SequencerDevice::open(const char* path) {
  std::unique_ptr<OpenSequencer> opened = openDescriptor(path);
  if (!opened || opened->fd() >= kFirstOwnDescriptor) return opened;
  // Only the number is given up: the device stays open through the copy.
  const int moved = ::fcntl(opened->fd(), F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
  if (moved < 0) {
    int error = errno;
    opened->close();
    errno = error;
    return nullptr;
  }
  ::close(opened->fd());
  opened->descriptor = moved;
  return opened;
}

}  // namespace tamblo::detail

// The kernel's OSS sequencer: the one place where the database's questions
// become the kernel's four device requests and their records.
#include <fcntl.h>
#include <linux/soundcard.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "device/SequencerDevice.h"

namespace tamblo::detail {
namespace {

// The request numbers and record offsets the database depends on.
static_assert(SNDCTL_SEQ_NRMIDIS == 0x8004510B);
static_assert(SNDCTL_SEQ_NRSYNTHS == 0x8004510A);
// A Linux request number carries its record's size: 0x74 is 116 and 0x8C is 140, the sizes
// asserted below. A differing header would thus change the request as well as the layout.
static_assert(SNDCTL_MIDI_INFO == 0xC074510C);
static_assert(SNDCTL_SYNTH_INFO == 0xC08C5102);
static_assert(sizeof(midi_info) == 116 && offsetof(midi_info, device) == 32);
static_assert(sizeof(synth_info) == 140 && offsetof(synth_info, device) == 32);
static_assert(offsetof(synth_info, synth_type) == 36 && offsetof(synth_info, synth_subtype) == 40);
static_assert(sizeof(midi_info::name) == kDeviceNameBytes);
static_assert(sizeof(synth_info::name) == kDeviceNameBytes);

// The length is bounded by the field, so a name that fills all 30 bytes without a terminating zero
// is not read beyond its end.
std::string nameField(const char* field) {
  return std::string(field, strnlen(field, kDeviceNameBytes));
}

class KernelSequencer final : public OpenSequencer {
 public:
  using OpenSequencer::OpenSequencer;

  ssize_t readPackets(void* buffer, size_t count) override { return ::read(fd(), buffer, count); }
  ssize_t writePackets(const void* buffer, size_t count) override {
    return ::write(fd(), buffer, count);
  }

  bool midiPortCount(int& count) override { return ::ioctl(fd(), SNDCTL_SEQ_NRMIDIS, &count) == 0; }
  bool synthCount(int& count) override { return ::ioctl(fd(), SNDCTL_SEQ_NRSYNTHS, &count) == 0; }

  bool midiPort(int index, MidiPortDescription& description) override {
    // The driver fills only part of the record; the rest must not be garbage.
    midi_info info;
    std::memset(&info, 0, sizeof info);
    // The index travels inside the record and tells the driver which port is meant, so it is set
    // after the clearing, which would turn it into 0.
    info.device = index;
    if (::ioctl(fd(), SNDCTL_MIDI_INFO, &info) != 0) return false;
    description.name = nameField(info.name);
    return true;
  }

  bool synth(int index, SynthDescription& description) override {
    synth_info info;
    std::memset(&info, 0, sizeof info);
    info.device = index;
    // description is written only after the request succeeds; on failure the caller's values stay
    // untouched and errno is still the one ioctl set.
    if (::ioctl(fd(), SNDCTL_SYNTH_INFO, &info) != 0) return false;
    description.name = nameField(info.name);
    description.type = info.synth_type;
    description.subtype = info.synth_subtype;
    return true;
  }

  // The base destructor does not close the descriptor, so dropping the object without this call
  // leaves it open.
  int close() override { return ::close(fd()); }
};

class KernelDevice final : public SequencerDevice {
 protected:
  // O_CLOEXEC keeps the descriptor out of programs started by exec. A result of 0 is valid here;
  // SequencerDevice::open moves it afterwards.
  std::unique_ptr<OpenSequencer> openDescriptor(const char* path) override {
    int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<KernelSequencer>(fd);
  }
};

}  // namespace

SequencerDevice& kernelDevice() {
  static KernelDevice device;
  return device;
}

// The number is taken as it is, without the move away from 0 that SequencerDevice::open makes, so
// fd must not be 0.
std::unique_ptr<OpenSequencer> adoptKernelDescriptor(int fd) {
  return std::make_unique<KernelSequencer>(fd);
}

}  // namespace tamblo::detail

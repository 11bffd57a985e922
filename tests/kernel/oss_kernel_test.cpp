// The sequencer layer and the MIDI output port on a real Linux kernel: runs
// inside the machine of tests/vm/run-in-vm, where snd-seq-oss provides
// /dev/sequencer and snd-virmidi the MIDI ports. What the kernel reports is
// read independently from /proc/asound/seq/oss, and what the library sends
// is read back on the rawmidi device behind each port.
//
//   oss_kernel_test [--ports=N] [gtest options]
//     --ports=N  the number of MIDI ports the machine was started with
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DeviceCases.h"
#include "HexText.h"
#include "MidiOutPort_linux.h"
#include "RawMidiPort.h"
#include "Sequencer_linux.h"

using tamblo::test::Bytes;
using tamblo::test::hex;
using tamblo::test::RawMidiPort;

namespace {

int expectedPorts = -1;  // from --ports; -1 = not given

// A MIDI device as the kernel's OSS emulation lists it, and the rawmidi
// device that its output reaches.
struct KernelMidiDevice {
  int number;
  std::string name;     // e.g. "VirMIDI 1-0"
  std::string rawmidi;  // e.g. "/dev/snd/midiC1D0"
};

struct KernelDevices {
  int midiCount = -1;
  int synthCount = -1;
  std::vector<KernelMidiDevice> midi;
};

// /proc/asound/seq/oss says "Number of MIDI devices: N" and, per device,
// "midi I: [NAME] ALSA port C:P". virmidi names its ports "VirMIDI C-D"
// after their card and device, which gives the rawmidi device.
KernelDevices readKernelDevices() {
  KernelDevices found;
  std::ifstream in("/proc/asound/seq/oss");
  const std::regex midiCount(R"(^Number of MIDI devices: (\d+))");
  const std::regex synthCount(R"(^Number of synth devices: (\d+))");
  const std::regex device(R"(^midi (\d+): \[(.*)\] ALSA port)");
  const std::regex virmidi(R"(^VirMIDI (\d+)-(\d+)$)");
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, midiCount)) found.midiCount = std::stoi(m[1]);
    if (std::regex_search(line, m, synthCount)) found.synthCount = std::stoi(m[1]);
    if (std::regex_search(line, m, device)) {
      KernelMidiDevice d{std::stoi(m[1]), m[2], ""};
      std::smatch n;
      if (std::regex_match(d.name, n, virmidi))
        d.rawmidi = "/dev/snd/midiC" + n[1].str() + "D" + n[2].str();
      found.midi.push_back(d);
    }
  }
  return found;
}

const KernelDevices& kernel() {
  static const KernelDevices devices = readKernelDevices();
  return devices;
}

// One reader per kernel MIDI device, open for the whole program so that
// nothing the kernel delivers is lost between tests.
std::vector<std::unique_ptr<RawMidiPort>>& readers() {
  static std::vector<std::unique_ptr<RawMidiPort>> all;
  return all;
}

RawMidiPort& reader(int port) { return *readers().at(static_cast<size_t>(port)); }

// Keeps the shared device open between tests, as a program with a
// long-lived port would: the kernel sends resets when the device closes.
std::unique_ptr<MidiOutPort_linux>& keeper() {
  static std::unique_ptr<MidiOutPort_linux> object;
  return object;
}

// Nothing has arrived on any port but `except`.
void expectSilenceElsewhere(int except) {
  for (int p = 0; p < static_cast<int>(readers().size()); ++p) {
    if (p == except) continue;
    EXPECT_EQ(hex(reader(p).drain()), "") << "on " << reader(p).path();
  }
}

// What `port` received after a send of `sent`, and that nothing more came.
void expectArrival(int port, const Bytes& sent) {
  EXPECT_EQ(hex(reader(port).take(sent.size())), hex(sent)) << "on " << reader(port).path();
  EXPECT_EQ(hex(reader(port).drain()), "") << "more bytes on " << reader(port).path();
  expectSilenceElsewhere(port);
}

void drainAll() {
  for (auto& r : readers()) r->drain();
}

class KernelPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keeper()) << "the kernel's MIDI devices could not be opened";
    ASSERT_EQ(keeper()->getPortStatus(), 1) << "the shared device is not open";
    drainAll();
  }
};

// ------------------------------------------------------------ the database

TEST(KernelDatabase, KernelListsTheConfiguredVirtualPorts) {
  ASSERT_GT(kernel().midiCount, 0) << "no MIDI devices in /proc/asound/seq/oss";
  ASSERT_EQ(static_cast<int>(kernel().midi.size()), kernel().midiCount);
  if (expectedPorts >= 0) {
    EXPECT_EQ(kernel().midiCount, expectedPorts);
  }
  for (size_t i = 0; i < kernel().midi.size(); ++i) {
    const auto& d = kernel().midi[i];
    EXPECT_EQ(d.number, static_cast<int>(i)) << "listed out of order";
    struct stat st {};
    EXPECT_FALSE(d.rawmidi.empty()) << "not a virmidi port: " << d.name;
    EXPECT_EQ(stat(d.rawmidi.c_str(), &st), 0) << d.rawmidi;
  }
}

TEST(KernelDatabase, PortsAreTheKernelsDevicesInItsOrderWithTheirNames) {
  ASSERT_EQ(Sequencer_linux::getNumInputs(), kernel().midiCount);
  ASSERT_EQ(Sequencer_linux::getNumOutputs(), kernel().midiCount + kernel().synthCount);
  ASSERT_EQ(keeper()->getNumPorts(), Sequencer_linux::getNumOutputs());
  const Sequencer_linux sequencer;
  for (const auto& d : kernel().midi) {
    SCOPED_TRACE("OSS MIDI device " + std::to_string(d.number));
    EXPECT_EQ(std::string(Sequencer_linux::getInputName(d.number)), d.name + " (MIDI In)");
    EXPECT_EQ(std::string(Sequencer_linux::getOutputName(d.number)), d.name + " (MIDI Out)");
    EXPECT_EQ(sequencer.getInputType(d.number), 1);
    EXPECT_EQ(sequencer.getOutputType(d.number), 1);
    EXPECT_EQ(sequencer.getInDeviceValue(d.number), d.number);
    EXPECT_EQ(sequencer.getOutDeviceValue(d.number), d.number);
    EXPECT_EQ(std::string(keeper()->getName(d.number)), d.name + " (MIDI Out)");
  }
}

TEST(KernelDatabase, DisplayListsEveryPortWithItsNumber) {
  std::string inputs, outputs;
  for (const auto& d : kernel().midi) {
    inputs += "  " + std::to_string(d.number) + ": " + d.name + " (MIDI In)\n";
    outputs += "  " + std::to_string(d.number) + ": " + d.name + " (MIDI Out)\n";
  }
  std::ostringstream in, out;
  Sequencer_linux::displayInputs(in, "  ");
  Sequencer_linux::displayOutputs(out, "  ");
  EXPECT_EQ(in.str(), inputs);
  EXPECT_EQ(out.str(), outputs);
}

// A child run with standard input, output and error closed opens the
// kernel's device at descriptor 3 or above, and sends through it.
TEST(KernelDatabase, WithTheStandardStreamsClosedTheDeviceStaysOffThem) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    Sequencer_linux::close();  // the parent's, inherited
    for (int fd = 0; fd < 3; ++fd) ::close(fd);
    int answer[3] = {Sequencer_linux::open(), Sequencer_linux::getFd(), 0};
    {
      MidiOutPort_linux out(0, 1);
      answer[2] = out.rawsend(0xFE);
    }
    ssize_t ignored = ::write(report[1], answer, sizeof answer);
    (void)ignored;
    ::_exit(0);
  }
  ::close(report[1]);
  int answer[3] = {-1, -1, -1};
  EXPECT_EQ(::read(report[0], answer, sizeof answer), static_cast<ssize_t>(sizeof answer));
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(answer[0], 1) << "opened";
  EXPECT_GE(answer[1], 3) << "descriptor";
  EXPECT_EQ(answer[2], 1) << "sent";
  drainAll();
}

// ------------------------------------------------------------ output

TEST_F(KernelPorts, EveryPortReachesItsOwnDeviceOnly) {
  for (int p = 0; p < keeper()->getNumPorts(); ++p) {
    SCOPED_TRACE("port " + std::to_string(p) + ", " + reader(p).path());
    MidiOutPort_linux out(p, 1);
    const Bytes note{static_cast<uint8_t>(0x90 | p), static_cast<uint8_t>(60 + p), 100};
    EXPECT_EQ(out.rawsend(note[0], note[1], note[2]), 1);
    expectArrival(p, note);
  }
}

TEST_F(KernelPorts, EverySendFormArrivesUnchanged) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"one byte", {0xF8}},
      {"two bytes", {0xC3, 5}},
      {"three bytes", {0xB2, 7, 100}},
      {"array", {0xB0, 7, 99, 0xE0, 0, 64, 0x90, 61, 1, 0x80, 61, 0}},
  };
  const int last = keeper()->getNumPorts() - 1;
  for (int p : {0, last}) {
    MidiOutPort_linux out(p, 1);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " to port " + std::to_string(p));
      Bytes copy = c.bytes;
      int result = 0;
      switch (c.bytes.size()) {
        case 1:
          result = out.rawsend(c.bytes[0]);
          break;
        case 2:
          result = out.rawsend(c.bytes[0], c.bytes[1]);
          break;
        case 3:
          result = out.rawsend(c.bytes[0], c.bytes[1], c.bytes[2]);
          break;
        default:
          result = out.rawsend(copy.data(), static_cast<int>(copy.size()));
      }
      EXPECT_EQ(result, 1);
      expectArrival(p, c.bytes);
    }
  }
}

Bytes sysexOf(size_t length) {
  Bytes message(length);
  for (size_t i = 0; i < length; ++i) message[i] = static_cast<uint8_t>(i & 0x7F);
  message.front() = 0xF0;
  message.back() = 0xF7;
  return message;
}

TEST_F(KernelPorts, SysexArrivesWhole) {
  const int port = std::min(1, keeper()->getNumPorts() - 1);
  MidiOutPort_linux out(port, 1);
  // a short one, and one far longer than the kernel's 256-byte sysex chunks
  for (size_t length : {9u, 600u}) {
    SCOPED_TRACE(std::to_string(length) + " bytes");
    Bytes message = sysexOf(length);
    EXPECT_EQ(out.sysex(message.data(), static_cast<int>(message.size())), 1);
    expectArrival(port, message);
  }
}

// The kernel resets every device the descriptor wrote to when it closes:
// active sensing, then all notes off on each channel.
Bytes kernelCloseReset() {
  Bytes reset{0xFE};
  for (int channel = 0; channel < 16; ++channel) {
    reset.push_back(static_cast<uint8_t>(0xB0 | channel));
    reset.push_back(0x7B);
    reset.push_back(0);
  }
  return reset;
}

TEST_F(KernelPorts, CloseAllReallyClosesTheDeviceAndOpenReopensIt) {
  MidiOutPort_linux out(0, 1);
  EXPECT_EQ(out.rawsend(0x91, 62, 90), 1);
  expectArrival(0, {0x91, 62, 90});

  out.closeAll();
  EXPECT_EQ(out.getPortStatus(), 0);
  EXPECT_EQ(keeper()->getPortStatus(), 0);
  // only a real close of the kernel's descriptor makes the kernel send this
  EXPECT_EQ(hex(reader(0).take(kernelCloseReset().size())), hex(kernelCloseReset()));
  drainAll();

  EXPECT_EQ(out.rawsend(0x92, 63, 80), 0);
  EXPECT_EQ(hex(reader(0).drain()), "");
  drainAll();

  EXPECT_EQ(out.open(), 1);
  EXPECT_EQ(keeper()->getPortStatus(), 1);
  EXPECT_EQ(out.rawsend(0x93, 64, 70), 1);
  expectArrival(0, {0x93, 64, 70});
}

// ------------------------------------------------------------ the shared cases

namespace cases = tamblo::test::device_cases;

TEST_F(KernelPorts, TheSharedOutputCasesArriveAsTheirPacketsCarryThem) {
  MidiOutPort_linux out(0, 1);
  for (const cases::OutputCase& c : cases::outputCases()) {
    SCOPED_TRACE(c.what);
    Bytes carried;
    for (const Bytes& packet : c.packets) {
      ASSERT_EQ(packet.size(), 4u);
      ASSERT_EQ(packet[0], 5);
      ASSERT_EQ(packet[2], 0) << "to MIDI device 0";
      carried.push_back(packet[1]);
    }
    Bytes copy = c.sent;
    EXPECT_EQ(out.rawsend(copy.data(), static_cast<int>(copy.size())), 1);
    expectArrival(0, carried);
  }
}

TEST_F(KernelPorts, TheSharedSynthesizerPacketsAreTakenWholeAndDropped) {
  for (const cases::PacketWriteCase& c : cases::packetWriteCases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(::write(Sequencer_linux::getFd(), c.written.data(), c.written.size()), c.accepted);
  }
  expectSilenceElsewhere(-1);
}

TEST_F(KernelPorts, TheSharedInputCasesComeWithTheirTimeMarks) {
  const std::string& device = kernel().midi.at(0).rawmidi;
  cases::checkInputCases([&](const Bytes& event) { tamblo::test::writeRawMidi(device, event); });
}

// ------------------------------------------------------------ input

// Processor time the calling thread has used so far.
std::chrono::microseconds threadCpuTime() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The kernel answers a read of an empty queue with EAGAIN at once; the
// library's read must wait for the bytes all the same, and wait idly.
TEST_F(KernelPorts, ReadWaitsIdlyForBytesTheKernelDelivers) {
  const int port = std::min(1, Sequencer_linux::getNumInputs() - 1);
  const Bytes note{0x94, 65, 60};
  std::thread player([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tamblo::test::writeRawMidi(kernel().midi.at(static_cast<size_t>(port)).rawmidi, note);
  });
  unsigned char bytes[3] = {};
  unsigned char devices[3] = {};
  const auto cpuBefore = threadCpuTime();
  const int got = Sequencer_linux::read(bytes, devices, 3);
  const auto cpuUsed = threadCpuTime() - cpuBefore;
  player.join();
  EXPECT_EQ(got, 3);
  EXPECT_EQ(hex(Bytes(bytes, bytes + 3)), hex(note));
  EXPECT_EQ(hex(Bytes(devices, devices + 3)), hex(Bytes(3, static_cast<uint8_t>(port))));
  // spinning on EAGAIN would burn the whole wait of at least 300 ms
  EXPECT_LT(cpuUsed.count(), 150000) << "microseconds of processor time while waiting";
}

TEST_F(KernelPorts, ReadReturnsWhenTheDeviceIsClosedWhileItWaits) {
  unsigned char bytes[3] = {};
  unsigned char devices[3] = {};
  int got = -1;
  std::thread waiter([&] { got = Sequencer_linux::read(bytes, devices, 3); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  keeper()->closeAll();
  waiter.join();  // a read that never returns ends in the harness's time-out
  EXPECT_EQ(got, 0);
  EXPECT_EQ(keeper()->open(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--ports=", 8) == 0) expectedPorts = std::atoi(argv[i] + 8);
  }
  for (const auto& d : kernel().midi) {
    if (!d.rawmidi.empty()) readers().push_back(std::make_unique<RawMidiPort>(d.rawmidi));
  }
  keeper() = std::make_unique<MidiOutPort_linux>(-1, 1);
  const int status = RUN_ALL_TESTS();
  keeper().reset();
  readers().clear();
  return status;
}

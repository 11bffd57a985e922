// The input path against a bare poll + read loop on the same kind of
// descriptor (a Unix stream socket pair, as the virtual sequencer hands out),
// in the same run:
// - throughput: messages per second from injection until the application
//   has extracted them (the bare loop: until it has read them);
// - latency: from injecting one note until getCount sees it (the bare loop:
//   until its reading thread has read it), as percentiles in microseconds.
// The input path's injection goes through VirtualSequencer::inject; the bare
// loop's writer builds the same packets (a time mark, then one packet per
// byte) and sends them itself, and its reader reads as much at a time as the
// input reader does. The bare loop only counts the MIDI-byte packets; the
// input path also parses them, stamps and queues each message, and the
// application extracts them one by one: that is the work compared.
//
// And the reader's own work on what one read brings (parsing, delivery into
// the device's queue, publication), without the device, the other threads or
// the system calls, beside the bare loop's count over the same packets.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include "Array.h"
#include "MidiInPort_linux.h"
#include "SigTimer.h"
#include "VirtualSequencer.h"
#include "input/MidiInputParser.h"
#include "ports/InputDelivery.h"
#include "ports/InputDevices.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMessagesPerRun = 100000;
constexpr int kMessagesPerEvent = 100;
constexpr int kMostInFlight = 30000;
constexpr int kLatencySamples = 20000;
// What the input reader reads at most at a time.
constexpr size_t kReadBytes = 16384;

VirtualSequencer& device() {
  static VirtualSequencer* made = [] {
    VirtualSequencer::Config config;
    config.midiPorts = {"Bench In"};
    auto* sequencer = new VirtualSequencer(config);
    sequencer->install();
    return sequencer;
  }();
  return *made;
}

// One input object for the whole program: the reader thread starts once.
MidiInPort_linux& inputPort() {
  static MidiInPort_linux* port = [] {
    device();
    auto* in = new MidiInPort_linux(0, 1);
    in->setBufferSize(1 << 16);
    return in;
  }();
  return *port;
}

std::vector<unsigned char> noteBytes(int messages) {
  std::vector<unsigned char> bytes;
  for (int i = 0; i < messages; ++i) {
    bytes.insert(bytes.end(), {static_cast<unsigned char>(0x90 | (i % 16)),
                               static_cast<unsigned char>(i % 128), 100});
  }
  return bytes;
}

std::vector<unsigned char> packetsOf(const std::vector<unsigned char>& bytes) {
  std::vector<unsigned char> packets = {2, 0, 0, 0};
  for (unsigned char b : bytes) packets.insert(packets.end(), {5, b, 0, 0});
  return packets;
}

void percentiles(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["p99.9_us"] = at(0.999);
}

// ---- the input path ----

void BM_InputPathThroughput(benchmark::State& state) {
  MidiInPort_linux& in = inputPort();
  const std::vector<unsigned char> event = noteBytes(kMessagesPerEvent);
  for (auto _ : state) {
    std::atomic<int> taken{0};
    std::thread injector([&] {
      for (int sent = 0; sent < kMessagesPerRun; sent += kMessagesPerEvent) {
        while (sent - taken.load(std::memory_order_acquire) > kMostInFlight)
          std::this_thread::yield();
        while (!device().inject(0, event.data(), static_cast<int>(event.size()))) {
          std::this_thread::yield();
        }
      }
    });
    int got = 0;
    while (got < kMessagesPerRun) {
      // As a program's loop does: take everything that is there, then wait.
      int waiting = in.getCount();
      if (waiting == 0) {
        std::this_thread::yield();
        continue;
      }
      for (int i = 0; i < waiting; ++i) benchmark::DoNotOptimize(in.extract());
      got += waiting;
      taken.store(got, std::memory_order_release);
    }
    injector.join();
  }
  state.SetItemsProcessed(state.iterations() * kMessagesPerRun);
}

void BM_InputPathLatency(benchmark::State& state) {
  MidiInPort_linux& in = inputPort();
  const unsigned char note[] = {0x90, 60, 100};
  std::vector<double> micros;
  micros.reserve(kLatencySamples);
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    device().inject(0, note, 3);
    while (in.getCount() == 0) {
    }
    Clock::time_point seen = Clock::now();
    benchmark::DoNotOptimize(in.extract());
    micros.push_back(std::chrono::duration<double, std::micro>(seen - start).count());
  }
  percentiles(state, micros);
}

// ---- the bare loop ----

struct SocketPair {
  SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends); }
  ~SocketPair() {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  int reader() const { return ends[0]; }
  int writer() const { return ends[1]; }
  int ends[2] = {-1, -1};
};

void sendAll(int fd, const std::vector<unsigned char>& packets) {
  size_t done = 0;
  while (done < packets.size()) {
    ssize_t n = ::send(fd, packets.data() + done, packets.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Waits with poll, reads whole packets, and counts the MIDI-byte packets;
// returns the number read when it has at least want.
long readPackets(int fd, long want, std::atomic<long>* progress = nullptr) {
  unsigned char packets[kReadBytes];
  size_t carry = 0;
  long bytes = 0;
  while (bytes < want) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, -1) <= 0) continue;
    ssize_t got = ::read(fd, packets + carry, sizeof packets - carry);
    if (got <= 0) continue;
    size_t have = carry + static_cast<size_t>(got);
    size_t whole = have - have % 4;
    for (size_t i = 0; i < whole; i += 4) bytes += packets[i] == 5;
    carry = have - whole;
    for (size_t i = 0; i < carry; ++i) packets[i] = packets[whole + i];
    if (progress) progress->store(bytes, std::memory_order_release);
  }
  return bytes;
}

void BM_BareLoopThroughput(benchmark::State& state) {
  SocketPair pair;
  const std::vector<unsigned char> bytes = noteBytes(kMessagesPerEvent);
  for (auto _ : state) {
    std::thread writer([&] {
      for (int sent = 0; sent < kMessagesPerRun; sent += kMessagesPerEvent) {
        sendAll(pair.writer(), packetsOf(bytes));
      }
    });
    benchmark::DoNotOptimize(readPackets(pair.reader(), 3L * kMessagesPerRun) / 3);
    writer.join();
  }
  state.SetItemsProcessed(state.iterations() * kMessagesPerRun);
}

void BM_BareLoopLatency(benchmark::State& state) {
  SocketPair pair;
  std::atomic<long> read{0};
  long total = 3L * static_cast<long>(state.max_iterations);
  std::thread reader([&] { readPackets(pair.reader(), total, &read); });
  const std::vector<unsigned char> note = {0x90, 60, 100};
  std::vector<double> micros;
  micros.reserve(kLatencySamples);
  long expected = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    sendAll(pair.writer(), packetsOf(note));
    expected += 3;
    while (read.load(std::memory_order_acquire) < expected) {
    }
    Clock::time_point seen = Clock::now();
    micros.push_back(std::chrono::duration<double, std::micro>(seen - start).count());
  }
  reader.join();
  percentiles(state, micros);
}

// ---- the reader's work on one read ----

// One read's worth of packets, as a flood brings them: note messages across
// the channels, without running status.
std::vector<unsigned char> oneRead() {
  std::vector<unsigned char> packets = packetsOf(noteBytes(kReadBytes / 12 + 1));
  packets.resize(kReadBytes);
  return packets;
}

constexpr long kMessagesPerRead = kReadBytes / 12;

void BM_ReaderWork(benchmark::State& state) {
  tamblo::detail::MidiInputQueue** queues = nullptr;
  int* nextSlot = nullptr;
  Array<unsigned char>** slots = nullptr;
  tamblo::detail::InputDevices devices(queues, nextSlot, slots);
  devices.make(1);
  devices.setBufferSize(0, 1 << 16);
  int* pauseSwitches = new int[1]();
  int* traceSwitches = new int[1]();
  SigTimer clock;
  tamblo::detail::InputDelivery delivery(devices, 1, pauseSwitches, traceSwitches, std::cout,
                                         clock);
  tamblo::detail::MidiInputParser parser(1, delivery);
  const std::vector<unsigned char> packets = oneRead();
  for (auto _ : state) {
    parser.feedPackets(packets.data(),
                       packets.size() / tamblo::detail::MidiInputParser::kPacketSize, 0);
    delivery.release();
  }
  state.SetItemsProcessed(state.iterations() * kMessagesPerRead);
  devices.free();
  delete[] pauseSwitches;
  delete[] traceSwitches;
}

void BM_BarePacketCount(benchmark::State& state) {
  const std::vector<unsigned char> packets = oneRead();
  for (auto _ : state) {
    long bytes = 0;
    for (size_t i = 0; i < packets.size(); i += 4) bytes += packets[i] == 5;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kMessagesPerRead);
}

}  // namespace

BENCHMARK(BM_InputPathThroughput)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_BareLoopThroughput)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_InputPathLatency)->Iterations(kLatencySamples)->UseRealTime();
BENCHMARK(BM_BareLoopLatency)->Iterations(kLatencySamples)->UseRealTime();
BENCHMARK(BM_ReaderWork);
BENCHMARK(BM_BarePacketCount);

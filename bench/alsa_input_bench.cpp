#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "alsa/InputPacketQueue.h"

using tamblo::detail::InputPacketQueue;

// The ALSA device's thread per received note: packets into the queue, the
// queue into the library's socket, the library's read out of it.
static void BM_NoteThroughQueueAndSocket(benchmark::State& state) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  InputPacketQueue queue(1 << 16);
  const unsigned char note[] = {0x90, 60, 100};
  unsigned char buffer[64];
  auto now = InputPacketQueue::Clock::now();
  for (auto _ : state) {
    now += std::chrono::milliseconds(10);  // a new tick: a time mark each time
    queue.push(0, note, sizeof note, now);
    queue.sendTo(ends[1]);
    benchmark::DoNotOptimize(::recv(ends[0], buffer, sizeof buffer, MSG_DONTWAIT));
  }
  ::close(ends[0]);
  ::close(ends[1]);
}
BENCHMARK(BM_NoteThroughQueueAndSocket);

// The two system calls alone, for comparison: one send, one receive.
static void BM_BareSendReceive(benchmark::State& state) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  unsigned char packets[16] = {2, 0, 0, 0, 5, 0x90, 0, 0, 5, 60, 0, 0, 5, 100, 0, 0};
  unsigned char buffer[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(::send(ends[1], packets, sizeof packets, MSG_DONTWAIT));
    benchmark::DoNotOptimize(::recv(ends[0], buffer, sizeof buffer, MSG_DONTWAIT));
  }
  ::close(ends[0]);
  ::close(ends[1]);
}
BENCHMARK(BM_BareSendReceive);

// A long system exclusive message: 256-byte events, as the kernel delivers
// them, queued without a reader.
static void BM_SysexChunkIntoQueue(benchmark::State& state) {
  InputPacketQueue queue(1 << 22);
  std::vector<unsigned char> chunk(256, 0x55);
  auto now = InputPacketQueue::Clock::now();
  for (auto _ : state) {
    if (!queue.push(0, chunk.data(), chunk.size(), now)) {
      state.PauseTiming();
      queue = InputPacketQueue(1 << 22);
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 256);
}
BENCHMARK(BM_SysexChunkIntoQueue);

#include "SigTimer.h"

#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

#include "Diagnostic.h"
#include "foundation/SigTimerHook.h"
#include "foundation/Wrapping.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

std::int64_t SigTimer::globalOffset = 0;
std::int64_t SigTimer::cpuSpeed = 0;

using tamblo::detail::wrappingDifference;
using tamblo::detail::wrappingSum;

namespace {

// The class-wide members are plain public integers, yet the reader thread
// reads them while another thread may construct the first timer or change the
// speed; every access of ours is therefore atomic.
std::int64_t loadShared(const std::int64_t& word) {
  return __atomic_load_n(&word, __ATOMIC_ACQUIRE);
}
void storeShared(std::int64_t& word, std::int64_t value) {
  __atomic_store_n(&word, value, __ATOMIC_RELEASE);
}

// Constant-initialised, so timers built during static initialisation of any
// translation unit may take it.
std::mutex classSetup;

std::atomic<bool> fakeClockQ{false};
std::atomic<std::int64_t> fakeCycles{0};

constexpr std::int64_t kFallbackCpuSpeed = 100'000'000;
constexpr std::int64_t kMeasuringPauseNs = 250'000'000;
constexpr std::int64_t kLongestWindowNs = 2'000'000;
// The window is long enough when the two pairs' uncertainties add up to at
// most a twenty-thousandth of it: half the ten-thousandth the rate must keep.
constexpr std::int64_t kWindowPerUncertainty = 20'000;

// The clock the counter is measured against: the monotonic clock as the
// hardware keeps it, without the adjustments of time synchronisation, which
// would change the rate found by up to half a thousandth.
std::int64_t rawNanoseconds() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

inline std::int64_t hardwareCycles() {
#if defined(__x86_64__) || defined(__i386__)
  return static_cast<std::int64_t>(__rdtsc());
#else
  // Without a readable cycle counter the monotonic clock in nanoseconds has
  // the same form: a 64-bit count from an arbitrary origin at a steady rate.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
#endif
}

// Conversions of out-of-range reals to integers are undefined; absurd
// arguments (a huge count, an infinite tempo) saturate instead.
template <class Int>
Int truncateSaturated(long double value) {
  constexpr long double low = static_cast<long double>(std::numeric_limits<Int>::min());
  constexpr long double high = -low;  // one past the largest value, exactly representable
  if (value != value) return 0;
  if (value <= low) return std::numeric_limits<Int>::min();
  if (value >= high) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

// A counter reading paired with the clock: the counter is read between two
// clock readings and paired with their middle, which lies within uncertainty
// nanoseconds of the counter's moment. The tightest of several tries is kept,
// so a preemption in the middle of one try cannot skew the pair.
struct ClockPair {
  std::int64_t cycles;
  std::int64_t nanoseconds;
  std::int64_t uncertainty;
};

ClockPair readClockPair() {
  ClockPair best{0, 0, std::numeric_limits<std::int64_t>::max()};
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::int64_t before = rawNanoseconds();
    const std::int64_t cycles = SigTimer::clockCycles();
    const std::int64_t spread = rawNanoseconds() - before;
    if (spread / 2 < best.uncertainty) best = {cycles, before + spread / 2, spread / 2 + 1};
  }
  return best;
}

// The rate over the time that really passed between two pairs.
std::int64_t cycleRateBetween(const ClockPair& first, const ClockPair& last) {
  const long double cycles = static_cast<long double>(last.cycles - first.cycles);
  const long double seconds = static_cast<long double>(last.nanoseconds - first.nanoseconds) / 1e9L;
  if (!(seconds > 0)) return 0;
  return truncateSaturated<std::int64_t>(cycles / seconds);
}

// Sleeps until a quarter of a second has passed since first. The sleep may
// end early (a signal) or late (a loaded machine); it goes on until the whole
// pause has passed.
void pauseFrom(const ClockPair& first) {
  for (;;) {
    const std::int64_t remaining = kMeasuringPauseNs - (rawNanoseconds() - first.nanoseconds);
    if (remaining <= 0) break;
    usleep(static_cast<useconds_t>(remaining / 1000 + 1));
  }
}

std::int64_t measuredCycleRate() {
  const ClockPair first = readClockPair();
  pauseFrom(first);
  return cycleRateBetween(first, readClockPair());
}

// The rate found while the library loads: the counter against the clock,
// spinning, over a window as short as its accuracy allows. The error of the
// rate is at most the two pairs' uncertainties over the window, so the window
// ends once they add up to a twenty-thousandth of it or less, which is a
// quarter to half a millisecond with the clock read in some 20 ns without a
// system call; it is never longer than two milliseconds (a slow clock).
std::int64_t quickCycleRate() {
  const ClockPair first = readClockPair();
  // The first pair's uncertainty, assumed of the last one too, gives the
  // shortest window that can be long enough.
  const std::int64_t shortest = first.uncertainty < kLongestWindowNs / (2 * kWindowPerUncertainty)
                                    ? 2 * first.uncertainty * kWindowPerUncertainty
                                    : kLongestWindowNs;
  ClockPair last = first;
  // A clock that stands still (none to read) gives up after some seconds.
  for (long spins = 0; spins < 100'000'000; ++spins) {
    const std::int64_t elapsed = rawNanoseconds() - first.nanoseconds;
    if (elapsed < shortest) continue;
    last = readClockPair();
    const std::int64_t window = last.nanoseconds - first.nanoseconds;
    if (window >= kLongestWindowNs ||
        (first.uncertainty + last.uncertainty) <= window / kWindowPerUncertainty)
      break;
  }
  return cycleRateBetween(first, last);
}

struct SpeedBand {
  std::int64_t measuredAtMost;
  std::int64_t nominal;
};

constexpr std::array<SpeedBand, 12> kSpeedBands{{
    {77'999'999, 75'000'000},
    {94'999'999, 90'000'000},
    {109'999'999, 100'000'000},
    {139'999'999, 133'000'000},
    {154'999'999, 150'000'000},
    {179'999'999, 166'000'000},
    {214'999'999, 200'000'000},
    {249'999'999, 233'000'000},
    {279'999'999, 266'000'000},
    {324'999'999, 300'000'000},
    {374'999'999, 350'000'000},
    {424'999'999, 400'000'000},
}};

void storeCpuSpeed(std::int64_t speed) {
  if (speed <= 0) {
    tamblo::Diagnostic::fatalParts(tamblo::Diagnostic::Err,
                                   "Error: Cannot set the cpu speed to be negative: ", speed);
  }
  storeShared(SigTimer::cpuSpeed, speed);
}

// Every reading uses the rate, which the first default timer has set (or
// the application, with SigTimer(speed) or setCpuSpeed): one acquire load.
inline std::int64_t knownCpuSpeed() { return loadShared(SigTimer::cpuSpeed); }

// Sets the zero point if unset and, when asked, measures the rate if it is
// unknown. The library's static timers are the first, so both happen while
// it loads, before the application's code runs, and a forked child inherits
// both.
void prepareClass(bool measureSpeed) {
  const auto ready = [measureSpeed] {
    return loadShared(SigTimer::globalOffset) != 0 &&
           (!measureSpeed || loadShared(SigTimer::cpuSpeed) > 0);
  };
  if (ready()) return;
  std::lock_guard<std::mutex> lock(classSetup);
  if (loadShared(SigTimer::globalOffset) == 0)
    storeShared(SigTimer::globalOffset, SigTimer::clockCycles());
  if (measureSpeed && loadShared(SigTimer::cpuSpeed) <= 0) {
    std::int64_t measured = tamblo::detail::quantizeCpuSpeed(quickCycleRate());
    if (measured <= 0) measured = kFallbackCpuSpeed;
    storeShared(SigTimer::cpuSpeed, measured);
  }
}

// What SigTimer::clockCycles returns, inlined into the timer's own reads.
inline std::int64_t counterNow() {
  if (__builtin_expect(fakeClockQ.load(std::memory_order_acquire), false)) {
    return fakeCycles.load(std::memory_order_relaxed);
  }
  return hardwareCycles();
}

inline std::int64_t elapsedCycles(std::int64_t offset) {
  return wrappingDifference(counterNow(), offset);
}

long double cyclesPerTick(int ticksPerSecond) {
  return static_cast<long double>(knownCpuSpeed()) / ticksPerSecond;
}

// The timer's readings are defined by long double arithmetic: the cycles of
// one tick are speed / ticksPerSecond rounded to 64 bits of mantissa, and the
// ticks are the elapsed cycles divided by that, rounded again, truncated
// toward zero and saturated. The readings below give exactly those results
// for every input, mostly from one double estimate whose error is below 2^-50
// of its size: when truncation gives the same whole number at both ends of a
// window around the estimate wider than that error, the exact value (which
// lies inside the window) truncates to it as well. Only values at a whole
// number or very close to one, and absurd ones, go the long way.
[[gnu::noinline]] std::int64_t exactTicks(std::int64_t elapsed, int ticksPerSecond) {
  return truncateSaturated<std::int64_t>(elapsed / cyclesPerTick(ticksPerSecond));
}

inline bool truncatesAlike(double estimate, std::int64_t& whole) {
  // Below 2^32 a fixed window of 2^-16 each way is over a hundred times the
  // error; above, up to 2^46, the window grows with the estimate.
  double margin = 0x1p-16;
  const double size = std::fabs(estimate);
  if (__builtin_expect(!(size < 0x1p32), false)) {
    if (!(size < 0x1p46)) return false;  // NaN too
    margin = size * 0x1p-48;
  }
  const auto low = static_cast<std::int64_t>(estimate - margin);
  whole = static_cast<std::int64_t>(estimate + margin);
  return low == whole;
}

// Ticks from elapsed cycles, with perCycle = ticksPerSecond / speed.
inline std::int64_t ticksIn(std::int64_t elapsed, double perCycle, int ticksPerSecond) {
  std::int64_t whole;
  if (__builtin_expect(truncatesAlike(static_cast<double>(elapsed) * perCycle, whole), true))
    return whole;
  return exactTicks(elapsed, ticksPerSecond);
}

// Divided before the counter is read, so that the division runs while the
// counter is being read instead of after it.
inline double ticksPerCycle(int ticksPerSecond) {
  double perCycle = static_cast<double>(ticksPerSecond) / static_cast<double>(knownCpuSpeed());
#if defined(__x86_64__)
  asm volatile("" : "+x"(perCycle));
#endif
  return perCycle;
}

inline int wrappedToInt(std::int64_t ticks) {
  return static_cast<int>(static_cast<std::uint32_t>(ticks));
}

// Whole periods in ticks, as truncateSaturated<int>(ticks / (long double)
// period). A quotient by a whole period of at most 2^31 that is not whole
// lies at least 1/period from the next whole number, far more than a double
// division's error, so there the double quotient truncates exactly.
[[gnu::noinline]] int exactPeriods(int ticks, double period) {
  return truncateSaturated<int>(ticks / static_cast<long double>(period));
}

inline int periodsIn(int ticks, double period) {
  const double estimate = ticks / period;
  if (__builtin_expect(std::fabs(estimate) < 0x1p31 - 1.0, true)) {
    const bool wholePeriod = period >= 1.0 && period < 0x1p31 &&
                             period == static_cast<double>(static_cast<std::int32_t>(period));
    if (wholePeriod) return static_cast<int>(estimate);
    std::int64_t whole;
    if (truncatesAlike(estimate, whole)) return static_cast<int>(whole);
  }
  return exactPeriods(ticks, period);
}

// The cycles of one period, as truncateSaturated<std::int64_t>(cyclesPerTick
// * period) in long double. Round rates give whole results, which the
// estimate cannot tell from nearly whole ones: a rate divisible by the tick
// rate and a whole period make an exact integer product.
[[gnu::noinline]] std::int64_t exactPeriodCycles(int ticksPerSecond, double period) {
  const std::int64_t speed = knownCpuSpeed();
  if (speed > 0 && speed % ticksPerSecond == 0 && period >= 1.0 && period < 0x1p62 &&
      period == static_cast<double>(static_cast<std::int64_t>(period))) {
    std::int64_t cycles;
    if (!__builtin_mul_overflow(speed / ticksPerSecond, static_cast<std::int64_t>(period),
                                &cycles)) {
      return cycles;
    }
  }
  return truncateSaturated<std::int64_t>(cyclesPerTick(ticksPerSecond) * period);
}

inline std::int64_t periodCycles(int ticksPerSecond, double period) {
  const double estimate =
      static_cast<double>(knownCpuSpeed()) / static_cast<double>(ticksPerSecond) * period;
  std::int64_t whole;
  if (__builtin_expect(truncatesAlike(estimate, whole), true)) return whole;
  return exactPeriodCycles(ticksPerSecond, period);
}

}  // namespace

namespace tamblo::detail {

void setFakeClockCycles(std::int64_t cycles) {
  fakeCycles.store(cycles, std::memory_order_relaxed);
  fakeClockQ.store(true, std::memory_order_release);
}

void clearFakeClockCycles() { fakeClockQ.store(false, std::memory_order_release); }

std::int64_t quantizeCpuSpeed(std::int64_t measured) {
  for (const SpeedBand& band : kSpeedBands) {
    if (measured <= band.measuredAtMost) return band.nominal;
  }
  return measured;
}

}  // namespace tamblo::detail

std::int64_t SigTimer::clockCycles() { return counterNow(); }

std::int64_t SigTimer::measureCpuSpeed(int quantize) {
  const std::int64_t measured = measuredCycleRate();
  return quantize != 0 ? tamblo::detail::quantizeCpuSpeed(measured) : measured;
}

void SigTimer::setCpuSpeed(std::int64_t speed) { storeCpuSpeed(speed); }

std::int64_t SigTimer::getCpuSpeed() { return knownCpuSpeed(); }

SigTimer::SigTimer() : ticksPerSecond(1000), period(1000.0) {
  prepareClass(true);
  offset = loadShared(globalOffset);
}

SigTimer::SigTimer(std::int64_t speed) : ticksPerSecond(1000), period(1000.0) {
  prepareClass(false);
  storeCpuSpeed(speed);
  offset = loadShared(globalOffset);
}

int SigTimer::getTime() const {
  const double perCycle = ticksPerCycle(ticksPerSecond);
  return wrappedToInt(ticksIn(elapsedCycles(offset), perCycle, ticksPerSecond));
}

int SigTimer::getTimeInTicks() const { return getTime(); }

double SigTimer::getTimeInSeconds() const {
  return static_cast<double>(elapsedCycles(offset) / static_cast<long double>(knownCpuSpeed()));
}

double SigTimer::getFactor() const { return static_cast<double>(cyclesPerTick(ticksPerSecond)); }

int SigTimer::getTicksPerSecond() const { return ticksPerSecond; }

double SigTimer::getPeriod() const { return period; }

double SigTimer::getTempo() const { return static_cast<double>(ticksPerSecond * 60.0L / period); }

double SigTimer::getPeriodCount() const {
  return static_cast<double>(getTime() / static_cast<long double>(period));
}

int SigTimer::expired() const { return periodsIn(getTime(), period); }

void SigTimer::reset() { offset = clockCycles(); }

void SigTimer::start() { reset(); }

void SigTimer::sync(const SigTimer& other) { offset = other.offset; }

void SigTimer::setTicksPerSecond(int rate) {
  if (rate <= 0) {
    tamblo::Diagnostic::fatalParts(tamblo::Diagnostic::Err,
                                   "Error: Cannot set the tick rate to be negative: ", rate);
  }
  ticksPerSecond = rate;
}

void SigTimer::setPeriod(double ticks) {
  // Written so that NaN is refused too.
  if (!(ticks >= 1.0)) {
    tamblo::Diagnostic::fatalParts(tamblo::Diagnostic::Err, "Error: period too small: ", ticks);
  }
  period = ticks;
}

void SigTimer::setTempo(double bpm) {
  if (!(bpm >= 1.0)) {
    tamblo::Diagnostic::fatalParts(tamblo::Diagnostic::Err, "Error: tempo is too slow: ", bpm);
  }
  const int ticks = getTime();
  const long double oldPeriod = period;
  period = static_cast<double>(ticksPerSecond * 60.0L / bpm);
  const std::int64_t now = clockCycles();
  const long double kept = ticks / oldPeriod * period * knownCpuSpeed() / ticksPerSecond;
  offset = truncateSaturated<std::int64_t>(now - kept);
}

void SigTimer::setPeriodCount(double count) {
  const std::int64_t now = clockCycles();
  const long double elapsed =
      static_cast<long double>(count) * period * knownCpuSpeed() / ticksPerSecond;
  offset = truncateSaturated<std::int64_t>(now - elapsed);
}

void SigTimer::adjustPeriod(double fraction) {
  const long double amount =
      static_cast<long double>(period) * knownCpuSpeed() * fraction / ticksPerSecond;
  offset = wrappingDifference(offset, truncateSaturated<std::int64_t>(amount));
}

void SigTimer::update() {
  if (period <= getTime()) offset = wrappingSum(offset, periodCycles(ticksPerSecond, period));
}

void SigTimer::update(int n) {
  if (n <= expired()) {
    offset = wrappingSum(
        offset, truncateSaturated<std::int64_t>(cyclesPerTick(ticksPerSecond) * period * n));
  }
}

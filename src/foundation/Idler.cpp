#include "Idler.h"

#include <unistd.h>

#include <climits>
#include <cmath>

namespace {

// Truncates toward zero to an int as the sleep length; what does not fit an
// int saturates, and a negative time (which usleep would take as a huge
// unsigned one) sleeps 0.
void sleepMicroseconds(long double microseconds) {
  int length = 0;
  if (microseconds >= INT_MAX) {
    length = INT_MAX;
  } else if (microseconds > 0) {
    length = static_cast<int>(microseconds);
  }
  usleep(static_cast<useconds_t>(length));
}

void sleepMilliseconds(double ms) { sleepMicroseconds(static_cast<long double>(ms) * 1000.0L); }

}  // namespace

Idler::Idler() : period(1.0), hardQ(0), lateness(0.0), startTime(0.0), passTime(0.0) {
  restartCounting();
}

Idler::Idler(double period, int hard)
    : period(1.0), hardQ(hard == 1 ? 1 : 0), lateness(0.0), startTime(0.0), passTime(0.0) {
  setPeriod(period);
  restartCounting();
}

Idler::~Idler() = default;

void Idler::setPeriod(double ms) {
  if (ms >= 0.0) period = ms;
}

double Idler::getPeriod() const { return period; }

void Idler::setSoftSleep(double ms) {
  setPeriod(ms);
  hardQ = 0;
  restartCounting();
}

void Idler::setHardSleep(double ms) {
  setPeriod(ms);
  hardQ = 1;
  restartCounting();
}

void Idler::reset() { restartCounting(); }

// The previous count is forgotten too, so the first sleep after a reset or a
// change of mode reports no lateness.
void Idler::restartCounting() {
  saturationCount = -1;
  lastSaturationCount = -1;
}

int Idler::sleep() {
  if (hardQ == 0) {
    sleepMilliseconds(period);
    return settle();
  }
  return hardPass();
}

// The grid starts at startTime; interval k runs from startTime + k * period.
// A pass in the interval after the previous pass's is on time and sleeps to
// the end of its interval (so at most one period); a pass two or more
// intervals on has missed a grid point and is late. Sleeping ends a little
// after the grid point, never before it, so a loop that is fast enough stays
// one interval ahead on every pass, and the grid keeps its phase after a
// late pass.
int Idler::hardPass() {
  const double t = now();
  if (saturationCount < 0) {
    saturationCount = 0;
    lastSaturationCount = 0;
    startTime = t;
    passTime = t;
    lateness = 0.0;
    sleepMilliseconds(period);
    return settle();
  }
  if (!(period > 0.0)) {
    passTime = t;
    lateness = 0.0;
    sleepMilliseconds(0.0);
    return settle();
  }
  const double previousInterval = std::floor((passTime - startTime) / period);
  const double interval = std::floor((t - startTime) / period);
  passTime = t;
  lateness = t - (startTime + (previousInterval + 2.0) * period);
  if (interval >= previousInterval + 2.0) {
    if (saturationCount < INT_MAX) ++saturationCount;
    lateness = 0.0;
    return 0;
  }
  double left = startTime + (interval + 1.0) * period - t;
  if (left > period) left = period;
  sleepMilliseconds(left);
  return settle();
}

int Idler::settle() {
  if (saturationCount == lastSaturationCount) return 1;
  lastSaturationCount = saturationCount;
  return 0;
}

int Idler::getSaturation() const { return saturationCount > 0 ? saturationCount : 0; }

int Idler::has_saturated() const { return getSaturation(); }

double Idler::now() const { return clock.getTimeInSeconds() * 1000.0; }

void Idler::millisleep(double ms) { sleepMilliseconds(ms); }

void millisleep(int ms) { sleepMicroseconds(static_cast<long long>(ms) * 1000); }

void millisleep(float ms) { sleepMicroseconds(static_cast<long double>(ms) * 1000.0L); }

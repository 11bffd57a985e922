/*
 * Reads the bytes arriving at a rawmidi device, with running status written out, and writes bytes
 * into one. The descriptor is non-blocking: readAvailable empties it and passes each byte through
 * one expander into pending_, from which take and drain hand bytes out in order. The expander
 * keeps its state between reads, so a message split over two reads still comes out whole. Failed
 * system calls throw with the path and the errno text, while a take that runs out of time just
 * returns fewer bytes.
 */
#include "RawMidiPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sound/asound.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace tamblo::test {

namespace {

// Long enough for a loaded machine under emulation; a byte the kernel
// delivers at all is there within milliseconds.
constexpr auto kArrivalLimit = std::chrono::seconds(10);

int channelDataCount(std::uint8_t status) {
  const int kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

int systemDataCount(std::uint8_t status) {
  switch (status) {
    case 0xF0:
      // No fixed length: -1 never counts down to 0, so feed passes the data bytes through until
      // another status byte resets the count.
      return -1;
    case 0xF1:
    case 0xF3:
      return 1;
    case 0xF2:
      return 2;
    default:
      return 0;
  }
}

[[noreturn]] void failWith(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

void RunningStatusExpander::feed(std::uint8_t byte, Bytes& out) {
  if (byte >= 0xF8) {  // real-time bytes stand alone, even inside a message
    out.push_back(byte);
    return;
  }
  if (byte >= 0x80) {
    out.push_back(byte);
    if (byte < 0xF0) {
      status_ = byte;
      dataLeft_ = channelDataCount(byte);
    } else {  // system messages cancel running status
      status_ = 0;
      dataLeft_ = systemDataCount(byte);
    }
    return;
  }
  // A data byte after a complete message starts a new one under the same status: 90 3C 40 3E 40
  // becomes 90 3C 40 90 3E 40. With no status in force the byte passes through unchanged.
  if (dataLeft_ == 0 && status_ != 0) {
    out.push_back(status_);
    dataLeft_ = channelDataCount(status_);
  }
  out.push_back(byte);
  if (dataLeft_ > 0) --dataLeft_;
}

RawMidiPort::RawMidiPort(std::string path) : path_(std::move(path)) {
  fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd_ < 0) failWith("cannot open", path_);
  readAvailable();
}

RawMidiPort::~RawMidiPort() {
  if (fd_ >= 0) ::close(fd_);
}

void RawMidiPort::readAvailable() {
  std::uint8_t buffer[512];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got > 0) {
      for (ssize_t i = 0; i < got; ++i) expander_.feed(buffer[i], pending_);
      continue;
    }
    // A signal only interrupts the read, so it is tried again; EAGAIN means nothing is waiting and
    // ends the loop.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN) failWith("cannot read", path_);
    return;
  }
}

Bytes RawMidiPort::take(std::size_t count) {
  const auto end = std::chrono::steady_clock::now() + kArrivalLimit;
  readAvailable();
  while (pending_.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{fd_, POLLIN, 0};
    // An interrupted poll falls through to the read, and the loop then works out the time left
    // from the fixed end.
    if (::poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
      failWith("cannot poll", path_);
    readAvailable();
  }
  // After a timeout fewer than count bytes may be there; bytes beyond count stay for the next
  // call.
  const std::size_t n = std::min(count, pending_.size());
  Bytes taken(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
  return taken;
}

Bytes RawMidiPort::drain() {
  readAvailable();
  Bytes all;
  all.swap(pending_);
  return all;
}

void RawMidiPort::growBuffer(std::size_t bytes) {
  snd_rawmidi_params params{};
  params.stream = SNDRV_RAWMIDI_STREAM_INPUT;
  params.buffer_size = bytes;
  params.avail_min = 1;
  if (::ioctl(fd_, SNDRV_RAWMIDI_IOCTL_PARAMS, &params) != 0)
    failWith("cannot grow the buffer of", path_);
  readAvailable();  // the change stops the input until the next read
}

void writeRawMidi(const std::string& path, const Bytes& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) failWith("cannot open", path);
  std::size_t done = 0;
  // One write may accept only part of the bytes, so the rest is sent from done onwards.
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      ::close(fd);
      failWith("cannot write", path);
    }
    done += static_cast<std::size_t>(put);
  }
  ::close(fd);
}

}  // namespace tamblo::test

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
#include <thread>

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

// Free room in the output buffer: all of it when the buffer is empty.
long outputRoom(int fd) {
  snd_rawmidi_status status{};
  status.stream = SNDRV_RAWMIDI_STREAM_OUTPUT;
  if (::ioctl(fd, SNDRV_RAWMIDI_IOCTL_STATUS, &status) != 0) return -1;
  return static_cast<long>(status.avail);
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

bool writeRawMidi(const std::string& path, const Bytes& bytes, const std::function<bool()>& stop) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) failWith("cannot open", path);
  auto fail = [&](const std::string& what) {
    const int error = errno;
    ::close(fd);
    errno = error;
    failWith(what, path);
  };
  int stream = SNDRV_RAWMIDI_STREAM_OUTPUT;
  const long buffer = outputRoom(fd);  // nothing written yet
  if (buffer <= 0) fail("cannot read the output status of");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t piece = std::min(bytes.size() - done, static_cast<std::size_t>(buffer));
    for (std::size_t end = done + piece; done < end;) {
      const ssize_t put = ::write(fd, bytes.data() + done, end - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) fail("cannot write");
      done += static_cast<std::size_t>(put);
    }
    // A receiver that refuses an event stops the worker with the rest of
    // the piece in the buffer, until the drain on close gives up.
    const auto limit = std::chrono::steady_clock::now() + kArrivalLimit;
    for (long room; (room = outputRoom(fd)) < buffer;) {
      if (room < 0) fail("cannot read the output status of");
      if ((stop && stop()) || std::chrono::steady_clock::now() > limit) {
        ::ioctl(fd, SNDRV_RAWMIDI_IOCTL_DROP, &stream);
        ::close(fd);
        if (stop) return false;
        errno = ETIMEDOUT;
        failWith("the bytes were not taken from", path);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The buffer is empty; the drain also waits until the worker has sent
    // its last event and stopped.
    if (::ioctl(fd, SNDRV_RAWMIDI_IOCTL_DRAIN, &stream) != 0) fail("cannot drain");
  }
  ::close(fd);
  return true;
}

}  // namespace tamblo::test

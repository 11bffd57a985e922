/*
 * Builds a MIDI file in memory and brings a copy on disk up to it. create() comes first; add()
 * then encodes events into a track and sets pendingQ, and flush() writes them: in place through fd
 * for one track, by replaceWhole() for several. addTrack() moves a take from the first way to the
 * second for good. For standard output nothing is written until close(). A step that fails returns
 * false and leaves its reason in failureText.
 */
#include "TakeFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "OutputFile.h"
#include "ProgramStart.h"
#include "SmfBytes.h"

namespace tamblo::programs {

namespace {

// Monotonic, so that setting the system's clock neither delays nor hastens the next fdatasync.
double secondsNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

TakeFile::~TakeFile() = default;

bool TakeFile::create(const std::string& fileName, const Layout& wanted) {
  name = fileName;
  layout = wanted;
  // At least one track is needed: the code below uses tracks[0] without a check.
  tracks.assign(static_cast<size_t>(layout.tracks), Track{});
  std::vector<unsigned char> conductor;
  appendVlq(conductor, 0);
  // The tempo takes three bytes: 500000 is 07 A1 20.
  const unsigned char tempo[] = {0xFF,
                                 0x51,
                                 0x03,
                                 static_cast<unsigned char>(layout.tempo >> 16),
                                 static_cast<unsigned char>(layout.tempo >> 8),
                                 static_cast<unsigned char>(layout.tempo)};
  conductor.insert(conductor.end(), tempo, tempo + sizeof tempo);
  if (layout.timeNumerator > 0) {
    appendVlq(conductor, 0);
    const unsigned char signature[] = {0xFF,
                                       0x58,
                                       0x04,
                                       static_cast<unsigned char>(layout.timeNumerator),
                                       static_cast<unsigned char>(layout.timeDenominatorPower),
                                       24,
                                       8};
    conductor.insert(conductor.end(), signature, signature + sizeof signature);
  }
  // 7 bytes with the tempo alone, 15 with a time signature; addTrack() cuts the single track at
  // this point.
  conductorSize = conductor.size();
  if (layout.tracks == 1) {
    tracks[0].data = conductor;
  } else {
    conductorTrack = conductor;
  }
  if (isStandardOutput(name)) return true;
  if (layout.tracks > 1) return replaceWhole();
  // The header and the conductor's events before the name appears.
  if (!file.open(name, failureText)) return false;
  fd = file.fd();
  const std::vector<unsigned char> whole = bytes();
  if (!writeAt(whole.data(), whole.size(), 0)) {
    const int error = errno;
    fd = -1;
    return fail("cannot write " + name + ": " + std::strerror(error));
  }
  if (!file.publish(failureText)) {
    fd = -1;
    return false;
  }
  createdQ = true;
  syncedAt = secondsNow();
  // The conductor's events are in the file already, so the first flush starts after them.
  tracks[0].onDisk = tracks[0].data.size();
  return true;
}

int TakeFile::addTrack() {
  if (layout.tracks == 1) {
    // The conductor's events at tick 0 lead the one track: the deltas after
    // them stand as they are in a track of their own.
    Track& only = tracks[0];
    const auto split = only.data.begin() + static_cast<long>(conductorSize);
    conductorTrack.assign(only.data.begin(), split);
    only.data.erase(only.data.begin(), split);
    only.onDisk = 0;
    // From now on the whole file is written beside the take and renamed
    // over it; the file written in place so far is done with.
    if (fd >= 0) {
      std::string ignored;
      file.close(ignored);
      fd = -1;
      unsyncedQ = false;
    }
  }
  // Its lastTick is 0, so its first delta counts from the start of the take, however late the
  // track is added.
  tracks.push_back(Track{});
  layout.tracks += 1;
  // Makes the next flush write the new layout even if no message has come.
  pendingQ = true;
  return layout.tracks - 1;
}

void TakeFile::add(int track, std::uint64_t tick, const unsigned char* message, size_t count) {
  Track& t = tracks[static_cast<size_t>(track)];
  // A late message is moved up, as a delta cannot be negative: tick 90 after 100 is written with
  // delta 0.
  if (tick < t.lastTick) tick = t.lastTick;
  std::uint64_t delta = tick - t.lastTick;
  // Past what a delta holds, empty text events carry the time on.
  const unsigned char emptyText[] = {0xFF, 0x01, 0x00};
  // A delta of 0x10000000 becomes 0x0FFFFFFF with an empty text, then 1 before the message;
  // 0x0FFFFFFF itself needs no text.
  while (delta > kLongestDelta) {
    appendVlq(t.data, static_cast<std::uint32_t>(kLongestDelta));
    t.data.insert(t.data.end(), emptyText, emptyText + sizeof emptyText);
    delta -= kLongestDelta;
  }
  appendVlq(t.data, static_cast<std::uint32_t>(delta));
  t.lastTick = tick;
  if (message[0] == 0xF0) {
    // On file: F0, the length of what follows, the bytes after F0.
    t.data.push_back(0xF0);
    // F0 7E 7F 09 01 F7 is six bytes, and is stored as F0 05 7E 7F 09 01 F7.
    appendVlq(t.data, count - 1);
    t.data.insert(t.data.end(), message + 1, message + count);
  } else {
    t.data.insert(t.data.end(), message, message + count);
  }
  pendingQ = true;
}

bool TakeFile::flush() {
  if (isStandardOutput(name)) return true;
  if (!createdQ) return false;
  // Nothing new to write, but an earlier flush may still be waiting for its fdatasync.
  if (!pendingQ) return synchronise(false);
  pendingQ = false;
  if (layout.tracks > 1) return replaceWhole() && synchronise(false);
  Track& t = tracks[0];
  // Where the old end of track stands: with only the 7 tempo bytes on disk, at 22 + 7 = 29.
  const off_t endOfTrack = static_cast<off_t>(kTrackData + t.onDisk);
  std::vector<unsigned char> tail(t.data.begin() + static_cast<long>(t.onDisk), t.data.end());
  tail.insert(tail.end(), kEndOfTrack, kEndOfTrack + sizeof kEndOfTrack);
  // The length first: until the events follow, it names more than the file
  // holds, and readers stop at the old end of track as before. Then the
  // events and the new end of track over the old one, in one write.
  unsigned char length[4];
  bigEndian32(static_cast<std::uint32_t>(t.data.size() + sizeof kEndOfTrack), length);
  // The error is kept here because the writes that restore the file may change errno.
  int error = 0;
  bool writtenQ = writeAt(length, sizeof length, kTrackLength);
  if (!writtenQ) {
    error = errno;
  } else if (!(writtenQ = writeAt(tail.data(), tail.size(), endOfTrack))) {
    error = errno;
  }
  if (!writtenQ) {
    // Back to the last flush: its length, its end of track, its size. The
    // blocks are the file's already, so this needs no space.
    bigEndian32(static_cast<std::uint32_t>(t.onDisk + sizeof kEndOfTrack), length);
    writeAt(length, sizeof length, kTrackLength);
    writeAt(kEndOfTrack, sizeof kEndOfTrack, endOfTrack);
    if (::ftruncate(fd, endOfTrack + static_cast<off_t>(sizeof kEndOfTrack)) != 0) {
      // The length names the old end: readers stop there.
    }
    return fail("cannot write " + name + ": " + std::strerror(error));
  }
  // Moved only after both writes succeed; after a failure the next tail starts at the same byte
  // and includes the events that did not get through.
  t.onDisk = t.data.size();
  unsyncedQ = true;
  return synchronise(false);
}

bool TakeFile::close() {
  pendingQ = pendingQ || isStandardOutput(name);
  bool writtenQ = true;
  if (isStandardOutput(name)) {
    const std::vector<unsigned char> whole = bytes();
    writtenQ = writeAll(1, whole.data(), whole.size());
    if (!writtenQ) return fail(standardOutputFailure(errno));
    return true;
  }
  // flush() skips the fdatasync within a second of the last one, so the end of the take forces it.
  writtenQ = flush() && synchronise(true);
  fd = -1;
  std::string error;
  // The file is closed even after a failed write, but then the first failure's text is the one
  // kept.
  if (!file.close(error) && writtenQ) writtenQ = fail(error);
  return writtenQ;
}

bool TakeFile::synchronise(bool forceQ) {
  // Takes written by replaceWhole() alone have no fd here, so this does nothing for them.
  if (fd < 0 || !unsyncedQ) return true;
  const double now = secondsNow();
  // 0.4 s after the last fdatasync this leaves the data unsynchronised for a later call; from 1 s
  // on it goes ahead.
  if (!forceQ && now - syncedAt < 1.0) return true;
  syncedAt = now;
  unsyncedQ = false;
  // EINVAL and EROFS mean that this kind of file cannot be synchronised, which is no failure of
  // the write.
  if (::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    return fail("cannot write " + name + ": " + std::strerror(errno));
  }
  return true;
}

void TakeFile::appendChunk(std::vector<unsigned char>& out,
                           const std::vector<unsigned char>& data) {
  const unsigned char type[] = {'M', 'T', 'r', 'k'};
  out.insert(out.end(), type, type + 4);
  // data never holds its end of track, so the length counts those four bytes too: 7 bytes of
  // events give 11.
  appendBigEndian32(out, static_cast<std::uint32_t>(data.size() + sizeof kEndOfTrack));
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), kEndOfTrack, kEndOfTrack + sizeof kEndOfTrack);
}

std::vector<unsigned char> TakeFile::bytes() const {
  // Several tracks have the conductor's before them: two message tracks make a count of 3 in a
  // format 1 file.
  const int trackCount = layout.tracks == 1 ? 1 : layout.tracks + 1;
  std::vector<unsigned char> out = {'M',
                                    'T',
                                    'h',
                                    'd',
                                    0,
                                    0,
                                    0,
                                    6,
                                    0,
                                    static_cast<unsigned char>(layout.tracks == 1 ? 0 : 1),
                                    static_cast<unsigned char>(trackCount >> 8),
                                    static_cast<unsigned char>(trackCount),
                                    static_cast<unsigned char>(layout.division >> 8),
                                    static_cast<unsigned char>(layout.division)};
  if (layout.tracks > 1) appendChunk(out, conductorTrack);
  for (const Track& t : tracks) appendChunk(out, t.data);
  return out;
}

bool TakeFile::writeAt(const unsigned char* data, size_t count, off_t offset) {
  while (count > 0) {
    // pwrite may take only part of the data; the loop goes on from there, and repeats a call that
    // a signal interrupted.
    const ssize_t done = ::pwrite(fd, data, count, offset);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // A write of nothing sets no errno, and the callers build their message from it.
      if (done == 0) errno = ENOSPC;
      return false;
    }
    data += done;
    count -= static_cast<size_t>(done);
    offset += done;
  }
  return true;
}

bool TakeFile::replaceWhole() {
  NewFile next;
  if (!next.open(name, failureText, createdQ)) return false;
  const std::vector<unsigned char> whole = bytes();
  const int kept = fd;
  // writeAt() writes to the member fd, so the new file's takes its place for this one call and is
  // put back before any return.
  fd = next.fd();
  const bool writtenQ = writeAt(whole.data(), whole.size(), 0);
  // Read at once, before another call can change it.
  const int error = errno;
  fd = kept;
  if (!writtenQ) return fail("cannot write " + name + ": " + std::strerror(error));
  // Only a fully written file gets the take's name; until then the earlier file keeps it.
  if (!(createdQ ? next.replace(failureText) : next.publish(failureText))) return false;
  createdQ = true;
  syncedAt = secondsNow();
  std::string closing;
  next.close(closing);
  return true;
}

bool TakeFile::fail(const std::string& text) {
  failureText = text;
  return false;
}
}  // namespace tamblo::programs

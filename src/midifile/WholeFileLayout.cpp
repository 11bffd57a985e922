/*
 * Finds where the MIDI data and its track chunks lie in a byte buffer, and words the problems met
 * on the way. readWholeHeader runs first: it narrows the buffer to the MIDI data, stepping into a
 * RIFF wrapper if there is one, and its result gives findTrackChunk the bounds and the place to
 * start. findTrackChunk is then called once a track, each time from where the previous track
 * ended. No state is kept between calls, and offsets count from the start of the whole buffer,
 * inside a wrapper too, so a ReadProblem names a place in the file itself.
 */
#include "midifile/WholeFileLayout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tamblo::detail {

namespace {

// The order of the tests matters: at <= end comes first because end - at is unsigned and would
// wrap to a huge number. The tag's fifth char is its terminating zero, which is not compared.
bool holds(const unsigned char* data, std::size_t end, std::size_t at, const char (&tag)[5]) {
  return at <= end && end - at >= 4 && std::memcmp(data + at, tag, 4) == 0;
}

std::uint32_t bigEndian(const unsigned char* p, int width) {
  std::uint32_t value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | p[i];
  return value;
}

std::uint32_t littleEndian(const unsigned char* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A chunk's name is four letters, digits or spaces, a letter first ("MTrk",
// "XFIH"): what event bytes seldom are.
bool isChunkName(const unsigned char* p) {
  if (!isLetter(p[0])) return false;
  for (int i = 1; i < 4; ++i) {
    if (!isLetter(p[i]) && !(p[i] >= '0' && p[i] <= '9') && p[i] != ' ') return false;
  }
  return true;
}

// A chunk of another kind than a track, which lies within the data whole.
bool otherChunkAt(const unsigned char* data, std::size_t end, std::size_t at) {
  // "MTrk" passes isChunkName too, so a caller that must tell tracks apart tests for that tag
  // first.
  if (at > end || end - at < 8 || !isChunkName(data + at)) return false;
  return std::uint64_t{at} + 8 + bigEndian(data + at + 4, 4) <= end;
}

// A track needs only its 8-byte heading here, even if its length runs past the end; another chunk
// must fit whole. The caller passes an at no greater than end.
bool chunkAt(const unsigned char* data, std::size_t end, std::size_t at) {
  return (end - at >= 8 && holds(data, end, at, "MTrk")) || otherChunkAt(data, end, at);
}

std::string quoted(const unsigned char* p, std::size_t count) {
  std::string text = "\"";
  for (std::size_t i = 0; i < count; ++i) {
    // Quotes and backslashes are escaped as well, so the text reads back unambiguously: a zero
    // byte becomes \x00.
    if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"' && p[i] != '\\') {
      text += static_cast<char>(p[i]);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", p[i]);
      text += escaped;
    }
  }
  return text + "\"";
}

std::string hexBytes(const unsigned char* p, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02X", p[i]);
    text += (i ? " " : "") + std::string(byte);
  }
  return text;
}

std::string tracks(int count) {
  return groupedNumber(static_cast<std::uint64_t>(count)) + (count == 1 ? " track" : " tracks");
}

// The MIDI data of a RIFF wrapper: "RIFF", its length, "RMID", then chunks
// (little-endian lengths, each padded to an even size) among which "data"
// holds the Standard MIDI File.
void unwrapRiff(const unsigned char* data, std::size_t size, std::size_t& start, std::size_t& end) {
  if (size < 12) throw ReadProblem{size, "the file ends inside its RIFF heading"};
  if (std::memcmp(data + 8, "RMID", 4) != 0) {
    throw ReadProblem{
        8, "a RIFF file of another kind (" + quoted(data + 8, 4) + "), not one of MIDI (\"RMID\")"};
  }
  // The RIFF length counts from byte 8, after the tag and the length itself. A length larger than
  // the file is cut to the file's size.
  const std::uint64_t riffEnd =
      std::min<std::uint64_t>(size, 8 + std::uint64_t{littleEndian(data + 4)});
  std::uint64_t at = 12;
  while (at + 8 <= riffEnd) {
    const std::uint32_t length = littleEndian(data + at + 4);
    if (std::memcmp(data + at, "data", 4) == 0) {
      start = static_cast<std::size_t>(at + 8);
      // A "data" length that overruns the wrapper is cut to the wrapper's end, not refused.
      end = static_cast<std::size_t>(std::min<std::uint64_t>(riffEnd, at + 8 + length));
      return;
    }
    // An odd length has one pad byte after it: a chunk at 12 of length 5 puts the next at 12 + 8 +
    // 5 + 1 = 26.
    at += 8 + std::uint64_t{length} + (length & 1);
  }
  throw ReadProblem{ReadProblem::kNowhere, "a RIFF MIDI file without its \"data\" chunk"};
}

}  // namespace

std::string groupedNumber(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // Goes from the right, so an inserted comma never shifts a place still to come: 1234567 gets one
  // at 4, then at 1.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

std::string problemText(const ReadProblem& problem, int track) {
  if (problem.at == ReadProblem::kNowhere) return problem.what;
  std::string text = track > 0 ? "track " + std::to_string(track) + " " : std::string();
  return text + "at byte " + groupedNumber(problem.at) + ": " + problem.what;
}

void throwTooLate(std::size_t at) {
  throw ReadProblem{at, "an event later than tick " + groupedNumber(kLatestTick) +
                            ", the latest a time can hold"};
}

WholeFileHeader readWholeHeader(const unsigned char* data, std::size_t size) {
  if (size == 0) throw ReadProblem{ReadProblem::kNowhere, "the file is empty"};
  std::size_t start = 0;
  std::size_t end = size;
  if (holds(data, size, 0, "RIFF")) unwrapRiff(data, size, start, end);
  if (!holds(data, end, start, "MThd")) {
    throw ReadProblem{start, "not a MIDI file: it begins with " +
                                 quoted(data + start, std::min<std::size_t>(end - start, 4)) +
                                 ", not \"MThd\""};
  }
  if (end - start < 14) throw ReadProblem{end, "the file ends inside its header"};
  const unsigned char* p = data + start;
  const std::uint32_t length = bigEndian(p + 4, 4);
  if (length < 6) {
    throw ReadProblem{start + 4, "a header of " + groupedNumber(length) +
                                     " bytes, shorter than the 6 of every MIDI file"};
  }
  if (std::uint64_t{start} + 8 + length > end) {
    throw ReadProblem{
        start + 4, "a header of " + groupedNumber(length) + " bytes, longer than what follows it"};
  }
  WholeFileHeader header;
  header.end = end;
  // A header longer than 6 bytes is stepped over by its own length: with 8, the tracks begin at
  // start + 16, and the two extra bytes are ignored.
  header.tracksAt = start + 8 + length;
  header.format = static_cast<int>(bigEndian(p + 8, 2));
  header.trackCount = static_cast<int>(bigEndian(p + 10, 2));
  header.division = static_cast<int>(bigEndian(p + 12, 2));
  return header;
}

TrackChunk findTrackChunk(const unsigned char* data, const WholeFileHeader& header, std::size_t at,
                          int track) {
  const std::size_t end = header.end;
  for (;;) {
    if (at >= end || end - at < 8) {
      throw ReadProblem{std::min(at, end), "the file ends before track " + std::to_string(track) +
                                               " (its header declares " +
                                               tracks(header.trackCount) + ")"};
    }
    // Tested before otherChunkAt, which would accept a whole "MTrk" chunk and skip the track.
    if (holds(data, end, at, "MTrk")) break;
    if (!otherChunkAt(data, end, at)) {
      throw ReadProblem{at, "no track chunk where track " + std::to_string(track) +
                                " should begin (the bytes there are " + hexBytes(data + at, 4) +
                                ")"};
    }
    // otherChunkAt has shown that the chunk ends within the data, so at stays within end; even an
    // empty chunk advances it by 8, so the loop ends.
    at += 8 + bigEndian(data + at + 4, 4);
  }
  TrackChunk chunk;
  chunk.eventsAt = at + 8;
  const std::uint64_t declaredEnd = std::uint64_t{chunk.eventsAt} + bigEndian(data + at + 4, 4);
  // With events at 22 and a length of 100, the declared end is 122. It holds if the data ends
  // there or a chunk starts there; if the data runs to 130 with other bytes at 122, the limit
  // becomes 130 and the events themselves must show where the track ends.
  chunk.lengthHoldsQ =
      declaredEnd <= end &&
      (declaredEnd == end || chunkAt(data, end, static_cast<std::size_t>(declaredEnd)));
  chunk.limit = chunk.lengthHoldsQ ? static_cast<std::size_t>(declaredEnd) : end;
  return chunk;
}

}  // namespace tamblo::detail

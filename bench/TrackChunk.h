// Shared by the benchmarks that play a piece: a MIDI file's track chunk made
// from events at absolute ticks.
#ifndef TAMBLO_BENCH_TRACK_CHUNK_H
#define TAMBLO_BENCH_TRACK_CHUNK_H

#include <string>
#include <vector>

namespace tamblo::bench {

struct TrackEvent {
  int tick;
  std::vector<unsigned char> bytes;
};

inline std::string vlv(unsigned long value) {
  std::string out(1, static_cast<char>(value & 0x7F));
  while (value >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
  return out;
}

inline std::string bigEndian(unsigned long value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// The events in tick order, then the end of track.
inline std::string trackChunk(const std::vector<TrackEvent>& events) {
  std::string body;
  int last = 0;
  for (const TrackEvent& event : events) {
    body += vlv(static_cast<unsigned long>(event.tick - last));
    last = event.tick;
    body.append(event.bytes.begin(), event.bytes.end());
  }
  body += std::string("\x00\xFF\x2F\x00", 4);
  return "MTrk" + bigEndian(body.size(), 4) + body;
}

}  // namespace tamblo::bench

#endif

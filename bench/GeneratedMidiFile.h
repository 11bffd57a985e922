// A large Standard MIDI File of generated notes, shared by the file
// benchmarks and the whole-process comparison with other readers.
#ifndef TAMBLO_BENCH_GENERATED_MIDI_FILE_H
#define TAMBLO_BENCH_GENERATED_MIDI_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tamblo::bench {

inline void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

struct GeneratedMidiFile {
  std::string bytes;
  long storedEvents = 0;  // the events MidiFile::read keeps
};

// About totalBytes of note-ons and note-offs with small deltas, a controller
// now and then and running status in every other note, split evenly over the
// tracks, behind a track name. With stored false the events are instead text
// and system exclusive events, which the reader parses and skips.
inline GeneratedMidiFile generateMidiFile(int tracks, std::size_t totalBytes, bool stored = true) {
  GeneratedMidiFile g;
  std::string& file = g.bytes;
  file = "MThd";
  put32(file, 6);
  file += std::string{0,
                      1,
                      static_cast<char>(tracks >> 8),
                      static_cast<char>(tracks & 0xFF),
                      1,
                      static_cast<char>(0xE0)};
  for (int t = 0; t < tracks; ++t) {
    std::string events = std::string{0, static_cast<char>(0xFF), 3, 5} + "track";
    unsigned seed = 12345u + static_cast<unsigned>(t);
    const std::size_t share = totalBytes / static_cast<std::size_t>(tracks);
    while (!stored && events.size() < share) {
      events += std::string{1, static_cast<char>(0xFF), 0x01, 12} + "twelve bytes";
      events += std::string{1,    static_cast<char>(0xF0), 5, 0x7E, 0x7F, 0x09,
                            0x01, static_cast<char>(0xF7)};
    }
    while (stored && events.size() < share) {
      seed = seed * 1103515245u + 12345u;
      const char key = static_cast<char>(36 + (seed >> 16) % 60);
      const char channel = static_cast<char>(t % 16);
      events += std::string{static_cast<char>((seed >> 8) % 100), static_cast<char>(0x90 | channel),
                            key, 100};
      events += std::string{static_cast<char>(0x81), 0x00, key, 0};  // running status
      g.storedEvents += 2;
      if ((seed >> 20) % 16 == 0) {
        events += std::string{0, static_cast<char>(0xB0 | channel), 7, 90};
        ++g.storedEvents;
      }
    }
    events += std::string{0, static_cast<char>(0xFF), 0x2F, 0};
    file += "MTrk";
    put32(file, static_cast<std::uint32_t>(events.size()));
    file += events;
  }
  return g;
}

}  // namespace tamblo::bench

#endif

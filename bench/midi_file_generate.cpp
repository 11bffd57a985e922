// Writes the generated file of the file benchmarks: midi_file_generate
// TRACKS MEGABYTES OUT. Prints the number of events MidiFile::read keeps.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "GeneratedMidiFile.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: midi_file_generate TRACKS MEGABYTES OUT\n");
    return 2;
  }
  const int tracks = std::atoi(argv[1]);
  const double megabytes = std::atof(argv[2]);
  if (tracks < 1 || tracks > 65535 || !(megabytes > 0)) return 2;
  const auto file =
      tamblo::bench::generateMidiFile(tracks, static_cast<std::size_t>(megabytes * 1e6));
  std::ofstream out(argv[3], std::ios::binary);
  out << file.bytes;
  if (!out.flush()) return 1;
  std::printf("%ld\n", file.storedEvents);
  return 0;
}

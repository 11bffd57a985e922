// A whole program that reads a MIDI file with MidiFile and prints the number
// of events it holds, for comparing with other readers process against
// process. With --load-only it reads the file's bytes and nothing else, which
// is the memory any reader needs for the file itself; with --complete it reads
// the file completely (MidiFile::setComplete).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "MidiFile.h"

int main(int argc, char** argv) {
  const bool loadOnly = argc == 3 && std::strcmp(argv[1], "--load-only") == 0;
  const bool complete = argc == 3 && std::strcmp(argv[1], "--complete") == 0;
  if (argc != 2 && !loadOnly && !complete) {
    std::fprintf(stderr, "usage: midi_file_count [--load-only | --complete] FILE\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  if (loadOnly) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::printf("%zu bytes\n", bytes.size());
    return 0;
  }
  MidiFile file;
  file.setComplete(complete);
  {
    // The reader's progress lines are not what is measured.
    std::ofstream quiet;
    std::streambuf* previous = std::cout.rdbuf(quiet.rdbuf());
    const int read = file.read(path);
    std::cout.rdbuf(previous);
    if (read != 1) return 1;
  }
  long events = 0;
  for (int t = 0; t < file.getNumTracks(); ++t) events += file.getNumEvents(t);
  std::printf("%ld events\n", events);
  return 0;
}

// The files the programs write: an output is created new, once, never
// through a symbolic link and never over an existing file (the creation
// itself says "will not replace"), and "-" means standard output.
#ifndef TAMBLO_PROGRAMS_OUTPUT_FILE_H
#define TAMBLO_PROGRAMS_OUTPUT_FILE_H

#include <cstddef>
#include <string>
#include <vector>

#include "MidiFile.h"

namespace tamblo::programs {

bool isStandardOutput(const std::string& name);

// The descriptor of a new file, or -1 with the reason in error.
int createNewFile(const std::string& name, std::string& error);

// Writes every byte, going on after interruptions; false on a failure with
// errno set.
bool writeAll(int fd, const unsigned char* bytes, size_t count);

// The file's bytes as the library writes them, made in a private folder
// that is removed again (the library writes files by name only). False with
// the reason in error.
bool midiFileBytes(MidiFile& file, std::vector<unsigned char>& bytes, std::string& error);

// Writes the file to standard output. False with the reason in error.
bool writeMidiFileToStandardOutput(MidiFile& file, std::string& error);

}  // namespace tamblo::programs

#endif

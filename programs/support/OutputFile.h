// The files the programs write: an output is created new, once, never
// through a symbolic link and never over an existing file (the creation
// itself says "will not replace"), and "-" means standard output.
#ifndef TAMBLO_PROGRAMS_OUTPUT_FILE_H
#define TAMBLO_PROGRAMS_OUTPUT_FILE_H

#include <cstddef>
#include <string>

#include "MidiFile.h"

namespace tamblo::programs {

bool isStandardOutput(const std::string& name);

// The descriptor of a new file, or -1 with the reason in error.
int createNewFile(const std::string& name, std::string& error);

// Writes every byte, going on after interruptions; false on a failure with
// errno set.
bool writeAll(int fd, const unsigned char* bytes, size_t count);

// Writes the file into a new file of that name (created as createNewFile
// creates it), removed again when it could not be written whole. False with
// the reason in error.
bool writeNewMidiFile(MidiFile& file, const std::string& name, std::string& error);

// Writes the file to standard output. False with the reason in error.
bool writeMidiFileToStandardOutput(MidiFile& file, std::string& error);

}  // namespace tamblo::programs

#endif

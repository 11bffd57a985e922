// The files the programs read: why one could not be read.
#ifndef TAMBLO_PROGRAMS_INPUT_FILE_H
#define TAMBLO_PROGRAMS_INPUT_FILE_H

#include <string>

namespace tamblo::programs {

// "cannot read MIDI file: NAME", with the system's reason after it where
// the file cannot be opened for reading or is a folder ("No such file or
// directory", "Permission denied", "Is a directory"). "-" is standard input.
std::string cannotReadMidiFile(const std::string& name);

}  // namespace tamblo::programs

#endif

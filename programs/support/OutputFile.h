// The files the programs write: an output is created new, once, never
// through a symbolic link and never over an existing file ("will not
// replace NAME"), and "-" means standard output.
//
// A new file appears whole or not at all: it is written first under no name
// (O_TMPFILE, linked through /proc/self/fd), or where the system cannot do
// that under a temporary name in the same folder (".tamblo-XXXXXX"), and then
// linked under its own name, which fails where that name exists. A kill, a
// full disk or a name that cannot be made leaves no file of that name, and
// nothing beside it but, on the second way, the temporary file of a kill.
#ifndef TAMBLO_PROGRAMS_OUTPUT_FILE_H
#define TAMBLO_PROGRAMS_OUTPUT_FILE_H

#include <cstddef>
#include <string>

#include "MidiFile.h"
#include "TextOut.h"

namespace tamblo::programs {

bool isStandardOutput(const std::string& name);

// A file being made: written through fd(), then given its name by publish()
// or, after it has one, replaced whole by another (replaceWith). Whatever is
// not published goes away with the object.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  // A file without a name yet in the folder of name. False with the reason
  // in error ("will not replace NAME" where the name is taken already,
  // unless the file is to replace it).
  bool open(const std::string& name, std::string& error, bool replacingQ = false);

  int fd() const { return descriptor; }

  // The file written so far, synchronised, under its name, and the folder
  // synchronised. False with the reason in error; nothing is left then.
  bool publish(std::string& error);

  // The file written so far, synchronised, under the name of open() in
  // place of the file there (a rename), and the folder synchronised. False
  // with the reason in error; the file there is as it was then.
  bool replace(std::string& error);

  // Closes the descriptor (a published file stays). False with the reason.
  bool close(std::string& error);

 private:
  void discard();
  bool synchronised(std::string& error);

  std::string target;
  std::string temporary;  // where O_TMPFILE was not to be had
  int descriptor = -1;
};

// Flushes the folder that holds name to the disk, so that a new name in it
// outlasts a power loss.
void syncFolderOf(const std::string& name);

// Writes the bytes into a new file of that name. False with the reason in
// error ("cannot write NAME: REASON").
bool writeNewFile(const std::string& name, const std::string& bytes, std::string& error);

// Writes the MIDI file into a new file of that name. False with the reason in
// error.
bool writeNewMidiFile(MidiFile& file, const std::string& name, std::string& error);

// Writes the file to standard output. False with the reason in error.
bool writeMidiFileToStandardOutput(MidiFile& file, std::string& error);

}  // namespace tamblo::programs

#endif

// Internal: the bytes of a file, read once. A regular file is read into
// storage of exactly its size; anything else (a pipe, a FIFO, a device) in
// growing blocks, up to a bound: a stream can go on for ever, a MIDI file
// does not.
#ifndef TAMBLO_FILE_BYTES_H
#define TAMBLO_FILE_BYTES_H

#include <cstddef>

#include "MidiFile.h"

namespace tamblo::detail {

class FileBytes {
 public:
  // The most a stream is read: far beyond any real MIDI file.
  static constexpr std::size_t kStreamBound = MidiFile::kStreamBound;

  FileBytes() = default;
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  // False when the file cannot be opened for reading.
  bool open(const char* name);
  // The errno of a failed open or read (a directory, an I/O error); 0 when
  // none failed.
  int error() const { return failure; }
  // Appends up to count more bytes; fewer at the end of the file or after a
  // failed read (a directory, an I/O error), which count as its end.
  void readUpTo(std::size_t count);
  // Appends everything left; false when a stream goes on past the bound
  // (what was read is kept). Storage that cannot be had throws bad_alloc.
  bool readRest();

  const unsigned char* data() const { return bytes; }
  std::size_t size() const { return used; }

 private:
  void reserve(std::size_t total);
  std::size_t readSome(std::size_t count);

  int descriptor = -1;
  int failure = 0;
  bool regularQ = false;
  bool endQ = false;
  unsigned char* bytes = nullptr;
  std::size_t used = 0;
  std::size_t room = 0;
};

}  // namespace tamblo::detail

#endif

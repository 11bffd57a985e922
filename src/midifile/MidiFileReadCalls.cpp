// The public read calls: each chooses the way of reading (the complete one,
// WholeFileReader.cpp, or the default one, MidiFileReading.cpp) and hands it
// the file's bytes, read once.
#include <cstdint>
#include <new>

#include "Diagnostic.h"
#include "MidiFile.h"
#include "foundation/StandardStreams.h"
#include "midifile/FileBytes.h"
#include "midifile/MidiBytes.h"

using tamblo::Diagnostic;
namespace detail = tamblo::detail;

namespace {

[[noreturn]] void outOfMemory(const char* name) {
  detail::standardOutput().flush();  // what the reading said comes first
  Diagnostic::fatalParts(Diagnostic::Err, "Error: out of memory reading MIDI file ",
                         name ? name : "");
}

}  // namespace

int MidiFile::read(const char* filename) {
  if (completeQ) return readWholeFile(filename);
  detail::FileBytes file;
  if (!file.open(filename)) return 0;
  try {
    // The header alone first: something that is no MIDI file (a device, say)
    // is refused before anything more is read.
    file.readUpTo(detail::kHeaderBytes);
    std::uint32_t trackCount = 0;
    if (!readHeader(file.data(), file.size(), filename, trackCount)) return 0;
    if (!file.readRest()) {
      Diagnostic::warningParts(Diagnostic::Out, "File: ", filename,
                               " goes on past the most a stream is read (",
                               detail::FileBytes::kStreamBound, " bytes)");
      return 0;
    }
    return readTracks(file.data(), file.size(), trackCount, filename);
  } catch (const std::bad_alloc&) {
    outOfMemory(filename);
  }
}

int MidiFile::readBytes(const unsigned char* data, std::size_t size, const char* name) {
  if (data == nullptr) size = 0;
  if (completeQ) return readWhole(data, size);
  const char* shown = name ? name : "";
  try {
    std::uint32_t trackCount = 0;
    if (!readHeader(data, size, shown, trackCount)) return 0;
    return readTracks(data, size, trackCount, shown);
  } catch (const std::bad_alloc&) {
    outOfMemory(shown);
  }
}

// The file tamblo-record writes: a Standard MIDI File that is valid after
// every flush, so that whatever ends the process leaves a file every reader
// reads, with all but what arrived since the last flush.
//
// The take appears with its header in it (OutputFile.h), and is flushed to
// the disk at least once a second and at its end.
//
// One track (format 0): the tempo, the time signature and the messages in
// one track, appended in place. Each flush writes the track's new length,
// then the new events and a new end of track over the old end of track; in
// between, the length names more than the file holds and readers stop at
// the old end of track.
//
// Several tracks (format 1): track 0 holds the tempo and the time signature,
// then one track for each port. A flush writes the whole file beside the
// take and renames it over the take, so the name always holds a whole file.
//
// A track added while recording (a port taken up) comes last; a take of one
// track becomes a format 1 file then, its tempo and time signature moved to
// a track of their own, and is written whole from its next flush on.
//
// A quiet longer than a delta time holds (0x0FFFFFFF ticks) is written as
// several deltas with an empty text event between them.
//
// "-" keeps the file in memory and writes it to standard output at close.
#ifndef TAMBLO_PROGRAMS_TAKE_FILE_H
#define TAMBLO_PROGRAMS_TAKE_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "OutputFile.h"

namespace tamblo::programs {

class TakeFile {
 public:
  struct Layout {
    int tracks = 1;                // message tracks: one per port
    int division = 500;            // ticks per quarter note
    long tempo = 500000;           // microseconds per quarter note
    int timeNumerator = 0;         // 0: no time signature
    int timeDenominatorPower = 2;  // 2: quarter notes
  };

  TakeFile() = default;
  TakeFile(const TakeFile&) = delete;
  TakeFile& operator=(const TakeFile&) = delete;
  ~TakeFile();

  // Creates the file, new; false with the reason in error().
  bool create(const std::string& fileName, const Layout& wanted);

  // One more message track, empty, after the others; its number is the
  // tracks there were before.
  int addTrack();

  // One message of a port's track at a tick; ticks of a track never go back.
  void add(int track, std::uint64_t tick, const unsigned char* message, size_t count);

  bool pending() const { return pendingQ; }
  // Whether what was written may not be on the disk yet.
  bool unsynchronised() const { return unsyncedQ; }
  // Flushes what was written to the disk when the last time is a second old
  // (flush() does it too). False, with the reason in error(), on a failure.
  bool synchroniseWhenDue() { return synchronise(false); }

  // Writes what came since the last flush, so that the file on disk is a
  // whole MIDI file again. False, with the reason in error(), when the
  // write failed; the file then still holds the last flush's recording.
  bool flush();

  // The last flush; for "-" the whole file goes to standard output.
  bool close();

  const std::string& error() const { return failureText; }

 private:
  struct Track {
    std::vector<unsigned char> data;  // without the end of track
    size_t onDisk = 0;                // bytes of data the file holds
    std::uint64_t lastTick = 0;
  };

  static constexpr size_t kTrackLength = 18;  // the first track's length field
  static constexpr size_t kTrackData = 22;
  static constexpr unsigned char kEndOfTrack[4] = {0x00, 0xFF, 0x2F, 0x00};

  static constexpr std::uint64_t kLongestDelta = 0x0FFFFFFF;

  static void appendChunk(std::vector<unsigned char>& out, const std::vector<unsigned char>& data);

  // The whole file as it stands.
  std::vector<unsigned char> bytes() const;

  bool writeAt(const unsigned char* data, size_t count, off_t offset);

  // The whole file made anew: under the take's name the first time, then
  // renamed over it.
  bool replaceWhole();

  // fdatasync when the last one is a second old, or now with force.
  bool synchronise(bool forceQ);

  bool fail(const std::string& text);

  std::string name;
  Layout layout;
  std::vector<Track> tracks;
  std::vector<unsigned char> conductorTrack;
  size_t conductorSize = 0;  // the conductor's bytes at the start of a single track
  NewFile file;
  int fd = -1;
  bool createdQ = false;
  double syncedAt = 0;  // seconds on the monotonic clock
  bool unsyncedQ = false;
  bool pendingQ = false;
  std::string failureText;
};

}  // namespace tamblo::programs

#endif

// A Standard MIDI File (formats 0 and 1, ticks per quarter note) in memory: a
// list of tracks, each a list of timed events, with reading, editing and
// writing.
#ifndef TAMBLO_MIDI_FILE_H
#define TAMBLO_MIDI_FILE_H

#include <cstdint>
#include <iosfwd>

#include "Array.h"
#include "Collection.h"
#include "_MFEvent.h"
#include "tamblo_export.h"

class FileIO;

// Element i is the owning pointer to track i.
class TAMBLO_API MidiFile : public Collection<Collection<_MFEvent>*> {
 public:
  MidiFile();
  // Reads the file; whether that succeeded is not reported.
  explicit MidiFile(const char* filename);
  ~MidiFile();
  MidiFile(const MidiFile&) = delete;
  MidiFile& operator=(const MidiFile&) = delete;

  // Reading. read returns 1 on success and 0 on failure; the messages of a
  // failure go to standard output.
  int read(const char* filename);
  static void extractMidiData(FileIO& input, Array<unsigned char>& data,
                              unsigned char& runningCommand);
  static std::uint32_t extractVlvTime(FileIO& input);
  static std::uint32_t unpackVLV(unsigned char b0, unsigned char b1, unsigned char b2,
                                 unsigned char b3, unsigned char b4);

  // Model.
  void erase();
  int getNumTracks() const;
  int getTrackCount() const;
  int getNumEvents(int track);
  _MFEvent& getEvent(int track, int index);
  int getTicksPerQuarterNote() const;
  int getTrackState() const;
  int getTimeState() const;

  // Editing. Operations that need absolute times convert to them and back,
  // so the caller keeps the time state it had.
  void absoluteTime();
  void deltaTime();
  void joinTracks();
  void splitTracks();
  void mergeTracks(int track1, int track2);
  void sortTracks();
  // Ascending time; events with equal times keep their order.
  static void sortTrack(Collection<_MFEvent>& track);
  int addTrack();
  void deleteTrack(int track);

  // Writing. The file is created new; an existing file is never replaced.
  int write(const char* filename);
  static void writeVLValue(long value, Array<unsigned char>& out);

 private:
  void clearTracks();
  void removeTrackAt(int index);

  int ticksPerQuarterNote;
  int trackState;
  int timeState;
};

// Compares two events by time: 1, -1 or 0.
TAMBLO_API int eventcompare(const void* a, const void* b);

// A text listing of the whole file; the stream is left in decimal.
TAMBLO_API std::ostream& operator<<(std::ostream& out, MidiFile& file);

#endif

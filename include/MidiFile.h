// A Standard MIDI File (formats 0 and 1, ticks per quarter note) in memory: a
// list of tracks, each a list of timed events, with reading, editing and
// writing.
#ifndef TAMBLO_MIDI_FILE_H
#define TAMBLO_MIDI_FILE_H

#include <cstddef>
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
  // failure go to standard output. An object keeps the memory of the events
  // it read for its next reading (erase and the destructor give it back), so
  // a program that reads file after file does best with one object.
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
  // The same bytes to a stream or an open descriptor (a pipe, standard
  // output, a file the caller created), written from where it stands; the
  // descriptor is left open. 1 on success; 0 when the stream or a write
  // failed (errno tells why for a descriptor), with what went before
  // written. Neither ends the process.
  int write(std::ostream& out);
  int write(int fd);
  static void writeVLValue(long value, Array<unsigned char>& out);

  // The complete reading, our own and off at first. While it is on, read
  // keeps every event of the file in order, each with its time and track:
  // meta events as FF, type, length and data (the end of track included, so
  // that its time is kept), system exclusive and escape events as F0 or F7,
  // length and data, channel messages as they are (no markers: a note-on of
  // key 0 to 11 stays a note-on). Running status is that of channel messages
  // only. write then writes the events back as they are, each track ended
  // once, at the latest of its end-of-track events and its other events; a
  // file of one track read as format 1 is written as format 1 again unless
  // tracks were joined, merged or deleted since.
  void setComplete(bool complete);
  bool isComplete() const;
  // The format (0 or 1) of the file read last, as write would keep it; -1
  // before any read and after tracks were joined, merged or deleted.
  int getFormat() const;

  // Reads a file held in memory, as read reads one from disk, with the same
  // messages (name stands for the file in them). read itself takes a file's
  // bytes once, so pipes and FIFOs can be read; a file that is not a regular
  // file (a pipe, a device) is read up to kStreamBound bytes and refused
  // beyond. Memory that cannot be had ends the process with a message on
  // standard error and status 1.
  int readBytes(const unsigned char* data, std::size_t size, const char* name);
  static constexpr std::size_t kStreamBound = std::size_t{256} << 20;

 private:
  void clearTracks();
  void removeTrackAt(int index);
  int readHeader(const unsigned char* data, std::size_t size, const char* name,
                 std::uint32_t& trackCount);
  int readTracks(const unsigned char* data, std::size_t size, std::uint32_t trackCount,
                 const char* name);

  int ticksPerQuarterNote;
  int trackState;
  int timeState;
  bool completeQ;
  int formatRead;  // the format of the file read, -1 when none was or it no longer holds
};

// Compares two events by time: 1, -1 or 0.
TAMBLO_API int eventcompare(const void* a, const void* b);

// A text listing of the whole file; the stream is left in decimal.
TAMBLO_API std::ostream& operator<<(std::ostream& out, MidiFile& file);

#endif

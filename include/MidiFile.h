// A Standard MIDI File in memory (formats 0 and 1, ticks per quarter note;
// every file in the complete reading): a list of tracks, each a list of
// timed events, with reading, editing and writing.
#ifndef TAMBLO_MIDI_FILE_H
#define TAMBLO_MIDI_FILE_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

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

  // The complete reading, off by default. While it is on, read
  // keeps every event of the file in order, each with its time and track:
  // meta events as FF, type, length and data (the end of track included, so
  // that its time is kept), system exclusive and escape events as F0 or F7,
  // length and data, system common messages with their data bytes, channel
  // messages as they are (no markers: a note-on of key 0 to 11 stays a
  // note-on). Running status is that of channel messages only. It reads
  // every kind of Standard MIDI File: formats 0, 1 and 2 (and any other
  // number, read as format 1 is), any number of tracks, a header longer than
  // 6 bytes, chunks of other kinds between the tracks (skipped), a time-code
  // division, a file wrapped in RIFF (RMID). write then writes the events
  // back as they are, each track ended once, at the latest of its
  // end-of-track events and its other events, with the format and division
  // read, unless tracks were joined, merged or deleted since.
  //
  // A file it cannot read is refused: read returns 0, the model is left
  // empty (as erase leaves it, getFormat -1), and getReadError says what is
  // wrong and where ("track 2 at byte 1,234: a data byte with no status
  // before it"), or the system's reason when the file cannot be had ("No
  // such file or directory"). It writes no message and never ends the
  // process; only the progress lines of every reading go to standard output.
  void setComplete(bool complete);
  bool isComplete() const;
  // Empty after a complete reading that succeeded (and before any).
  const std::string& getReadError() const;
  // The format of the file read last (0, 1, 2 or the number its header
  // gives), as write would keep it; -1 before any read and after tracks were
  // joined, merged or deleted. A track added to a format 0 file makes it
  // format 1. In format 2 each track is a sequence of its own, with its own
  // tempo changes (TempoMap(file, track)).
  int getFormat() const;
  // The header's division word as read: ticks per quarter note, or with its
  // high bit set a time-code division (E7 28 is 25 frames a second of 40
  // ticks each). Its ticks per quarter note for a model not read completely.
  int getDivision() const;
  // A time-code division's frames a second (24, 25, 29 for 30 drop-frame,
  // that is 29.97, or 30) and ticks a frame; both 0 for a division in ticks
  // per quarter note. getTicksPerQuarterNote then gives the ticks of one
  // second (of 1.001 s at 29.97 frames), a quarter note at 60 a minute.
  int getFramesPerSecond() const;
  int getTicksPerFrame() const;

  // Reads a file held in memory, as read reads one from disk, with the same
  // messages (name stands for the file in them). read itself takes a file's
  // bytes once, so pipes and FIFOs can be read; a file that is not a regular
  // file (a pipe, a device) is read up to kStreamBound bytes and refused
  // beyond. Memory that cannot be had ends the process with a message on
  // standard error and status 1 (the complete reading refuses the file).
  int readBytes(const unsigned char* data, std::size_t size, const char* name);
  static constexpr std::size_t kStreamBound = std::size_t{256} << 20;

 private:
  void clearTracks();
  void removeTrackAt(int index);
  int readHeader(const unsigned char* data, std::size_t size, const char* name,
                 std::uint32_t& trackCount);
  int readTracks(const unsigned char* data, std::size_t size, std::uint32_t trackCount,
                 const char* name);
  int readWholeFile(const char* filename);
  int readWhole(const unsigned char* data, std::size_t size);
  int refuse(const std::string& reason);
  void setDivision(int division);

  int ticksPerQuarterNote;
  int trackState;
  int timeState;
  bool completeQ;
  int formatRead;    // the format of the file read, -1 when none was or it no longer holds
  int divisionWord;  // the header's division word, -1 when not read completely
  std::string readError;
};

// Compares two events by time: 1, -1 or 0.
TAMBLO_API int eventcompare(const void* a, const void* b);

// A text listing of the whole file; the stream is left in decimal.
TAMBLO_API std::ostream& operator<<(std::ostream& out, MidiFile& file);

#endif

// Writes a single-track Standard MIDI File (format 0, 1000 ticks per quarter
// note) event by event while a program runs, without keeping the events in
// memory. The track's length is filled in when the file is closed.
#ifndef TAMBLO_MIDI_FILE_WRITE_H
#define TAMBLO_MIDI_FILE_WRITE_H

#include <memory>
#include <string>

#include "tamblo_export.h"

class FileIO;

class TAMBLO_API MidiFileWrite {
 public:
  MidiFileWrite();
  MidiFileWrite(const char* filename, int startTime);
  ~MidiFileWrite();
  MidiFileWrite(const MidiFileWrite&) = delete;
  MidiFileWrite& operator=(const MidiFileWrite&) = delete;

  // Closes any open file first. Times are measured from now: startTime is
  // accepted for compatibility and not used.
  void setup(const char* filename, int startTime);
  // The base of the next delta: time, or the library clock's milliseconds
  // when time is negative.
  void start(int time);
  void close();
  // Makes the file on disk a whole MIDI file as it stands, while it stays
  // open: writes an end of track after the events so far, puts the track's
  // length in the header and hands everything to the system. The next event
  // is written over that end of track, so a program that flushes now and
  // then (say every 100 ms) leaves a file every reader reads, with all but
  // the last events, however the program ends. Returns false when the file
  // could not be written (it then holds what the last good flush left).
  // Does nothing and returns true when no file is open.
  bool flush();

  // Each writes a delta and complete MIDI bytes (no running status). A delta
  // that would go back in time is written as 0, and writeAbsolute then keeps
  // the later time it had as the base of the next delta: the file's clock
  // never goes back, so the events after an early one keep their own times.
  void writeAbsolute(int time, int b1);
  void writeAbsolute(int time, int b1, int b2);
  void writeAbsolute(int time, int b1, int b2, int b3);
  void writeRelative(int delta, int b1);
  void writeRelative(int delta, int b1, int b2);
  void writeRelative(int delta, int b1, int b2, int b3);

  // Bytes without a delta, for meta events and the like.
  void writeRaw(unsigned char b1);
  void writeRaw(unsigned char b1, unsigned char b2);
  void writeRaw(unsigned char b1, unsigned char b2, unsigned char b3);
  void writeRaw(unsigned char b1, unsigned char b2, unsigned char b3, unsigned char b4);
  void writeRaw(unsigned char b1, unsigned char b2, unsigned char b3, unsigned char b4,
                unsigned char b5);
  void writeRaw(unsigned char* data, int length);
  void writeVLValue(long value);

 private:
  void writeBytes(const unsigned char* bytes, int count);
  void writeAbsoluteBytes(int time, const unsigned char* bytes, int count);
  void writeRelativeBytes(int delta, const unsigned char* bytes, int count);
  FileIO& file();

  std::unique_ptr<FileIO> midifile;
  int trackSize;
  int lastPlayTime;
  int openQ;
  std::string filename;  // for the messages about it
};

#endif

// Plays a Standard MIDI File on an output port from the application's own
// loop: read a file, play, then check in every pass. Outside beats (taps, a
// conductor's strokes) can realign the playing position and, with the
// tracking methods, set the tempo from their spacing. Note velocities can be
// scaled and capped, and every note moved to channel 0.
//
// Tempo methods: 0 automatic (beats change nothing), 1 constant (beats
// realign), 2 to 5 tracking over 1 to 4 intervals (beats also set the
// tempo). With any method but 0, playing holds once a whole beat has passed
// without a beat.
//
// When the last event of the last track has been sent, check ends the
// process with status 0; open recordings and streamed MIDI files are
// finished first.
#ifndef TAMBLO_MIDI_PERFORM_H
#define TAMBLO_MIDI_PERFORM_H

#include <cstddef>
#include <memory>
#include <vector>

#include "CircularBuffer.h"
#include "MidiFile.h"
#include "MidiOutput.h"
#include "SigTimer.h"
#include "TempoMap.h"
#include "tamblo_export.h"

class TAMBLO_API MidiPerform : public MidiOutput {
 public:
  MidiPerform();
  explicit MidiPerform(const char* filename);
  ~MidiPerform();
  MidiPerform(const MidiPerform&) = delete;
  MidiPerform& operator=(const MidiPerform&) = delete;

  // Loads the file and puts the performer at its start, not playing; notes
  // still sounding from the previous file are silenced. A file that cannot be
  // read is reported on standard output and leaves what the reader kept.
  void read(const char* filename);

  // Starts playing, or resumes from where pause or stop held the position;
  // while playing already, changes nothing. A tempo method that holds plays
  // one beat after it before it waits for an outside beat.
  void play();
  // Holds the position; nothing more is sent until play. Notes that sound
  // go on sounding.
  void pause();
  // As pause, and the notes and sustain pedals that sound are released.
  void stop();
  // Moves the position to the start (see setBeatLocation).
  void rewind();
  // Moves the position to the given beat (negative gives 0): events before
  // it are passed over, later checks play from there. Sounding notes are
  // released, since their ends may lie on the other side of the jump.
  void setBeatLocation(double beat);

  // The playing step: sends every event that has come due, in time order
  // across the tracks (equal times in track order). It allocates nothing
  // and makes no system call but the device writes.
  void check();
  // One outside beat: stamps it, acts by the tempo method and writes the
  // current tempo and position on standard output.
  void beat();

  void setTempoMethod(int method);
  int getTempoMethod();
  // Also gives both beat clocks the tempo, keeping their positions in beats;
  // below 1.0 the process ends with the timer's message.
  void setTempo(double bpm);
  double getTempo();
  // A negative factor is ignored.
  void setAmp(double factor);
  double getAmp();
  // Clamped into 0 to 127.
  void setMaxAmp(int value);
  int getMaxAmp();
  // 1 moves every note to channel 0, 0 keeps channels, any other value only
  // asks; returns the setting.
  int channelCollapse(int state);

  // Whole beats since the start of playing (the held position while not
  // playing).
  int getBeatLocation();
  // The length of one beat in milliseconds.
  double getBeatFraction();
  // Beats per minute from the spacing of the last count + 1 beats; the
  // current tempo when there are too few.
  double getAverageTempo(int count);

  void beat_constant();
  void beat_automatic();
  void beat_tracktempo(int count);

  // ---- beside the above: by default a performance plays as above (the
  // marker-keeping reading, the tempo as set, check ending the process) until
  // the program asks for one of these ----
  // The file as a whole (MidiFile::setComplete) for the next read: its
  // system exclusive and escape messages are sent in time, its notes of keys
  // 0 to 11 as notes, its meta events not at all.
  void setComplete(bool complete);
  bool isComplete() const;
  // Following the file's tempo map: event times go through the map built at
  // read (which only a complete reading gives tempo events), and the tempo
  // is the speed of the file's opening tempo: read and turning following on
  // set it to that tempo, so the file plays as written; setTempo and the
  // tracking beats then scale the whole map (at twice the opening tempo
  // every part plays twice as fast). Beats count quarter notes at the
  // opening tempo.
  void setFollowTempo(bool follow);
  bool getFollowTempo() const;
  // As read, from a file's bytes in memory (MidiFile::readBytes).
  void readBytes(const unsigned char* data, std::size_t size, const char* name);
  // As read, for a program that reports a bad file itself: returns 1 when
  // the file was read, 0 when not, and writes no line of its own.
  int load(const char* filename);
  // Whether check ends the process (status 0) once every track has been
  // played to its end, as it does at first, or leaves the ending to the
  // program: check then only marks the performance finished, and the
  // program's loop sees it through isFinished, and can still check its
  // output before it ends. Reading or rewinding starts a performance anew.
  void setEndAtFinish(bool end);
  bool isFinished() const;
  // The file being performed, and its tempo map.
  MidiFile& getMidiFile();
  const TempoMap& getTempoMap() const;
  // Timing by the clock's fraction: check takes the playing position from
  // the beat clock's time with its fraction of a millisecond, so an event
  // is due at its own time instead of at the next whole millisecond after
  // it. The position that the other calls read stays in whole milliseconds.
  void setFineTiming(bool fine);
  bool getFineTiming() const;
  // Milliseconds from now until check next has something to do: the next
  // event's due time by the clock check reads (0 when it is due already, or
  // when the end of the performance is still to be marked), for a loop that
  // sleeps until then. -1 when the clock alone brings nothing: before play
  // or read, while paused, once finished, and while playing holds, or is
  // going to hold before the next event, for a beat from outside. Reads the
  // clocks only: no allocation, no system call.
  double getDueInMs();

 protected:
  MidiFile midifile;
  double tempo;
  SigTimer beatTimer;
  SigTimer beatIntervalTimer;
  SigTimer beatStampTimer;
  double pauseTime;
  int playingQ;
  CircularBuffer<double> beatTimes;
  std::unique_ptr<int[]> trackIndex;
  int tempoMethod;
  double amp;
  int maxAmp;
  int channelCollapseQ;

 private:
  // The next event of a track not yet sent, in the queue of due events.
  struct Next {
    int time;
    int track;
  };
  void prepare(bool good, const char* filename, bool reportQ = true);
  void queueAll();
  void queueNext(int track);
  int nowInTicks();
  double nowInBeats() const;
  double dueAtMs(int tick);
  double ticksAtBeat(double beat);
  double openingTempo() const;
  void realign();
  void applyTempo(double bpm);
  void moveTo(double beat);
  void sendEvent(_MFEvent& event);
  void sendSystemExclusive(const unsigned char* data, long size);
  void noteSent(const unsigned char* bytes, int count);
  void releaseSounding();

  int trackCount;
  bool followQ;
  bool endAtFinishQ;
  bool finishedQ;
  bool fineQ;
  TempoMap tempoMap;
  // A heap of the tracks' next events, earliest first (equal times in track
  // order): the next due event is found in logarithmic time however many
  // tracks the file has. Its room is reserved at read, so check never
  // allocates.
  std::vector<Next> queue;
  // What the performance has left sounding, for stop and jumps: a bit per
  // key and channel, and the channels whose sustain pedal is down.
  unsigned char soundingKeys[16][128 / 8];
  unsigned char sustainDown[16];
};

#endif

// A monophonic MIDI voice: an output that remembers the note it sounds, so
// that a new note first releases the old one and releasing needs no
// arguments. A note is released with a note-on of velocity 0, never a
// note-off. Times are read from Voice::timer, shared by all voices, so the
// times of different voices compare.
#ifndef TAMBLO_VOICE_H
#define TAMBLO_VOICE_H

#include "MidiOutput.h"
#include "SigTimer.h"
#include "tamblo_export.h"

class TAMBLO_API Voice : public MidiOutput {
 public:
  Voice();
  explicit Voice(int channel);
  // A new output of its own with the other's next note; the copy is silent.
  Voice(const Voice& other);
  Voice& operator=(const Voice&) = delete;
  // Releases the sounding note.
  ~Voice();

  // The stored note, after releasing the sounding one. Velocity 0 is a release.
  void play();
  void play(int key, int vel);
  void play(int chan, int key, int vel);
  void off();
  // The velocity of the sounding note; 0 while silent.
  int status() const;

  // On the voice's channel.
  int pc(int program);
  int cont(int controller, int value);
  int sustain(int status);

  // The next note only; a sounding note is not touched.
  void setChannel(int channel);
  void setChan(int channel);
  void setKeynum(int keynum);
  void setKey(int keynum);
  void setVelocity(int velocity);
  void setVel(int velocity);
  int getChannel() const;
  int getChan() const;
  int getKeynum() const;
  int getKey() const;
  int getVelocity() const;
  int getVel() const;
  int getOnTime() const;
  int getOffTime() const;

  static SigTimer timer;

 protected:
  int channel;
  int keynum;
  int velocity;
  int onTime;
  int offTime;
  int oldChannel;
  int oldKeynum;
  int oldVelocity;
};

#endif

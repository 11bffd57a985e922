/*
 * Plays one note at a time on a MIDI output. The channel, keynum and velocity fields describe the
 * next note, while their old counterparts remember the one last sent, so a setting can change
 * while a note sounds and off still ends the right one. play ends the sounding note before it
 * sends the next, and the destructor ends whatever is left.
 */
#include "Voice.h"

SigTimer Voice::timer;

Voice::Voice() : Voice(0) {}

Voice::Voice(int newChannel)
    : MidiOutput(),
      channel(newChannel),
      keynum(0),
      velocity(0),
      onTime(0),
      offTime(0),
      oldChannel(newChannel),
      oldKeynum(0),
      oldVelocity(0) {}

// A copy takes the settings but not the sounding note: with oldVelocity 0, its off and destructor
// send nothing for it.
Voice::Voice(const Voice& other)
    : MidiOutput(),
      channel(other.channel),
      keynum(other.keynum),
      velocity(other.velocity),
      onTime(0),
      offTime(0),
      oldChannel(0),
      oldKeynum(0),
      oldVelocity(0) {}

Voice::~Voice() { off(); }

void Voice::play() {
  off();
  MidiOutput::play(channel, keynum, velocity);
  oldChannel = channel;
  oldKeynum = keynum;
  oldVelocity = velocity;
  // A note of velocity 0 is a note-off in MIDI, so it sets offTime and leaves onTime alone.
  if (velocity != 0) {
    onTime = timer.getTime();
  } else {
    offTime = timer.getTime();
  }
}

void Voice::play(int key, int vel) {
  keynum = key;
  velocity = vel;
  play();
}

void Voice::play(int chan, int key, int vel) {
  channel = chan;
  play(key, vel);
}

void Voice::off() {
  if (oldVelocity == 0) return;
  offTime = timer.getTime();
  MidiOutput::play(oldChannel, oldKeynum, 0);
  oldVelocity = 0;
}

int Voice::status() const { return oldVelocity; }

int Voice::pc(int program) { return MidiOutput::pc(channel, program); }

int Voice::cont(int controller, int value) { return MidiOutput::cont(channel, controller, value); }

int Voice::sustain(int state) { return MidiOutput::sustain(channel, state); }

void Voice::setChannel(int newChannel) { channel = newChannel; }
void Voice::setChan(int newChannel) { setChannel(newChannel); }
void Voice::setKeynum(int newKeynum) { keynum = newKeynum; }
void Voice::setKey(int newKeynum) { setKeynum(newKeynum); }
void Voice::setVelocity(int newVelocity) { velocity = newVelocity; }
void Voice::setVel(int newVelocity) { setVelocity(newVelocity); }

int Voice::getChannel() const { return channel; }
int Voice::getChan() const { return getChannel(); }
int Voice::getKeynum() const { return keynum; }
int Voice::getKey() const { return getKeynum(); }
int Voice::getVelocity() const { return velocity; }
int Voice::getVel() const { return getVelocity(); }
int Voice::getOnTime() const { return onTime; }
int Voice::getOffTime() const { return offTime; }

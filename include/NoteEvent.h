// A note that starts at its on time and stops after its duration, played on
// the event buffer it acts on: p0 channel, p1 key, p2 velocity, p3 off
// velocity.
#ifndef TAMBLO_NOTE_EVENT_H
#define TAMBLO_NOTE_EVENT_H

#include "TwoStageEvent.h"
#include "tamblo_export.h"

class TAMBLO_API NoteEvent : public TwoStageEvent {
 public:
  // Channel 0, key 0, both velocities 127.
  NoteEvent();
  ~NoteEvent() override;

  void setChannel(int value);
  void setChan(int value);
  void setKeyno(int value);
  void setKey(int value);
  void setVelocity(int value);
  void setVel(int value);
  void setOffVelocity(int value);
  void setOffVel(int value);
  int getChannel() const;
  int getChan() const;
  int getKeyno() const;
  int getKey() const;
  int getVelocity() const;
  int getVel() const;
  int getOffVelocity() const;
  int getOffVel() const;

  // Active: plays the note and makes it sounding; sounding: stops it.
  void action(EventBuffer* buffer) override;
  void action(EventBuffer& buffer) override;
  // Sends the note-off only for a sounding note.
  void off(EventBuffer* buffer) override;
  void off(EventBuffer& buffer) override;

  // The record, as Event::print writes it.
  void print() const;
};

#endif

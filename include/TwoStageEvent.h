// An event that acts twice: at time1 (the on time) and at time1 + time2 (time2
// is the duration). A type code of subtype 1 makes it act as a NoteEvent.
#ifndef TAMBLO_TWO_STAGE_EVENT_H
#define TAMBLO_TWO_STAGE_EVENT_H

#include "Event.h"
#include "tamblo_export.h"

class TAMBLO_API TwoStageEvent : public Event {
 public:
  TwoStageEvent();
  ~TwoStageEvent() override;

  void setOnTime(int t);
  void setDuration(int d);
  void setDur(int d);
  void setOnDur(int t, int d);
  // The duration up to t, from the on time set before.
  void setOff(int t);
  // Ends at t after lasting d.
  void setOffDur(int t, int d);
  int getOnTime() const;
  int getDuration() const;
  int getDur() const;
  int getOffTime() const;

  void action(EventBuffer* buffer) override;
  void action(EventBuffer& buffer) override;
  void off(EventBuffer* buffer) override;
  void off(EventBuffer& buffer) override;

  // The record, as Event::print writes it.
  void print() const;
};

#endif

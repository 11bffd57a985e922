// An event that acts at every check at which time1 is not in the future,
// until its work switches it off. A type code of subtype 1 makes it act as a
// FunctionEvent.
#ifndef TAMBLO_MULTI_STAGE_EVENT_H
#define TAMBLO_MULTI_STAGE_EVENT_H

#include "Event.h"
#include "tamblo_export.h"

class TAMBLO_API MultiStageEvent : public Event {
 public:
  MultiStageEvent();
  ~MultiStageEvent() override;

  void setOnTime(int t);
  void setDuration(int d);
  void setDur(int d);
  void setOnDur(int t, int d);
  int getOnTime() const;
  // The duration is stored for the event's own work; nothing here uses it.
  int getDuration() const;
  int getDur() const;
  // The duration itself, not an end time.
  int getOffTime() const;

  void action(EventBuffer* buffer) override;
  void action(EventBuffer& buffer) override;
  void off(EventBuffer* buffer) override;
  void off(EventBuffer& buffer) override;

  // The record, as Event::print writes it.
  void print() const;
};

#endif

// An event that acts once, at time1, and is then finished. A type code of
// subtype 1 makes it act as a MidiEvent.
#ifndef TAMBLO_ONE_STAGE_EVENT_H
#define TAMBLO_ONE_STAGE_EVENT_H

#include "Event.h"
#include "tamblo_export.h"

class TAMBLO_API OneStageEvent : public Event {
 public:
  OneStageEvent();
  ~OneStageEvent() override;

  void setTime(int t);
  int getTime() const;
  int getActionTime() const;

  void action(EventBuffer* buffer) override;
  void action(EventBuffer& buffer) override;
  void off(EventBuffer* buffer) override;
  void off(EventBuffer& buffer) override;
};

#endif

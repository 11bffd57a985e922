// Calls an application function each time it is due. The function gets the
// event itself (in a buffer: the slot, so what it changes stays there) and
// decides what comes next: move time1 forward to run again later, leave it
// to run at the next check, or set status 0 to end.
//
// The function pointer lives at the start of the record's data area; p0 to
// p2 are free for the function's use (channel, key, velocity).
#ifndef TAMBLO_FUNCTION_EVENT_H
#define TAMBLO_FUNCTION_EVENT_H

#include "MultiStageEvent.h"
#include "tamblo_export.h"

class TAMBLO_API FunctionEvent : public MultiStageEvent {
 public:
  using Function = void (*)(FunctionEvent&, EventBuffer&);

  // No function.
  FunctionEvent();
  ~FunctionEvent() override;

  void setFunction(Function function);
  Function getFunction() const;

  void setChannel(int value);
  void setChan(int value);
  void setKeyno(int value);
  void setKey(int value);
  void setVelocity(int value);
  void setVel(int value);
  int getChannel() const;
  int getChan() const;
  int getKeyno() const;
  int getKey() const;
  int getVelocity() const;
  int getVel() const;
  int getOffVelocity() const;
  int getOffVel() const;

  // Calls the function while the event is on or active; nothing without one.
  void action(EventBuffer* buffer) override;
  void action(EventBuffer& buffer) override;
  void off(EventBuffer* buffer) override;
  void off(EventBuffer& buffer) override;

  // The record, as Event::print writes it.
  void print() const;
};

static_assert(sizeof(FunctionEvent::Function) <= 16, "the function fits the data area");

#endif

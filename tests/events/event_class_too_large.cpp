// Compiled by events.cmake: an event class larger than a slot of the event
// buffer does not compile when inserted as itself; the same class made
// small enough does.
#include <EventBuffer.h>
#include <OneStageEvent.h>

class Log : public OneStageEvent {
 public:
#ifdef SMALL_ENOUGH
  char lines[72];
#else
  char lines[80];
#endif
};

int insertLog(EventBuffer& buffer, const Log& log) { return buffer.insert(log); }

/*
 * Answers the public scheduling queries with the inline rules EventBuffer uses.
 */
#include "events/EventSchedule.h"

using tamblo::detail::EventRecordAccess;

int Event::isdead() const { return EventRecordAccess::dead(*this) ? 1 : 0; }

int Event::getActionTime() const { return EventRecordAccess::dueTime(*this); }

// An opt-in real-time mode for programs that must keep time on a busy
// machine. Nothing in the library turns it on by itself.
#ifndef TAMBLO_REALTIME_H
#define TAMBLO_REALTIME_H

#include "tamblo_export.h"

namespace tamblo {

// Puts the calling thread and the MIDI input reader thread (running now or
// started later) at a real-time priority (SCHED_FIFO) as far as the system
// allows (RLIMIT_RTPRIO bounds it for a user without CAP_SYS_NICE), locks the
// process's memory, present and future, and sets the calling thread's timer
// slack to its minimum. What the system refuses is reported in one warning
// line on standard error, with the reason, and the program goes on without
// it. True when everything was granted. Calling it again does it again for
// the calling thread.
TAMBLO_API bool enableRealTime();

// Whether enableRealTime has been called in this process.
TAMBLO_API bool realTimeEnabled();

}  // namespace tamblo

#endif

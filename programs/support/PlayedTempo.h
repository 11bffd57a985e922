// The tempo a performance plays at its current beat, for tamblo-play's
// status line: the file's tempo map at that point, scaled as the
// performance scales the whole map (-t and the beats tapped).
#ifndef TAMBLO_PROGRAMS_PLAYED_TEMPO_H
#define TAMBLO_PROGRAMS_PLAYED_TEMPO_H

#include "MidiPerform.h"

namespace tamblo::programs {

// Quarter notes a minute. Following the map, beat n lies n quarter notes of
// the opening tempo into the file, and the tempo there is the map's, times
// the performance's tempo over the opening one; without a map, the
// performance's tempo.
double playedTempo(MidiPerform& perform);

}  // namespace tamblo::programs

#endif

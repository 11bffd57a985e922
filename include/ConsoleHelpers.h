// Free helpers for console MIDI programs: General MIDI instrument names, the
// scaling of 7-bit values onto a range, and text boxes 79 characters wide.
#ifndef TAMBLO_CONSOLE_HELPERS_H
#define TAMBLO_CONSOLE_HELPERS_H

#include "tamblo_export.h"

// The General MIDI name of a program number; numbers wrap around modulo 128,
// negative ones too (-1 is 127).
TAMBLO_API const char* GeneralMidiName(int program);

// A MIDI value 0..127 scaled onto min..max: linear up to 126, max from 127 up.
TAMBLO_API int midiscale(int value, int min, int max);

// Box lines on standard output, each ended by a newline and flushed. With
// texts of at most 77 characters every line is 79 characters long.
TAMBLO_API void printboxtop();
TAMBLO_API void printtopline();
TAMBLO_API void printboxbottom();
TAMBLO_API void printbottomline();
TAMBLO_API void printintermediateline();
TAMBLO_API void printstringline(const char* text);
TAMBLO_API void psl(const char* text);
TAMBLO_API void printcenterline(const char* text);
TAMBLO_API void pcl(const char* text);

#endif

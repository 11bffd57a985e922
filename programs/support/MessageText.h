// A MIDI message shown to people: one line of words ("ch 1  note-on  C4 (60)
// velocity 100") or of hexadecimal bytes. Channels count from 1, keys are
// named with middle C (60) as C4, pitch bend is signed around its centre
// (-8192 to 8191).
#ifndef TAMBLO_PROGRAMS_MESSAGE_TEXT_H
#define TAMBLO_PROGRAMS_MESSAGE_TEXT_H

#include <cstddef>
#include <string>

namespace tamblo::programs {

// "C4", "F#-1": the key's name and octave (keys 0 to 127).
std::string keyName(int key);

// The General MIDI name of a controller, or "" where it has none.
const char* controllerName(int controller);

// "90 3C 64": at most the first most bytes, then " ..." when there are more.
std::string hexBytes(const unsigned char* bytes, size_t count, size_t most);

// The message in words; bytes holds one whole message (a system exclusive
// message from F0 to F7).
std::string messageText(const unsigned char* bytes, size_t count);

}  // namespace tamblo::programs

#endif

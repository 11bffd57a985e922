// Single key presses from the terminal on standard input, read without
// waiting for the return key and without echo.
#ifndef TAMBLO_KEYBOARD_INPUT_UNIX_H
#define TAMBLO_KEYBOARD_INPUT_UNIX_H

#include <termios.h>

#include "tamblo_export.h"

// While at least one object exists, the terminal on standard input is in
// non-canonical mode without echo (one byte per read, no time limit); the
// last object to go puts the settings found by the first one back. The
// settings belong to the process, so the class keeps them in static members.
class TAMBLO_API KeyboardInput_unix {
 public:
  KeyboardInput_unix();
  // A copy is one more live object: it keeps the terminal raw as long as it lives.
  KeyboardInput_unix(const KeyboardInput_unix& other);
  KeyboardInput_unix& operator=(const KeyboardInput_unix& other) = default;
  ~KeyboardInput_unix();

  // Saves the settings of standard input and puts the raw ones in force.
  void initialize();
  // Puts the saved settings back.
  void deinitialize();
  // Raw settings in force again (after oldset).
  void newset();
  // Saved settings in force, for a while of normal line input.
  void oldset();
  // Applies again whichever of the two this object put in force last.
  void reset();

  // 1 when a byte can be read from standard input without waiting, else 0.
  int hit();
  // Waits for one byte and returns it as a signed char (bytes 128..255 come
  // back negative); -1 at the end of the input.
  int getch();

  static int classCount;
  static termios original_io;
  static termios current_io;

 private:
  int currentMode = 0;
};

#endif

#include "KeyboardInput_unix.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "Diagnostic.h"
#include "foundation/DiagnosticHook.h"

using tamblo::Diagnostic;

int KeyboardInput_unix::classCount = 0;
termios KeyboardInput_unix::original_io{};
termios KeyboardInput_unix::current_io{};

namespace {

// TCSANOW: the new settings take effect at once, pending output is not drained.
bool applyToStdin(const termios& settings) {
  return tcsetattr(STDIN_FILENO, TCSANOW, &settings) == 0;
}

void applyOrFail(const termios& settings) {
  if (!applyToStdin(settings)) {
    // "coult" as applications match it; do not correct.
    Diagnostic::fatal(Diagnostic::Out, "Error: coult not set Terminal I/O values.");
  }
}

// A fatal message elsewhere ends the process without destructors; the
// terminal must not be left without echo for the shell that started us.
void restoreAtEnd() {
  if (KeyboardInput_unix::classCount > 0) {
    applyToStdin(KeyboardInput_unix::original_io);
  }
}

}  // namespace

KeyboardInput_unix::KeyboardInput_unix() {
  if (classCount <= 0) {
    initialize();
  }
  classCount++;
}

KeyboardInput_unix::KeyboardInput_unix(const KeyboardInput_unix& other)
    : currentMode(other.currentMode) {
  classCount++;
}

KeyboardInput_unix::~KeyboardInput_unix() {
  classCount--;
  if (classCount <= 0) {
    deinitialize();
  }
}

void KeyboardInput_unix::initialize() {
  if (tcgetattr(STDIN_FILENO, &original_io) != 0) {
    Diagnostic::fatal(Diagnostic::Out, "Error: could not access terminal settings");
  }
  tamblo::detail::addEndCleanup(restoreAtEnd);
  current_io = original_io;
  current_io.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  current_io.c_cc[VMIN] = 1;
  current_io.c_cc[VTIME] = 0;
  applyOrFail(current_io);
  currentMode = 1;
}

void KeyboardInput_unix::deinitialize() {
  if (!applyToStdin(original_io)) {
    Diagnostic::fatal(Diagnostic::Out, "Error: could not restore original terminal I/O settings.");
  }
  currentMode = 0;
}

void KeyboardInput_unix::newset() {
  applyOrFail(current_io);
  currentMode = 1;
}

void KeyboardInput_unix::oldset() {
  applyOrFail(original_io);
  currentMode = 0;
}

void KeyboardInput_unix::reset() { applyOrFail(currentMode == 1 ? current_io : original_io); }

int KeyboardInput_unix::hit() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) <= 0) {
    return 0;
  }
  // An end of input or an error also lets the next read return at once.
  return (input.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

int KeyboardInput_unix::getch() {
  // Straight from the descriptor: a stream buffer could swallow several bytes
  // of one burst (an arrow key's escape sequence) where hit() cannot see them.
  unsigned char byte = 0;
  for (;;) {
    ssize_t count = read(STDIN_FILENO, &byte, 1);
    if (count == 1) {
      return static_cast<signed char>(byte);
    }
    if (count < 0 && errno == EINTR) {
      continue;
    }
    // Standard input left non-blocking (the flag belongs to the open file,
    // which other programs share) must still make us wait for the key rather
    // than answer -1 as if the input had ended.
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd input{STDIN_FILENO, POLLIN, 0};
      if (poll(&input, 1, -1) >= 0 || errno == EINTR) {
        continue;
      }
    }
    return -1;
  }
}

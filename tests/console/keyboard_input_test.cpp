/*
 * Runs KeyboardInput_unix against pseudo-terminals and checks which terminal settings are in force
 * at each step and what hit() and getch() return. Most of the work happens in a child process
 * whose standard input is the slave end, because the class acts on descriptor 0 and some cases end
 * the process. The child prints short words such as raw or cooked, and the parent compares the
 * collected output as one string. Terminal holds both ends: the test types on the master, the
 * child reads from the slave. The saved settings and the object count are static, so their state
 * carries over from one object to the next within a child.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "Diagnostic.h"
#include "KeyboardInput_unix.h"
#include "TempDir.h"

using tamblo::test::ChildOptions;
using tamblo::test::endedFatally;
using tamblo::test::runInChild;
using tamblo::test::Stream;

namespace {

// Compares member by member instead of comparing the whole struct as raw memory, so padding bytes
// cannot make equal settings look different. The speeds go through the accessor functions because
// their storage differs between platforms.
bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

// A failure is printed rather than returned. Inside a child the text lands in the captured output
// and spoils the comparison there; the caller then works with a zeroed termios.
termios settingsOf(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) std::cout << "[tcgetattr failed]";
  return t;
}

// The settings in force on standard input, in one word.
std::string mode() {
  termios t = settingsOf(0);
  bool canonical = t.c_lflag & ICANON;
  bool echo = t.c_lflag & ECHO;
  // Raw needs more than the two flags to be off: with MIN 1 and TIME 0 a read blocks until one
  // byte is there. The MIN 4 and TIME 9 that Terminal sets up would therefore report "mixed" if an
  // object cleared the flags but left these two alone.
  if (!canonical && !echo && t.c_cc[VMIN] == 1 && t.c_cc[VTIME] == 0) return "raw";
  if (canonical && echo) return "cooked";
  return "mixed";
}

// The raw settings are exactly the given ones with three changes.
bool rawFrom(const termios& initial, const termios& raw) {
  // Builds the expected settings from the initial ones, so a fourth change shows up as a
  // difference. ISIG and the input flags are among what must stay as it was.
  termios expected = initial;
  expected.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  expected.c_cc[VMIN] = 1;
  expected.c_cc[VTIME] = 0;
  return sameSettings(expected, raw);
}

// Waits (bounded) until at least count bytes can be read from standard input.
bool waitForInput(int count) {
  // 2000 rounds of 5 ms give about ten seconds before the wait gives up. The callers print a
  // marker on false, so a lost byte appears as a text mismatch and not as a hang.
  for (int i = 0; i < 2000; ++i) {
    int ready = 0;
    if (ioctl(0, FIONREAD, &ready) == 0 && ready >= count) return true;
    usleep(5000);
  }
  return false;
}

// A real pseudo-terminal whose slave becomes the child's standard input.
// The slave starts in canonical mode with echo and a recognisable MIN/TIME
// pair, so that the exact restoration of every setting shows.
class Terminal {
 public:
  Terminal() {
    // If this fails both descriptors keep their -1, and the destructor then closes nothing.
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    termios t = settingsOf(slave_);
    // ISIG is switched on explicitly because a later test clears it and needs that to be a real
    // change.
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_cc[VMIN] = 4;
    t.c_cc[VTIME] = 9;
    tcsetattr(slave_, TCSANOW, &t);
    // The settings are read back instead of keeping t, since tcsetattr reports success even when
    // it could carry out just part of the request. What the terminal really holds is the reference
    // for later comparisons.
    initial_ = settingsOf(slave_);
  }
  ~Terminal() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  // The destructor closes both descriptors, so a copy would close the same numbers a second time.
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  int slave() const { return slave_; }
  const termios& initial() const { return initial_; }

  // Gives the body the slave as standard input. The parent keeps its own two descriptors open, so
  // the terminal outlives the child and its settings can still be inspected afterwards. The time
  // limit ends a getch that would wait for a key that does not come.
  tamblo::test::ChildResult run(const std::function<void()>& body) {
    ChildOptions options;
    options.stdinFd = slave_;
    options.timeoutSeconds = 30;
    return runInChild(body, options);
  }

  // Presses keys: the bytes come in as if typed.
  void type(const std::string& keys) const {
    // Bytes written to the master pass through the line discipline before they are readable on the
    // slave. They may arrive a moment later, which is why callers that use hit() next call
    // waitForInput first.
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
      std::cout << "[write failed]";
    }
  }

  // What the terminal showed since the last call: a marker is written on the
  // slave and everything the master reads before it is returned. Whatever the
  // line discipline echoed for bytes already read comes before the marker.
  std::string shown() const {
    // Writes to descriptor 0 and not to slave_, so this works inside the child, where standard
    // input is the slave and openpty has opened it for writing too. The marker byte 0x01 must not
    // occur in what the terminal is expected to show.
    if (write(0, "\x01", 1) != 1) return "[marker failed]";
    std::string seen;
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      // The limit of ten seconds applies to a single byte. On failure the text seen so far is
      // returned with a note, so the mismatch tells how far it got.
      if (poll(&p, 1, 10000) <= 0) return seen + "[no marker]";
      char ch;
      if (read(master_, &ch, 1) != 1) return seen + "[read failed]";
      if (ch == '\x01') return seen;
      seen += ch;
    }
  }

 private:
  // -1 stands for not open; the destructor tests for it.
  int master_ = -1;
  int slave_ = -1;
  termios initial_{};
};

}  // namespace

TEST(KeyboardInput, RawWhileAnObjectLivesAndTheSavedSettingsComeBack) {
  Terminal terminal;
  const termios initial = terminal.initial();
  auto r = terminal.run([&] {
    // Printed before an object exists, to show that the count starts at 0 and the terminal is
    // still cooked.
    std::cout << mode() << " " << KeyboardInput_unix::classCount;
    {
      // The inner block ends the object's life before the last two lines print, so they describe
      // the state after destruction.
      KeyboardInput_unix keyboard;
      std::cout << " " << mode() << " " << KeyboardInput_unix::classCount;
      std::cout << (sameSettings(KeyboardInput_unix::original_io, initial) ? " saved"
                                                                           : " not-saved");
      // Reads the terminal itself, while the neighbouring checks compare the static copies
      // original_io and current_io. Together they show that the class's records and the real
      // settings agree.
      std::cout << (rawFrom(initial, settingsOf(0)) ? " three-changes" : " other-changes");
      std::cout << (sameSettings(KeyboardInput_unix::current_io, settingsOf(0)) ? " current"
                                                                                : " not-current");
    }
    std::cout << " " << mode() << " " << KeyboardInput_unix::classCount;
    std::cout << (sameSettings(settingsOf(0), initial) ? " exact" : " changed");
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "cooked 0 raw 1 saved three-changes current cooked 0 exact");
  EXPECT_EQ(r.err, "");
}

// Restoring is tied to the number of living objects, not to the object that switched the terminal
// to raw. The first one goes away first here, and the mode must stay raw until the count reaches
// 0.
TEST(KeyboardInput, OnlyTheLastObjectRestores) {
  Terminal terminal;
  auto r = terminal.run([] {
    auto first = std::make_unique<KeyboardInput_unix>();
    auto second = std::make_unique<KeyboardInput_unix>();
    // A copy has to be counted as well. If it were not, the count would read 2 and the terminal
    // would turn cooked as soon as second is reset, while copy still lives.
    auto copy = std::make_unique<KeyboardInput_unix>(*second);
    std::cout << KeyboardInput_unix::classCount;
    first.reset();
    std::cout << " " << mode();
    second.reset();
    std::cout << " " << mode();
    copy.reset();
    std::cout << " " << mode() << " " << KeyboardInput_unix::classCount;
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "3 raw raw cooked 0");
}

TEST(KeyboardInput, ASecondObjectLeavesTheTerminalAlone) {
  Terminal terminal;
  auto r = terminal.run([] {
    KeyboardInput_unix first;
    // Puts the terminal back to cooked while the count is still 1. Constructing second must then
    // not apply the raw settings again, so cooked is what shows.
    first.oldset();
    KeyboardInput_unix second;
    std::cout << mode();
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "cooked");
}

TEST(KeyboardInput, SettingsAreSavedAnewAtEachFirstConstruction) {
  Terminal terminal;
  auto r = terminal.run([] {
    { KeyboardInput_unix keyboard; }
    termios changed = settingsOf(0);
    // ISIG does not enter into mode(), so the terminal still counts as cooked, yet it differs from
    // what the first object saved. Restoring the older copy would bring ISIG back and print
    // "other".
    changed.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    tcsetattr(0, TCSANOW, &changed);
    {
      KeyboardInput_unix keyboard;
      std::cout << mode() << ((settingsOf(0).c_lflag & ISIG) ? " isig" : " no-isig");
    }
    std::cout << (sameSettings(settingsOf(0), changed) ? " restored-changed" : " other");
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "raw no-isig restored-changed");
}

TEST(KeyboardInput, OldsetNewsetAndReset) {
  Terminal terminal;
  auto r = terminal.run([] {
    KeyboardInput_unix keyboard;
    // From here on the object's chosen settings are the original ones, so the reset that follows
    // yields cooked again and not raw. After newset the same call yields raw: reset re-applies the
    // last choice.
    keyboard.oldset();
    std::cout << mode();
    keyboard.reset();
    std::cout << " " << mode();
    keyboard.newset();
    std::cout << " " << mode();
    keyboard.reset();
    std::cout << " " << mode();
    // reset puts the object's settings back after someone else changed them
    termios cooked = KeyboardInput_unix::original_io;
    // Changes the terminal behind the object's back. The last choice was newset, so the following
    // reset must bring raw back even though no method of the object was involved in the change.
    tcsetattr(0, TCSANOW, &cooked);
    keyboard.reset();
    std::cout << " " << mode();
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "cooked cooked raw raw raw");
}

TEST(KeyboardInput, HitDoesNotWaitAndGetchDoesNotEcho) {
  Terminal terminal;
  auto r = terminal.run([&terminal] {
    // The probe sees an echo when there is one: non-canonical with echo.
    termios echoing = settingsOf(0);
    // Copied before the flags are changed. The object constructed later saves whatever is in
    // force, so these settings have to be back by then.
    const termios initial = echoing;
    echoing.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    echoing.c_cc[VMIN] = 1;
    tcsetattr(0, TCSANOW, &echoing);
    terminal.type("q");
    char ch = 0;
    // Waiting for the byte also orders the echo: once it is readable the line discipline has
    // already echoed it, so the echo comes before the marker that shown() writes.
    if (!waitForInput(1) || read(0, &ch, 1) != 1) std::cout << "[control read failed]";
    // This is the control. Without it, the empty result for getch at the end would also pass if
    // shown() were unable to see an echo at all.
    std::cout << "control:" << terminal.shown();
    tcsetattr(0, TCSANOW, &initial);

    KeyboardInput_unix keyboard;
    std::cout << " hit:" << keyboard.hit();
    terminal.type("x");
    // hit() does not wait, so it could return 0 if asked before the byte has passed through the
    // terminal.
    if (!waitForInput(1)) std::cout << "[no input]";
    std::cout << " hit:" << keyboard.hit();
    std::cout << " key:" << keyboard.getch();
    std::cout << " hit:" << keyboard.hit();
    std::cout << " shown:[" << terminal.shown() << "]";
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  // The key is printed as a number: x is 120. The last hit is 0 again because getch has consumed
  // the byte.
  EXPECT_EQ(r.out, "control:q hit:0 hit:1 key:120 hit:0 shown:[]");
}

TEST(KeyboardInput, GetchWaitsForTheKey) {
  Terminal terminal;
  auto r = terminal.run([&terminal] {
    KeyboardInput_unix keyboard;
    terminal.type("k");
    // No waiting here: getch itself blocks until the byte has come through.
    std::cout << keyboard.getch();
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "107");
}

TEST(KeyboardInput, GetchWaitsEvenWhenStandardInputIsNonBlocking) {
  Terminal terminal;
  auto r = terminal.run([&terminal] {
    KeyboardInput_unix keyboard;
    // With this flag a plain read on an empty terminal fails at once with EAGAIN. getch must keep
    // waiting in that case and not hand the failure back as a key.
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    // The key comes a little later, so that getch finds nothing at first.
    std::thread typist([&terminal] {
      usleep(200000);
      terminal.type("k");
    });
    std::cout << keyboard.getch();
    // The thread must be joined before the body ends, since destroying a joinable std::thread
    // terminates the process.
    typist.join();
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "107");
}

TEST(KeyboardInput, BytesComeBackAsSignedCharsWithInputTranslationKept) {
  struct Row {
    std::string typed;
    std::string keys;  // getch results, blank-separated
  };
  // Bytes from 0x80 up come back negative: 0xe9 is 233, and 233 - 256 gives -23. Consequently 0xff
  // gives -1, the same number getch returns at the end of input in
  // ALostTerminalIsFatalOnStandardOutput. The arrow key arrives as three separate results, one for
  // each byte of its escape sequence.
  const Row rows[] = {
      {"a", "97"},
      {"\x7f", "127"},
      {"\x80", "-128"},
      {"\xe9", "-23"},
      {"\xff", "-1"},
      {"\r", "10"},  // carriage return still becomes a newline
      {"\x1b[A", "27 91 65"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keys);
    Terminal terminal;
    auto r = terminal.run([&] {
      KeyboardInput_unix keyboard;
      terminal.type(row.typed);
      // The full burst must be there before the loop starts, because the loop ends at the first
      // hit() that returns 0. The translation of \r to a newline keeps the number of bytes the
      // same.
      if (!waitForInput(static_cast<int>(row.typed.size()))) std::cout << "[no input]";
      // Every byte of one burst stays visible to hit() until it is read.
      const char* separator = "";
      while (keyboard.hit()) {
        std::cout << separator << keyboard.getch();
        separator = " ";
      }
    });
    EXPECT_TRUE(r.exitedWith(0)) << r;
    EXPECT_EQ(r.out, row.keys);
  }
}

TEST(KeyboardInput, StandardInputThatIsNoTerminalIsFatalOnStandardOutput) {
  tamblo::test::TempDir dir;
  // The file has content, so construction fails because the descriptor is no terminal and not
  // because there is nothing to read.
  tamblo::test::writeFile(dir.file("keys"), "abc");
  int file = open(dir.file("keys").c_str(), O_RDONLY);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_GE(file, 0);
  struct Row {
    const char* name;
    int fd;
  };
  // Construction alone must end the process, so the child's body does nothing else. The error goes
  // to standard output, without a full stop at its end.
  for (const Row& row : {Row{"/dev/null", -1}, Row{"file", file}, Row{"pipe", pipeEnds[0]}}) {
    SCOPED_TRACE(row.name);
    ChildOptions options;
    options.stdinFd = row.fd;
    auto r = runInChild([] { KeyboardInput_unix keyboard; }, options);
    EXPECT_TRUE(endedFatally(r, Stream::Out, "Error: could not access terminal settings\n"));
  }
  close(file);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

// When the other side of the terminal goes away (its master is closed), the
// settings can no longer be applied.
TEST(KeyboardInput, ALostTerminalIsFatalOnStandardOutput) {
  // Both texts are compared byte for byte. Applying settings and restoring them at the last
  // destruction report differently, which lets the table tell where the process ended.
  const std::string cannotSet = "Error: coult not set Terminal I/O values.\n";
  const std::string cannotRestore = "Error: could not restore original terminal I/O settings.\n";
  struct Row {
    const char* name;
    std::function<void(KeyboardInput_unix&)> act;
    std::string out;
  };
  // The empty action reaches the destructor at the end of the child's body, and that is where it
  // fails. In the last row hit() gives 1, because end of input counts as readable, and getch gives
  // -1; both return normally before the destructor ends the process.
  const Row rows[] = {
      {"newset", [](KeyboardInput_unix& k) { k.newset(); }, cannotSet},
      {"oldset", [](KeyboardInput_unix& k) { k.oldset(); }, cannotSet},
      {"reset", [](KeyboardInput_unix& k) { k.reset(); }, cannotSet},
      {"last destruction", [](KeyboardInput_unix&) {}, cannotRestore},
      {"reading at the end",
       [](KeyboardInput_unix& k) { std::cout << k.hit() << " " << k.getch() << "\n"; },
       "1 -1\n" + cannotRestore},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = runInChild([&row] {
      int master = -1;
      int slave = -1;
      if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
      // After this pair of calls descriptor 0 is the child's one reference to the slave, as with a
      // real standard input.
      dup2(slave, 0);
      close(slave);
      KeyboardInput_unix keyboard;
      // The master is closed after construction, since the object needs a working terminal to save
      // and change its settings first.
      close(master);
      row.act(keyboard);
    });
    EXPECT_TRUE(endedFatally(r, Stream::Out, row.out));
  }
}

TEST(KeyboardInput, TheTerminalIsLeftAsItWasFound) {
  Terminal terminal;
  auto r = terminal.run([] {
    KeyboardInput_unix keyboard;
    keyboard.oldset();
    // Leaves the terminal raw when the body ends, so the settings seen by the parent can match the
    // initial ones just through the destructor.
    keyboard.newset();
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  // Seen from outside the child.
  EXPECT_TRUE(sameSettings(settingsOf(terminal.slave()), terminal.initial()));
}

TEST(KeyboardInput, AFatalErrorElsewhereStillGivesTheTerminalBack) {
  Terminal terminal;
  auto r = terminal.run([] {
    KeyboardInput_unix keyboard;
    std::cout << mode();
    // The process ends here while keyboard is still in scope, and the terminal must be given back
    // all the same. The text is passed without a newline; the expected output shows that one is
    // added.
    tamblo::Diagnostic::fatal(tamblo::Diagnostic::Err, "Error: something else failed");
  });
  EXPECT_TRUE(r.exitedWith(1)) << r;
  EXPECT_EQ(r.out, "raw");
  EXPECT_EQ(r.err, "Error: something else failed\n");
  EXPECT_TRUE(sameSettings(settingsOf(terminal.slave()), terminal.initial()));
}

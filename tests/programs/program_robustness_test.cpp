// The programs against a hostile world, as real processes: closed standard
// descriptors, numbers that are not plain, files killed as they appear or cut
// short by a size limit, control characters in names and text events, and
// files that cannot be opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ProgramRunner.h"
#include "TempDir.h"

using tamblo::test::ChildResult;
using tamblo::test::fileMessages;
using tamblo::test::midicsv;
using tamblo::test::midiFixture;
using tamblo::test::runProgram;
using tamblo::test::runProgramAfter;
using tamblo::test::TempDir;

namespace {

const std::string kScale = midiFixture("scale.mid");

// The names in a folder, but . and ..
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// The channel messages of a file, in order ("90 3C 64").
std::vector<std::string> channelMessages(const std::string& path) {
  std::vector<std::string> kept;
  for (const std::string& message : fileMessages(path)) {
    if (!message.empty() && message[0] >= '8' && message[0] <= 'E') kept.push_back(message);
  }
  return kept;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void closeStandardDescriptors() {
  close(0);
  close(1);
  close(2);
}

std::string bigEndian(unsigned value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// A format 0 file whose track name and text event hold text, and a note.
std::string fileWithText(const std::string& text) {
  std::string track;
  track += std::string("\x00\xFF\x03", 3) + static_cast<char>(text.size()) + text;
  track += std::string("\x00\xFF\x01", 3) + static_cast<char>(text.size()) + text;
  track += std::string("\x00\x90\x3C\x40\x60\x80\x3C\x00\x00\xFF\x2F\x00", 12);
  return std::string("MThd", 4) + bigEndian(6, 4) + bigEndian(0, 2) + bigEndian(1, 2) +
         bigEndian(96, 2) + "MTrk" + bigEndian(static_cast<unsigned>(track.size()), 4) + track;
}

// No control character but the end of line and the tab, no C1 control.
bool plainOnTerminal(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Closed descriptors 0 to 2 get /dev/null: the device's descriptors cannot
// take their numbers, so the program's own lines never go into the device.
TEST(ProgramDescriptors, ClosedStandardDescriptorsTakeNothingOfTheProgram) {
  TempDir dir;
  const std::string take = dir.file("a.mid");
  ChildResult r = runProgramAfter(closeStandardDescriptors, "tamblo-record",
                                  {"--virtual", "--play", kScale, take});
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(channelMessages(take), channelMessages(kScale));

  const std::string copy = dir.file("copy.mid");
  r = runProgramAfter(closeStandardDescriptors, "tamblo-smf", {"-o", copy, kScale});
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(channelMessages(copy), channelMessages(kScale));
}

// A closed standard output is said to be closed where output was due.
TEST(ProgramDescriptors, AClosedStandardOutputIsSaidToBeClosed) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
  } cases[] = {
      {"tamblo-ports", {"--virtual"}},
      {"tamblo-smf", {kScale}},
      {"tamblo-smf", {"-o", "-", kScale}},
      {"tamblo-dump", {"--virtual", "-q", "--play", kScale, "-d", "1.5"}},
      {"tamblo-record", {"--virtual", "-q", "--play", kScale, "-d", "1.5", "-"}},
  };
  for (const Case& c : cases) {
    ChildResult r = runProgramAfter([] { close(1); }, c.program, c.args);
    EXPECT_TRUE(r.exitedWith(1)) << c.program << " " << r;
    // After the reader's lines, where a file is read (and for a take, with
    // what became of the recording).
    EXPECT_NE(r.err.find(c.program + ": standard output is closed"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot write"), std::string::npos) << r.err;
  }
}

// Numbers are plain decimals, and each part of a list is something.
TEST(ProgramValues, OnlyPlainDecimalsAndWholeListsAreTaken) {
  TempDir dir;
  const std::string take = dir.file("take.mid");
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"tamblo-record",
       {"--virtual", "-b", "3.5", take},
       "-b/--bpm: 3.5 is out of range (3.58 to 1000)"},
      {"tamblo-record",
       {"--virtual", "-b", "1", take},
       "-b/--bpm: 1 is out of range (3.58 to 1000)"},
      {"tamblo-record", {"--virtual", "-d", "0x10", take}, "-d/--duration: '0x10' is not a number"},
      {"tamblo-record",
       {"--virtual", "-d", "0x1p3", take},
       "-d/--duration: '0x1p3' is not a number"},
      {"tamblo-record", {"--virtual", "-d", "1e1", take}, "-d/--duration: '1e1' is not a number"},
      {"tamblo-record", {"--virtual", "-d", " 5", take}, "-d/--duration: ' 5' is not a number"},
      {"tamblo-record", {"--virtual", "-d", "5 ", take}, "-d/--duration: '5 ' is not a number"},
      {"tamblo-record",
       {"--virtual", "-d", "infinity", take},
       "-d/--duration: 'infinity' is not a number"},
      {"tamblo-record",
       {"--virtual", "-t", "0x20", take},
       "-t/--ticks: '0x20' is not a whole number"},
      {"tamblo-smf", {"-f", " 1", kScale}, "-f/--format: ' 1' is not a whole number"},
      {"tamblo-play", {"--virtual", "-t", "1e2", kScale}, "-t/--tempo: '1e2' is not a number"},
      {"tamblo-record",
       {"--virtual", "--timesig", " 3/4", take},
       "--timesig: ' 3/4' is not a time signature"},
      {"tamblo-record",
       {"--virtual", "--timesig", "3/ 4", take},
       "--timesig: '3/ 4' is not a time signature"},
      {"tamblo-record",
       {"--virtual", "--timesig", "3/4 ", take},
       "--timesig: '3/4 ' is not a time signature"},
      {"tamblo-record",
       {"--virtual", "--timesig", "0x3/4", take},
       "--timesig: '0x3/4' is not a time signature"},
      {"tamblo-record", {"--virtual", "-p", "0,", take}, "--port: an empty port name"},
      {"tamblo-dump", {"--virtual", "-p", "0,,1"}, "--port: an empty port name"},
      {"tamblo-dump", {"--virtual", "-p", ",1"}, "--port: an empty port name"},
      {"tamblo-smf", {"--merge", " 0,1", kScale}, "--merge takes two track numbers"},
      {"tamblo-smf", {"--merge", "0,0x1", kScale}, "--merge takes two track numbers"},
  };
  for (const Case& c : cases) {
    ChildResult r = runProgram(c.program, c.args);
    EXPECT_TRUE(r.exitedWith(2)) << r;
    EXPECT_EQ(r.err.rfind(c.program + ": " + c.err, 0), 0u) << r.err;
  }
  EXPECT_NE(access(take.c_str(), F_OK), 0) << "nothing was recorded";
}

// The slowest tempo taken fits the tempo event's three bytes.
TEST(ProgramValues, TheSlowestTempoFitsItsField) {
  TempDir dir;
  const std::string take = dir.file("slow.mid");
  ChildResult r = runProgram("tamblo-record", {"--virtual", "-q", "-b", "3.58", "-d", "0.2", take});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  ChildResult csv = midicsv(take);
  EXPECT_NE(csv.out.find(", Tempo, 16759777\n"), std::string::npos) << csv.out;
}

// A SIGKILL the moment the take's name appears, again and again, with one
// port and with two: every take there is a whole MIDI file, and nothing else
// is beside them.
TEST(ProgramFiles, ATakeKilledAsItAppearsIsAWholeFile) {
  TempDir dir;
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
  constexpr int kRuns = 200;
  for (int run = 0; run < kRuns; ++run) {
    const std::string name = "take-" + std::to_string(run) + ".mid";
    std::vector<std::string> args = {"--virtual", "-q", "-d", "20"};
    if (run % 2 == 1) args.insert(args.end(), {"-p", "0,1"});
    args.push_back(dir.file(name));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int none = open("/dev/null", O_RDWR);
      dup2(none, 0);
      dup2(none, 1);
      dup2(none, 2);
      tamblo::test::execProgram("tamblo-record", args, {});
    }
    bool appearedQ = false;
    for (int waited = 0; !appearedQ && waited < 200; ++waited) {
      pollfd ready{watch, POLLIN, 0};
      poll(&ready, 1, 50);
      alignas(inotify_event) char events[4096];
      ssize_t count;
      while ((count = read(watch, events, sizeof events)) > 0) {
        for (char* at = events; at < events + count;) {
          const auto* event = reinterpret_cast<const inotify_event*>(at);
          if (event->len > 0 && name == event->name) appearedQ = true;
          at += sizeof(inotify_event) + event->len;
        }
      }
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(appearedQ) << name << " never appeared";
  }
  close(watch);
  const std::vector<std::string> names = namesIn(dir.path());
  EXPECT_EQ(names.size(), static_cast<size_t>(kRuns));
  for (const std::string& name : names) {
    ASSERT_EQ(name.rfind("take-", 0), 0u) << "left beside the takes: " << name;
    struct stat file {};
    ASSERT_EQ(stat(dir.file(name).c_str(), &file), 0);
    EXPECT_GT(file.st_size, 0) << name;
    ChildResult csv = midicsv(dir.file(name));
    EXPECT_TRUE(csv.exitedWith(0)) << name << " " << csv;
    EXPECT_NE(csv.out.find("End_of_file"), std::string::npos) << name;
  }
}

// The take goes to the disk: its header before its name appears, its folder
// after, what it holds once a second while it is written and at its end.
// Seen by strace, the system's own tracer.
TEST(ProgramFiles, ATakeIsFlushedToTheDisk) {
  TempDir dir;
  const std::string take = dir.file("take.mid");
  const std::string trace = dir.file("trace");
  // The scale plays for a few seconds; the recording ends a second after it.
  std::vector<std::string> words = {"strace",
                                    "-f",
                                    "-qq",
                                    "-o",
                                    trace,
                                    "-e",
                                    "trace=fdatasync,fsync,linkat,link,rename",
                                    tamblo::test::programPath("tamblo-record"),
                                    "--virtual",
                                    "-q",
                                    "--play",
                                    kScale,
                                    take};
  ChildResult r = tamblo::test::runInChild([&words] {
    // The leak checker of a sanitizer build does not work under a tracer.
    const char* sanitizer = getenv("ASAN_OPTIONS");
    const std::string options = std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  });
  ASSERT_TRUE(r.exitedWith(0)) << r;
  std::vector<std::string> calls;
  std::istringstream lines(tamblo::test::readFile(trace));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t name = line.find_first_of("abcdefghijklmnopqrstuvwxyz");
    if (name == std::string::npos) continue;
    const std::string call = line.substr(name, line.find('(', name) - name);
    if (call == "linkat" && line.find("take.mid") == std::string::npos) continue;
    calls.push_back(call);
  }
  const auto first = [&calls](const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  ASSERT_LT(first("linkat"), static_cast<long>(calls.size())) << tamblo::test::readFile(trace);
  EXPECT_LT(first("fdatasync"), first("linkat")) << "the header before the name";
  EXPECT_EQ(calls[static_cast<size_t>(first("linkat")) + 1], "fsync") << "the folder after it";
  // The header, once a second while the scale plays, the end.
  EXPECT_GE(std::count(calls.begin(), calls.end(), "fdatasync"), 4)
      << tamblo::test::readFile(trace);
  EXPECT_EQ(calls.back(), "fdatasync");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "rename"), 0);
}

// Past a file size limit a write fails with the target's name and the
// system's reason, status 1, and leaves nothing behind; the signal the limit
// sends ends nothing. (The limit holds for the file that keeps the program's
// standard error too: a take that cannot get its header shows the start of
// its message.)
TEST(ProgramFiles, AFailedWriteNamesTheTargetAndTheReasonAndLeavesNothing) {
  TempDir dir;
  TempDir temporary;
  const std::string svg = dir.file("roll.svg");
  const std::string copy = dir.file("copy.mid");
  const std::string take = dir.file("take.mid");
  const std::string dumped = dir.file("dumped.txt");
  struct Case {
    std::string program;
    std::vector<std::string> args;
    rlim_t limit;
    std::string err;
    bool toFileQ;  // standard output into dumped
  } cases[] = {
      {"tamblo-smf",
       {"--svg", svg, midiFixture("voices.mid")},
       600,
       "tamblo-smf: cannot write " + svg + ": File too large\n",
       false},
      {"tamblo-smf",
       {"-o", copy, midiFixture("chords.mid")},
       600,
       "tamblo-smf: cannot write " + copy + ": File too large\n",
       false},
      {"tamblo-dump",
       {"--virtual", "-q", "--play", kScale, "-d", "1.5"},
       600,
       "tamblo-dump: cannot write standard output: File too large\n",
       true},
      {"tamblo-record",
       {"--virtual", "-q", "-d", "0.2", take},
       20,
       "tamblo-record: cannot write " + take + ": File too large\n",
       false},
      {"tamblo-record",
       {"--virtual", "-q", "-d", "0.2", "-p", "0,1", take},
       20,
       "tamblo-record: cannot write " + take + ": File too large\n",
       false},
  };
  for (const Case& c : cases) {
    const bool toFileQ = c.toFileQ;
    const std::string into = dumped;
    const std::string folder = temporary.path();
    const rlimit limit{c.limit, c.limit};
    ChildResult r = runProgramAfter(
        [toFileQ, into, folder, limit] {
          setenv("TMPDIR", folder.c_str(), 1);
          if (toFileQ) {
            const int fd = open(into.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
          }
          setrlimit(RLIMIT_FSIZE, &limit);
        },
        c.program, c.args);
    EXPECT_TRUE(r.exitedWith(1)) << c.program << " " << r;
    if (r.err.size() == c.limit) {
      EXPECT_EQ(c.err.rfind(r.err, 0), 0u) << r.err;
    } else {
      EXPECT_TRUE(endsWith(r.err, c.err)) << r.err;
    }
    EXPECT_EQ(namesIn(dir.path()),
              toFileQ ? std::vector<std::string>{"dumped.txt"} : std::vector<std::string>{})
        << c.program;
    EXPECT_TRUE(namesIn(temporary.path()).empty()) << c.program;
    unlink(dumped.c_str());
  }
}

// A name as long as a name can be is a take like any other; a longer one is
// refused with the reason, and leaves nothing.
TEST(ProgramFiles, ALongNameIsATakeOrARefusal) {
  TempDir dir;
  const std::string longest = dir.file(std::string(251, 'n') + ".mid");
  ChildResult r = runProgram(
      "tamblo-record", {"--virtual", "-q", "-p", "0,1", "--play", kScale, "-d", "0.5", longest});
  EXPECT_TRUE(r.exitedWith(0)) << r;
  ChildResult csv = midicsv(longest);
  EXPECT_TRUE(csv.exitedWith(0)) << csv;
  EXPECT_EQ(namesIn(dir.path()).size(), 1u);
  unlink(longest.c_str());

  const std::string tooLong = dir.file(std::string(256, 'n') + ".mid");
  for (const std::vector<std::string>& ports :
       {std::vector<std::string>{"-p", "0"}, std::vector<std::string>{"-p", "0,1"}}) {
    std::vector<std::string> args = {"--virtual", "-q", "-d", "0.2"};
    args.insert(args.end(), ports.begin(), ports.end());
    args.push_back(tooLong);
    r = runProgram("tamblo-record", args);
    EXPECT_TRUE(r.exitedWith(1)) << r;
    EXPECT_EQ(r.err, "tamblo-record: cannot create " + tooLong + ": File name too long\n");
    EXPECT_TRUE(namesIn(dir.path()).empty());
  }
}

// Port names, file names and text events reach the terminal with their
// control characters escaped.
TEST(ProgramText, ControlCharactersAreShownEscaped) {
  const std::string hostile = "\x1b]0;pwned\x07";
  const std::string shown = "\\x1b]0;pwned\\x07";
  const std::vector<std::string> device = {"TAMBLO_SEQUENCER=virtual:midi=" + hostile};
  ChildResult r = runProgram("tamblo-ports", {}, device);
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_TRUE(plainOnTerminal(r.out)) << r.out;
  EXPECT_NE(r.out.find("   0: " + shown + " (MIDI Out)\n"), std::string::npos) << r.out;

  TempDir dir;
  r = runProgram("tamblo-record", {"-d", "0.2", dir.file("take.mid")}, device);
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_TRUE(plainOnTerminal(r.err)) << r.err;
  EXPECT_NE(r.err.find("recording " + shown + " (MIDI In) into "), std::string::npos) << r.err;

  const std::string text =
      hostile + std::string("\0\r\t", 3) + "\xc2\x9b" + "2J\xff" + "caf\xc3\xa9";
  // A text that is not UTF-8 throughout is read as Latin-1 (0xC2 is "Â", 0xFF
  // "ÿ"): its C1 control 0x9B is escaped all the same.
  const std::string textShown =
      shown + "\\x00\\x0d\\x09\xc3\x82\\xc2\\x9b2J\xc3\xbf" + "caf\xc3\x83\xc2\xa9";
  const std::string file = dir.file("text-" + hostile + ".mid");
  tamblo::test::writeFile(file, fileWithText(text));
  r = runProgram("tamblo-smf", {file});
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_TRUE(plainOnTerminal(r.out)) << r.out;
  EXPECT_NE(r.out.find("\"" + textShown + "\""), std::string::npos) << r.out;
  r = runProgram("tamblo-smf", {"--info", file});
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_TRUE(plainOnTerminal(r.out)) << r.out;
  EXPECT_NE(r.out.find("\"" + textShown + "\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("text-" + shown + ".mid"), std::string::npos) << r.out;

  const std::string missing = dir.file("gone-" + hostile + ".mid");
  r = runProgram("tamblo-smf", {missing});
  EXPECT_TRUE(r.exitedWith(1)) << r;
  EXPECT_EQ(r.err, "tamblo-smf: cannot read MIDI file: " + dir.file("gone-" + shown + ".mid") +
                       ": No such file or directory\n");
}

// A file that cannot be read says why; nothing it holds (NUL bytes) goes
// into a message.
TEST(ProgramText, AFileThatCannotBeReadSaysWhy) {
  TempDir dir;
  const std::string locked = dir.file("locked.mid");
  tamblo::test::writeFile(locked, tamblo::test::readFile(kScale));
  chmod(locked.c_str(), 0);
  struct Case {
    std::string name;
    std::string reason;
  } cases[] = {
      {dir.file("missing.mid"), ": No such file or directory"},
      {dir.path(), ": Is a directory"},
      {locked, geteuid() == 0 ? "" : ": Permission denied"},
  };
  for (const Case& c : cases) {
    if (c.reason.empty()) continue;  // root reads every file
    for (const std::string& program : {std::string("tamblo-smf"), std::string("tamblo-play")}) {
      std::vector<std::string> args = {c.name};
      if (program == "tamblo-play") args.insert(args.begin(), "--virtual");
      ChildResult r = runProgram(program, args);
      EXPECT_TRUE(r.exitedWith(1)) << r;
      EXPECT_NE(r.err.find(program + ": cannot read MIDI file: " + c.name + c.reason + "\n"),
                std::string::npos)
          << r.err;
    }
  }
  ChildResult r = runProgram("tamblo-smf", {"/dev/zero"});
  EXPECT_TRUE(r.exitedWith(1)) << r;
  EXPECT_EQ(r.err.find('\0'), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("tamblo-smf: cannot read MIDI file: /dev/zero"), std::string::npos) << r.err;
}

// Shared by the command-line programs: the command line with its options and
// their descriptions, --help and --version, usage errors, exit statuses, the
// stop signals and the final check of standard output.
//
// Exit statuses: 0 success, 1 a failure while working, 2 a usage error (an
// unknown option, a bad value, a missing argument), 128 + N after signal N.
// Results go to standard output, every message to standard error.
//
// The programs end by returning from main, never from deep inside.
#ifndef TAMBLO_PROGRAM_USAGE_H
#define TAMBLO_PROGRAM_USAGE_H

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "MidiPort.h"

#ifndef TAMBLO_PROGRAM_VERSION
#define TAMBLO_PROGRAM_VERSION "unknown"
#endif

namespace tamblo::programs {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsageError = 2;
// Returned by CommandLine::parse when the program goes on.
constexpr int kGoOn = -1;

struct Usage {
  const char* program;
  const char* synopsis;     // "tamblo-smf [options] FILE.mid"
  const char* description;  // a few lines
  const char* example;      // one or more command lines, one a line
};

// A failure while working: the message on standard error. Returns the status.
inline int failure(const Usage& usage, const std::string& message) {
  std::cerr << usage.program << ": " << message << '\n';
  return kFailure;
}

// A usage error: the message and the synopsis on standard error.
inline int usageError(const Usage& usage, const std::string& message) {
  std::cerr << usage.program << ": " << message << "\nusage: " << usage.synopsis
            << "\n(--help lists the options)\n";
  return kUsageError;
}

// The options of one program, each with its meaning and default, and the
// words that are not options. Short options take "-p 1", "-p1" and packed
// flags ("-qc"); long ones "--port 1" and "--port=1"; "--" ends the options;
// "-" alone is an argument (standard input or output).
class CommandLine {
 public:
  explicit CommandLine(const Usage& usage) : usage(usage) {
    flag("h|help", "print this help and end");
    flag("version", "print the program's and the library's versions and end");
  }

  // An option without a value.
  void flag(const char* names, const char* description) {
    add(names, Kind::Flag, "", "", description);
  }
  // An option with a text value; defaultText "" shows no default.
  void text(const char* names, const char* valueName, const char* defaultText,
            const char* description) {
    add(names, Kind::Text, valueName, defaultText, description);
  }
  // Whole numbers from low to high.
  void integer(const char* names, const char* valueName, long defaultValue, long low, long high,
               const char* description) {
    Option& option =
        add(names, Kind::Integer, valueName, std::to_string(defaultValue), description);
    option.low = static_cast<double>(low);
    option.high = static_cast<double>(high);
  }
  // Numbers from low to high; defaultText is how the default is shown, and
  // the number it starts with is the default ("0: no limit").
  void real(const char* names, const char* valueName, const char* defaultText, double low,
            double high, const char* description) {
    Option& option = add(names, Kind::Real, valueName, defaultText, description);
    option.low = low;
    option.high = high;
  }

  // Reads the command line. kGoOn when the program goes on; else the status
  // for main to return: 0 after --help or --version, 2 after a usage error
  // (said on standard error).
  int parse(int argc, char** argv) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
      const std::string word = argv[i];
      if (optionsEnded || word == "-" || word.size() < 2 || word[0] != '-') {
        words.push_back(word);
        continue;
      }
      if (word == "--") {
        optionsEnded = true;
        continue;
      }
      int status =
          word[1] == '-' ? parseLong(word, argc, argv, i) : parseShort(word, argc, argv, i);
      if (status != kGoOn) return status;
    }
    if (given("help")) {
      printHelp();
      return kSuccess;
    }
    if (given("version")) {
      printVersion();
      return kSuccess;
    }
    return kGoOn;
  }

  bool given(const char* name) const { return find(name).givenQ; }
  const std::string& text(const char* name) const { return find(name).value; }
  long integer(const char* name) const {
    return std::strtol(find(name).value.c_str(), nullptr, 10);
  }
  double real(const char* name) const { return std::strtod(find(name).value.c_str(), nullptr); }
  const std::vector<std::string>& arguments() const { return words; }

  int usageError(const std::string& message) const {
    return tamblo::programs::usageError(usage, message);
  }
  int failure(const std::string& message) const {
    return tamblo::programs::failure(usage, message);
  }
  const Usage& programUsage() const { return usage; }

  void printHelp() const {
    std::cout << "Usage: " << usage.synopsis << "\n\n" << usage.description << "\n\nOptions:\n";
    for (const Option& option : options) {
      std::string left = "  ";
      left += option.shortName ? std::string("-") + option.shortName + ", " : "    ";
      left += "--" + option.longName;
      if (option.kind != Kind::Flag) left += " " + option.valueName;
      std::string right = option.description;
      if (!option.defaultText.empty()) right += " (default " + option.defaultText + ")";
      if (left.size() < 24) {
        left.resize(24, ' ');
      } else {
        left += "\n" + std::string(24, ' ');
      }
      std::cout << left << wrapped(right, 24, 79) << '\n';
    }
    // An example a paragraph, so that each keeps its own line in the man page.
    std::cout << "\nExamples:\n";
    size_t begin = 0;
    const std::string examples = usage.example;
    while (begin < examples.size()) {
      size_t end = examples.find('\n', begin);
      if (end == std::string::npos) end = examples.size();
      std::cout << (begin ? "\n" : "") << examples.substr(begin, end - begin) << '\n';
      begin = end + 1;
    }
  }

  void printVersion() const {
    std::cout << usage.program << " (tamblo) " << TAMBLO_PROGRAM_VERSION << '\n';
    // The library that was loaded, found by one of its functions.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&displayInputPorts), &info) != 0 &&
        info.dli_fname != nullptr) {
      std::cout << "library: " << info.dli_fname << '\n';
    }
  }

 private:
  // The text in lines of at most width columns, the later ones indented.
  static std::string wrapped(const std::string& text, size_t indent, size_t width) {
    std::string out;
    size_t column = indent;
    size_t begin = 0;
    while (begin < text.size()) {
      size_t end = text.find(' ', begin);
      if (end == std::string::npos) end = text.size();
      const std::string word = text.substr(begin, end - begin);
      if (column > indent && column + 1 + word.size() > width) {
        out += "\n" + std::string(indent, ' ');
        column = indent;
      } else if (column > indent) {
        out += ' ';
        ++column;
      }
      out += word;
      column += word.size();
      begin = end + 1;
    }
    return out;
  }

  enum class Kind { Flag, Text, Integer, Real };
  struct Option {
    char shortName = 0;
    std::string longName;
    Kind kind = Kind::Flag;
    std::string valueName;
    std::string defaultText;
    std::string description;
    double low = 0;
    double high = 0;
    bool givenQ = false;
    std::string value;
  };

  Option& add(const char* names, Kind kind, const char* valueName, const std::string& defaultText,
              const char* description) {
    Option option;
    std::string all = names;
    const size_t bar = all.find('|');
    if (bar == 1) {
      option.shortName = all[0];
      option.longName = all.substr(2);
    } else {
      option.longName = all;
    }
    option.kind = kind;
    option.valueName = valueName;
    option.defaultText = defaultText;
    option.description = description;
    option.value = kind == Kind::Text ? defaultText : defaultText;
    options.push_back(option);
    return options.back();
  }

  const Option& find(const char* name) const {
    for (const Option& option : options) {
      if (option.longName == name) return option;
    }
    std::cerr << usage.program << ": internal: no option " << name << '\n';
    std::abort();
  }

  Option* findShort(char letter) {
    for (Option& option : options) {
      if (option.shortName == letter) return &option;
    }
    return nullptr;
  }

  Option* findLong(const std::string& name) {
    for (Option& option : options) {
      if (option.longName == name) return &option;
    }
    return nullptr;
  }

  static std::string shown(const Option& option) {
    return option.shortName ? std::string("-") + option.shortName + "/--" + option.longName
                            : "--" + option.longName;
  }

  int parseLong(const std::string& word, int argc, char** argv, int& i) {
    const size_t equals = word.find('=');
    const std::string name =
        word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    Option* option = findLong(name);
    if (option == nullptr) return usageError("unknown option --" + name);
    if (option->kind == Kind::Flag) {
      if (equals != std::string::npos) return usageError("--" + name + " takes no value");
      option->givenQ = true;
      return kGoOn;
    }
    if (equals != std::string::npos) return store(*option, word.substr(equals + 1));
    if (i + 1 >= argc) return usageError(shown(*option) + " needs a value: " + option->valueName);
    return store(*option, argv[++i]);
  }

  int parseShort(const std::string& word, int argc, char** argv, int& i) {
    for (size_t k = 1; k < word.size(); ++k) {
      Option* option = findShort(word[k]);
      if (option == nullptr) return usageError(std::string("unknown option -") + word[k]);
      if (option->kind == Kind::Flag) {
        option->givenQ = true;
        continue;
      }
      if (k + 1 < word.size()) return store(*option, word.substr(k + 1));
      if (i + 1 >= argc) return usageError(shown(*option) + " needs a value: " + option->valueName);
      return store(*option, argv[++i]);
    }
    return kGoOn;
  }

  // The value is checked here: a word is never read as a number, and a
  // number outside the option's range is refused with the range.
  int store(Option& option, const std::string& value) {
    if (option.kind == Kind::Integer || option.kind == Kind::Real) {
      const char* begin = value.c_str();
      char* end = nullptr;
      errno = 0;
      double number = 0;
      if (option.kind == Kind::Integer) {
        const long whole = std::strtol(begin, &end, 10);
        number = static_cast<double>(whole);
      } else {
        number = std::strtod(begin, &end);
      }
      const bool isNumber = !value.empty() && end != begin && *end == '\0' && errno == 0 &&
                            std::isfinite(number) && std::strspn(begin, " \t") == 0;
      if (!isNumber) {
        return usageError(shown(option) + ": '" + value + "' is not " +
                          (option.kind == Kind::Integer ? "a whole number" : "a number"));
      }
      if (number < option.low || number > option.high) {
        return usageError(shown(option) + ": " + value + " is out of range (" +
                          numberText(option.low, option.kind) + " to " +
                          numberText(option.high, option.kind) + ")");
      }
    }
    option.value = value;
    option.givenQ = true;
    return kGoOn;
  }

  static std::string numberText(double value, Kind kind) {
    if (kind == Kind::Integer) return std::to_string(static_cast<long>(value));
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
  }

  Usage usage;
  std::vector<Option> options;
  std::vector<std::string> words;
};

// The signal that asked the program to stop, 0 while none did. Set by the
// catchable endings once catchStopSignals() ran, so that the main loop ends
// the program itself and leaves nothing half done (a recording closed, the
// channels silenced).
inline std::atomic<int> stopSignal{0};
// True when a stop was asked for; kept under its old name for the loops.
inline bool stopSignalled() { return stopSignal.load() != 0; }

inline void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = [](int signal) {
    int none = 0;
    stopSignal.compare_exchange_strong(none, signal);
  };
  sigemptyset(&action.sa_mask);
  // A write under way when the signal comes goes on: without SA_RESTART it
  // would fail with EINTR, and the output it was writing would be reported
  // as not written. Sleeps and polls still end early, as the loops want.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM}) {
    sigaction(signal, &action, nullptr);
  }
}

// 128 + the stop signal's number, or status when no signal stopped it.
inline int statusAfterStop(int status) {
  const int signal = stopSignal.load();
  return signal != 0 ? 128 + signal : status;
}

// The last thing main does: standard output is flushed and checked, since a
// result that did not reach it (a full disk, a closed pipe) is a failure.
// Returns the status for main to return.
inline int finish(const Usage& usage, int status) {
  errno = 0;
  std::cout.flush();
  const bool streamFailed = std::cout.fail();
  const bool flushFailed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (streamFailed || flushFailed) {
    // A reader that went away while the program was stopping by its own
    // SIGPIPE is no news.
    if (stopSignal.load() == SIGPIPE) return 128 + SIGPIPE;
    const int error = errno;
    std::cerr << usage.program << ": cannot write standard output"
              << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
    return kFailure;
  }
  return status;
}

// A status line rewritten in place on standard error while that is a
// terminal; elsewhere (a pipe, a file) nothing is drawn and end() writes the
// last state once as a plain line.
class StatusLine {
 public:
  StatusLine() : terminal(::isatty(2) == 1) {}
  bool onTerminal() const { return terminal; }
  void show(const std::string& text) {
    last = text;
    if (!terminal) return;
    std::cerr << '\r' << text << "\033[K" << std::flush;
    drawn = true;
  }
  // Ends the line on a terminal, so that the next message starts a line of
  // its own.
  void clear() {
    if (terminal && drawn) std::cerr << "\r\033[K" << std::flush;
    drawn = false;
  }
  void end() {
    if (terminal) {
      if (drawn) std::cerr << '\n';
    } else if (!last.empty()) {
      std::cerr << last << '\n';
    }
    drawn = false;
    last.clear();
  }

 private:
  bool terminal;
  bool drawn = false;
  std::string last;
};

}  // namespace tamblo::programs

#endif

// The options of one program, each with its meaning and default, and the
// words that are not options; --help and --version.
//
// Short options take "-p 1", "-p1" and packed flags ("-qc"); long ones
// "--port 1" and "--port=1"; "--" ends the options; "-" alone is an argument
// (standard input or output). A value is checked as it is read: a word is
// never taken for a number, and a number outside the option's range is
// refused with the range.
#ifndef TAMBLO_PROGRAMS_COMMAND_LINE_H
#define TAMBLO_PROGRAMS_COMMAND_LINE_H

#include <string>
#include <vector>

#include "ProgramUsage.h"

namespace tamblo::programs {

class CommandLine {
 public:
  // Knows -h/--help and --version from the start.
  explicit CommandLine(const Usage& usage);

  // An option without a value. names: "h|help" (a letter and a long name)
  // or "version" (a long name only).
  void flag(const char* names, const char* description);
  // An option with a text value; defaultText "" shows no default.
  void text(const char* names, const char* valueName, const char* defaultText,
            const char* description);
  // Whole numbers from low to high.
  void integer(const char* names, const char* valueName, long defaultValue, long low, long high,
               const char* description);
  // Numbers from low to high; defaultText is how the default is shown, and
  // the number it starts with is the default ("0: no limit").
  void real(const char* names, const char* valueName, const char* defaultText, double low,
            double high, const char* description);

  // Reads the command line. kGoOn when the program goes on; else the status
  // for main to return: 0 after --help or --version (printed on standard
  // output), 2 after a usage error (said on standard error).
  int parse(int argc, char** argv);

  // What was read, by long name. An option that the program did not declare
  // is a fault of the program: it ends with a message.
  bool given(const char* name) const;
  const std::string& text(const char* name) const;
  long integer(const char* name) const;
  double real(const char* name) const;
  const std::vector<std::string>& arguments() const { return words; }

  int usageError(const std::string& message) const;
  int failure(const std::string& message) const;
  const Usage& programUsage() const { return usage; }

  void printHelp() const;
  void printVersion() const;

 private:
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
              const char* description);
  const Option& find(const char* name) const;
  Option* findShort(char letter);
  Option* findLong(const std::string& name);
  // "-p/--port" or "--output", as messages name the option.
  static std::string shown(const Option& option);
  int parseLong(const std::string& word, int argc, char** argv, int& i);
  int parseShort(const std::string& word, int argc, char** argv, int& i);
  int store(Option& option, const std::string& value);

  Usage usage;
  std::vector<Option> options;
  std::vector<std::string> words;
};

}  // namespace tamblo::programs

#endif

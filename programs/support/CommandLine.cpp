/*
 * Turns argv into checked option values and plain arguments, and prints the help from the same
 * option table. A program first registers its options, then calls parse, which hands each option
 * word to parseLong or parseShort; both pass values through store, the one place where they are
 * checked. Values are kept as text, starting with the default, and the typed getters convert them
 * on each call. A status other than kGoOn, from a usage error, --help or --version, is passed up
 * for the caller to return.
 */
#include "CommandLine.h"

#include <dlfcn.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "MidiMessage.h"
#include "NumberText.h"

#ifndef TAMBLO_PROGRAM_VERSION
#define TAMBLO_PROGRAM_VERSION "unknown"
#endif

namespace tamblo::programs {

namespace {

// The text in lines of at most width columns, the later ones indented.
std::string wrapped(const std::string& text, size_t indent, size_t width) {
  std::string out;
  size_t column = indent;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find(' ', begin);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(begin, end - begin);
    // The 1 is the joining space: with width 79 and column 70, a word of 8 ends at 79 and stays,
    // one of 9 would reach 80 and moves down. The first word of a line is placed whatever its
    // length, so an overlong word is never split.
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

std::string numberText(double value, bool wholeQ) {
  if (wholeQ) return std::to_string(static_cast<long>(value));
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

// Registered for every program, because parse asks for both by name and find aborts on a name that
// is not in the table.
CommandLine::CommandLine(const Usage& usage) : usage(usage) {
  flag("h|help", "print this help and end");
  flag("version", "print the program's and the library's versions and end");
}

void CommandLine::flag(const char* names, const char* description) {
  add(names, Kind::Flag, "", "", description);
}

void CommandLine::text(const char* names, const char* valueName, const char* defaultText,
                       const char* description) {
  add(names, Kind::Text, valueName, defaultText, description);
}

void CommandLine::integer(const char* names, const char* valueName, long defaultValue, long low,
                          long high, const char* description) {
  // The reference points into the options vector and holds only until the next add, which may move
  // the elements.
  Option& option = add(names, Kind::Integer, valueName, std::to_string(defaultValue), description);
  option.low = static_cast<double>(low);
  option.high = static_cast<double>(high);
}

void CommandLine::real(const char* names, const char* valueName, const char* defaultText,
                       double low, double high, const char* description) {
  // The whole default text becomes the value, and the getter reads just the number it starts with:
  // "0: no limit" is shown in full and read as 0.
  Option& option = add(names, Kind::Real, valueName, defaultText, description);
  option.low = low;
  option.high = high;
}

int CommandLine::parse(int argc, char** argv) {
  bool optionsEndedQ = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // Words after "--", a lone "-" and the empty word are arguments, even where they begin with a
    // dash.
    if (optionsEndedQ || word == "-" || word.size() < 2 || word[0] != '-') {
      words.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEndedQ = true;
      continue;
    }
    // The index goes by reference, so that a value taken from the next word is skipped by this
    // loop.
    const int status =
        word[1] == '-' ? parseLong(word, argc, argv, i) : parseShort(word, argc, argv, i);
    if (status != kGoOn) return status;
  }
  // Looked at only after the whole line is read, so a usage error anywhere comes before the help,
  // and the help before the version.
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

bool CommandLine::given(const char* name) const { return find(name).givenQ; }

const std::string& CommandLine::text(const char* name) const { return find(name).value; }

long CommandLine::integer(const char* name) const {
  // Needs no error check: store has refused text that is not a whole number, and the default was
  // made by std::to_string.
  return std::strtol(find(name).value.c_str(), nullptr, 10);
}

double CommandLine::real(const char* name) const {
  return std::strtod(find(name).value.c_str(), nullptr);
}

int CommandLine::usageError(const std::string& message) const {
  return tamblo::programs::usageError(usage, message);
}

int CommandLine::failure(const std::string& message) const {
  return tamblo::programs::failure(usage, message);
}

void CommandLine::printHelp() const {
  std::cout << "Usage: " << usage.synopsis << "\n\n" << usage.description << "\n\nOptions:\n";
  for (const Option& option : options) {
    std::string left = "  ";
    left += option.shortName ? std::string("-") + option.shortName + ", " : "    ";
    left += "--" + option.longName;
    if (option.kind != Kind::Flag) left += " " + option.valueName;
    std::string right = option.description;
    if (!option.defaultText.empty()) right += " (default " + option.defaultText + ")";
    // Descriptions start at column 24. "  -p, --port N" has 14 characters and is padded; a left
    // part of 24 or more would touch the description, so that goes on the next line.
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

void CommandLine::printVersion() const {
  std::cout << usage.program << " (tamblo) " << TAMBLO_PROGRAM_VERSION << '\n';
  // The library that runs the program, found by one of its functions: in the
  // object that holds this function too when it is linked into the program,
  // else the shared library that was loaded. The function is one whose
  // object has no static timer, so that naming it links no timer (and no
  // measuring of its rate) into a program that keeps no time.
  Dl_info library{};
  Dl_info program{};
  // operator<< is overloaded, and the pointer's type picks the one for MidiMessage.
  std::ostream& (*libraryFunction)(std::ostream&, const MidiMessage&) = &operator<<;
  if (::dladdr(reinterpret_cast<void*>(libraryFunction), &library) == 0 ||
      library.dli_fname == nullptr) {
    return;
  }
  // Equal base addresses mean that both functions lie in the same loaded object. wrapped serves as
  // the probe because it is local to this source file.
  if (::dladdr(reinterpret_cast<void*>(&wrapped), &program) != 0 &&
      program.dli_fbase == library.dli_fbase) {
    std::cout << "library: tamblo " << TAMBLO_PROGRAM_VERSION << ", linked into the program\n";
  } else {
    std::cout << "library: " << library.dli_fname << '\n';
  }
}

CommandLine::Option& CommandLine::add(const char* names, Kind kind, const char* valueName,
                                      const std::string& defaultText, const char* description) {
  Option option;
  const std::string all = names;
  // Only a bar right after the first letter splits the names: "h|help" gives 'h' and "help", while
  // "version" stays whole with shortName 0.
  if (all.find('|') == 1) {
    option.shortName = all[0];
    option.longName = all.substr(2);
  } else {
    option.longName = all;
  }
  option.kind = kind;
  option.valueName = valueName;
  option.defaultText = defaultText;
  option.description = description;
  option.value = defaultText;
  options.push_back(option);
  return options.back();
}

// Finds by long name only. An unknown name here is a mistake in the program, not in the user's
// input, hence the abort; findLong and findShort return null for what the user typed.
const CommandLine::Option& CommandLine::find(const char* name) const {
  for (const Option& option : options) {
    if (option.longName == name) return option;
  }
  std::cerr << usage.program << ": internal: no option " << name << '\n';
  std::abort();
}

CommandLine::Option* CommandLine::findShort(char letter) {
  for (Option& option : options) {
    if (option.shortName == letter) return &option;
  }
  return nullptr;
}

CommandLine::Option* CommandLine::findLong(const std::string& name) {
  for (Option& option : options) {
    if (option.longName == name) return &option;
  }
  return nullptr;
}

std::string CommandLine::shown(const Option& option) {
  return option.shortName ? std::string("-") + option.shortName + "/--" + option.longName
                          : "--" + option.longName;
}

int CommandLine::parseLong(const std::string& word, int argc, char** argv, int& i) {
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
  // "--name=" stores an empty value, which a text option accepts and a number option refuses.
  if (equals != std::string::npos) return store(*option, word.substr(equals + 1));
  if (i + 1 >= argc) return usageError(shown(*option) + " needs a value: " + option->valueName);
  // The next word is the value whatever it looks like, so "--port -1" passes "-1" to store.
  return store(*option, argv[++i]);
}

int CommandLine::parseShort(const std::string& word, int argc, char** argv, int& i) {
  // Flags can be packed, and the first option that takes a value ends the word: in "-qp1", with q
  // a flag, q is set and p gets "1". With nothing left after the letter, the value is the next
  // word.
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

int CommandLine::store(Option& option, const std::string& value) {
  if (option.kind == Kind::Integer || option.kind == Kind::Real) {
    const bool wholeQ = option.kind == Kind::Integer;
    const char* begin = value.c_str();
    char* end = nullptr;
    // strtol and strtod report overflow through errno and do not reset it on success, so an
    // earlier error would make a good number look bad.
    errno = 0;
    double number = 0;
    if (wholeQ) {
      number = static_cast<double>(std::strtol(begin, &end, 10));
    } else {
      number = std::strtod(begin, &end);
    }
    // The end pointer must reach the terminator, so "12x" is refused; isfinite refuses "inf" and
    // "nan", which strtod accepts.
    const bool numberQ = !value.empty() && end != begin && *end == '\0' && errno == 0 &&
                         std::isfinite(number) && plainDecimal(value, wholeQ);
    if (!numberQ) {
      return usageError(shown(option) + ": '" + value + "' is not " +
                        (wholeQ ? "a whole number" : "a number"));
    }
    // Both limits are themselves allowed.
    if (number < option.low || number > option.high) {
      return usageError(shown(option) + ": " + value + " is out of range (" +
                        numberText(option.low, wholeQ) + " to " + numberText(option.high, wholeQ) +
                        ")");
    }
  }
  // Reached only by a value that passed, so a refused one leaves the option as it was. When an
  // option is repeated, the last value stands.
  option.value = value;
  option.givenQ = true;
  return kGoOn;
}

}  // namespace tamblo::programs

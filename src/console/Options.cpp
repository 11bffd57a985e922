#include "Options.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Diagnostic.h"
#include "console/OwnedText.h"
#include "foundation/StandardStreams.h"

using tamblo::Diagnostic;
using tamblo::detail::copyText;

namespace {

// What separates the names of one option in a definition.
constexpr const char* kNameSeparators = " \t\n|";
constexpr const char* kTypeLetters = "sifdbc";

// strchr also finds the terminating zero, so without the first test the end of a text would count
// as white and skipWhite would run past it.
bool isWhite(char c) { return c != '\0' && std::strchr(" \t\n\v\f\r", c) != nullptr; }

const char* skipWhite(const char* text) {
  while (isWhite(*text)) ++text;
  return text;
}

// Locale-independent on purpose: "X" must mean 'x' for every user.
char lowered(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Splits the text before end into names, in order: "s | size =i" gives "s" and "size". end must
// point at the "=", which is no separator, so strspn stops there at the latest and trailing
// separators yield no empty name.
std::vector<std::string> namesBefore(const char* text, const char* end) {
  std::vector<std::string> names;
  while (text < end) {
    const char* start = text + std::strspn(text, kNameSeparators);
    if (start >= end) break;
    // strcspn knows nothing of end: in "size=i:10" it runs to the end of the text, and min cuts
    // the name at the "=".
    const char* stop = std::min(start + std::strcspn(start, kNameSeparators), end);
    names.emplace_back(start, stop);
    text = stop;
  }
  return names;
}

struct TypeAndDefault {
  char type;
  const char* defaultValue;  // points into the definition
};

// Reads "type [: default]", the text after the "=" of a definition.
TypeAndDefault typeAndDefault(const char* afterEquals, const char* definition) {
  const char* cursor = skipWhite(afterEquals);
  const char letter = lowered(*cursor);
  if (letter == '\0' || std::strchr(kTypeLetters, letter) == nullptr) {
    const std::string shown = letter == '\0' ? std::string() : std::string(1, letter);
    // "defintion" as applications match it; do not correct.
    Diagnostic::fatalParts(Diagnostic::Out, "Error: unknown option type '", shown,
                           "' in defintion: ", definition);
  }
  cursor = skipWhite(cursor + 1);
  // The default is the whole rest of the definition, trailing white space included: "size=i: 10"
  // gives 'i' and "10", while "size=i" falls through to the empty default.
  if (*cursor == ':') return {letter, skipWhite(cursor + 1)};
  if (*cursor != '\0') {
    Diagnostic::fatalParts(Diagnostic::Out, "Unknown error in definition: ", definition);
  }
  return {letter, ""};
}

// A name may belong to one option only, and appear once in its definition.
void refuseTakenNames(Options& options, const std::vector<std::string>& names,
                      const char* definition) {
  for (auto name = names.begin(); name != names.end(); ++name) {
    const char* earlier = options.getDefinition(name->c_str());
    // Only the names before this one are searched, so in "a|b|a=i" the third name is refused, with
    // the definition itself reported as the earlier one.
    if (earlier == nullptr && std::find(names.begin(), name, *name) != name) earlier = definition;
    if (earlier != nullptr) {
      Diagnostic::fatalParts(Diagnostic::Err, "option name \"", *name,
                             "\" from definition: ", definition,
                             "\nis already defined in definition: ", earlier);
    }
  }
}

enum class Form { Short, Continuing, Long };

// The name of the option that an option word gives at position, and the
// position after it: the letter itself in the short and continuing forms, the
// end of the name (the end of the word or its "=") in the long form.
std::string optionName(const char* text, int length, Form form, int& position) {
  switch (form) {
    case Form::Continuing:
      // position still stands on the letter handled by the previous call, so it moves before the
      // read.
      ++position;
      return std::string(1, text[position]);
    case Form::Long: {
      const char* start = text + 2;
      const char* stop = start + std::strcspn(start, "=");
      position = static_cast<int>(stop - text);
      return std::string(start, stop);
    }
    case Form::Short:
      break;
  }
  position = std::min(length, 1);
  return std::string(text + position, position < length ? 1 : 0);
}

const char* nameOf(const option_list* entry) {
  const char* name = entry->getName();
  return name != nullptr ? name : "";
}

}  // namespace

Options::Options()
    : errorCheck(1), storedArgc(-1), storedArgv(nullptr), optionFlag('-'), sortedQ(0) {
  argument.setSize(0);
  argument.allowGrowth(1);
  optionRegister.setSize(0);
  optionRegister.allowGrowth(1);
  optionList.setSize(0);
  optionList.allowGrowth(1);
}

Options::Options(int argc, char** argv) : Options() { setOptions(argc, argv); }

Options::~Options() { reset(); }

void Options::define(const char* definition, const char*) { define(definition); }

void Options::define(const char* definition) {
  // New names are appended out of order, so the next getRegIndex has to sort again before its
  // binary search.
  sortedQ = 0;
  const char* text = definition != nullptr ? definition : "";
  const char* equals = std::strchr(text, '=');
  if (equals == nullptr) {
    Diagnostic::fatalParts(Diagnostic::Out, "Error: no \"=\" in option definition: ", text);
  }
  const std::vector<std::string> names = namesBefore(text, equals);
  if (names.empty()) {
    Diagnostic::fatalParts(Diagnostic::Out,
                           "Error: must specify an option name in definition: ", text);
  }
  // Everything is checked before the tables change, so a refused definition
  // leaves no half-entered option behind.
  refuseTakenNames(*this, names, text);
  const TypeAndDefault parsed = typeAndDefault(equals + 1, text);

  const int index = static_cast<int>(optionRegister.getSize());
  // The record copies both texts, so the default, which may point into the caller's definition,
  // need not outlive this call.
  option_register* option = new option_register(text, parsed.type, parsed.defaultValue, nullptr);
  optionRegister.append(option);
  for (const std::string& name : names) {
    option_list* entry = new option_list(name.c_str(), index);
    optionList.append(entry);
  }
}

// Keeps argv itself, not a copy: the array and its words must stay alive as long as verify or
// getCommandLine may read them. The joined line cached for an earlier argv is dropped.
void Options::setOptions(int argc, char** argv) {
  storedArgc = argc;
  storedArgv = argv;
  commandString.reset();
}

int Options::argc() const { return storedArgc; }

char** Options::argv() const { return storedArgv; }

void Options::process(int argc, char** argv, int errorCheck) { verify(argc, argv, errorCheck); }

void Options::process(int errorCheck) { verify(errorCheck); }

void Options::verify(int argc, char** argv, int errorCheck) {
  setOptions(argc, argv);
  verify(errorCheck);
}

// position and running carry the state of bundled short options from one storeOption call to the
// next. An unchanged i means that the same word has more letters; a move to another word clears
// both.
void Options::verify(int check) {
  errorCheck = check;
  releaseArguments();
  if (storedArgc < 1 || storedArgv == nullptr) return;
  storeArgument(word(0));

  int i = 1;
  int position = 0;
  int running = 0;
  while (i < storedArgc) {
    const char* text = word(i);
    int at = i;
    if (optionQ(text, at)) {
      const int before = i;
      i = storeOption(i, position, running);
      if (i != before) {
        position = 0;
        running = 0;
      }
    } else if (isEndMarker(text)) {
      for (++i; i < storedArgc; ++i) storeArgument(word(i));
    } else if (isQuoteMarker(text)) {
      // A lone flag makes just the next word an argument, whatever it starts with: "- -5" stores
      // "-5". As the last word it stores nothing.
      ++i;
      if (i < storedArgc) storeArgument(word(i++));
    } else {
      storeArgument(text);
      ++i;
    }
  }
}

int Options::optionQ(const char* text, int&) {
  if (text == nullptr || optionFlag == '\0' || text[0] != optionFlag) return 0;
  // Both markers start with the flag too. They are turned down here so that verify reaches its own
  // branches for them.
  return isQuoteMarker(text) || isEndMarker(text) ? 0 : 1;
}

// Handles one option of word i and returns the next word to read, or i itself while letters are
// left. With a and b boolean and n an integer, "-abn5" takes three calls: positions 1 and 2 set a
// and b and return i, then position 3 names n, whose value "5" starts at 4. In "-abn 5" the word
// ends at 4, so the value is the next word and the result is i + 2.
int Options::storeOption(int i, int& position, int& running) {
  if (i < 0 || i >= storedArgc) return storedArgc;
  const char* text = word(i);
  const int length = static_cast<int>(std::strlen(text));

  Form form = Form::Short;
  if (running) {
    // Nothing left to continue with: the word is done.
    if (position < 0 || position >= length - 1) {
      running = 0;
      position = 0;
      return i + 1;
    }
    form = Form::Continuing;
  } else if (length > 1 && text[1] == optionFlag) {
    form = Form::Long;
  }
  const bool longForm = form == Form::Long;
  const std::string name = optionName(text, length, form, position);

  option_register& option = *optionRegister[getRegIndex(name.c_str())];
  const bool boolean = option.getType() == 'b';

  if (longForm && text[position] == '=') {
    if (boolean) {
      Diagnostic::fatalParts(Diagnostic::Out,
                             "Error: boolean variable cannot have any options: ", name);
    }
    ++position;
  }
  if (!longForm && !boolean) {
    position = std::min(position + 1, length);
    running = 0;
  }
  // With nothing left in this word the value is the whole next word. This also holds for
  // "--size=", whose text ends right after the sign.
  if (!boolean && text[position] == '\0') {
    ++i;
    position = 0;
  }
  if (boolean) {
    // The word goes on only if another letter follows. Testing the current character first keeps
    // position + 1 inside the text.
    running = !longForm && text[position] != '\0' && text[position + 1] != '\0' ? 1 : 0;
  }
  // This has to precede setModified: word gives "" for an index past the end, which would be
  // stored as if it were the value.
  if (i >= storedArgc) {
    Diagnostic::fatal(Diagnostic::Out, "Error: last option requires a parameter");
  }
  // For a boolean the stored text itself does not matter, only that there is one: getBoolean asks
  // whether a modified text exists.
  option.setModified(word(i) + position);
  if (!running) ++i;
  return i;
}

// Both tables own their objects, and the entries of optionList index into optionRegister, so the
// two are emptied together. The stored argc and argv stay as they are.
void Options::reset() {
  for (int n = 0; n < optionRegister.getSize(); ++n) delete optionRegister[n];
  optionRegister.setSize(0);
  for (int n = 0; n < optionList.getSize(); ++n) delete optionList[n];
  optionList.setSize(0);
  releaseArguments();
  commandString.reset();
}

void Options::setFlag(char flag) { optionFlag = flag; }

char Options::getFlag() const { return optionFlag; }

void Options::sortOptionNames() {
  // The elements are pointers: their size is a pointer's.
  std::qsort(optionList.getBase(), static_cast<std::size_t>(optionList.getSize()),
             sizeof(option_list*), optionListCompare);  // NOLINT(bugprone-sizeof-expression)
  sortedQ = 1;
}

// The search compares with strcmp and reads a missing name as empty, just as optionListCompare
// does when sorting; the two orders must agree. It returns only for a defined name.
int Options::getRegIndex(const char* name) {
  const char* key = name != nullptr ? name : "";
  if (!sortedQ) sortOptionNames();
  option_list** first = optionList.getBase();
  option_list** last = first + optionList.getSize();
  option_list** found = std::lower_bound(
      first, last, key,
      [](const option_list* entry, const char* k) { return std::strcmp(nameOf(entry), k) < 0; });
  if (found != last && std::strcmp(nameOf(*found), key) == 0) return (*found)->getIndex();

  // Reached only when no definition has the name, so a program that defines its own "options" gets
  // that option instead of the listing.
  if (std::strcmp(key, "options") == 0) listOptionsAndEnd();
  // errorCheck decides only whether a message is given; an unknown name ends the run either way.
  if (errorCheck) {
    Diagnostic::fatalParts(Diagnostic::Out, "Error: unknown option \"", key, "\".");
  }
  Diagnostic::end(1);
}

const char* Options::getDefinition(const char* name) {
  const int index = findName(name);
  return index < 0 ? nullptr : optionRegister[index]->getDefinition();
}

char Options::getType(const char* name) { return optionFor(name).getType(); }

void Options::setModified(const char* name, const char* value) {
  optionFor(name).setModified(value);
}

const char* Options::getString(const char* name) { return optionFor(name).getOption(); }

int Options::getInteger(const char* name) {
  // Base 0: strtol itself tells 0x… (hexadecimal) and 0… (octal) from decimal.
  const long value = std::strtol(getString(name), nullptr, 0);
  // Where long has 64 bits, "3000000000" becomes INT_MAX instead of wrapping. A text that starts
  // with no number gives 0.
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

int Options::getInt(const char* name) { return getInteger(name); }

double Options::getDouble(const char* name) { return std::strtod(getString(name), nullptr); }

float Options::getFloat(const char* name) { return std::strtof(getString(name), nullptr); }

int Options::getBoolean(const char* name) { return optionFor(name).getModifiedQ(); }

void Options::print() {
  std::ostream& out = tamblo::detail::standardOutput();
  for (int n = 0; n < optionRegister.getSize(); ++n) {
    const char* definition = optionRegister[n]->getDefinition();
    out << (definition != nullptr ? definition : "") << '\n';
  }
  out.flush();
}

const char* Options::getCommand() { return argument.getSize() > 0 ? argument[0] : ""; }

const char* Options::getCommandLine() {
  // Built on first use and kept until setOptions or reset. Words are joined by one space without
  // quoting, so a word containing a space looks like two.
  if (!commandString) {
    std::string line;
    for (int n = 0; n < storedArgc; ++n) {
      if (n > 0) line += ' ';
      line += word(n);
    }
    commandString = copyText(line.c_str(), line.size());
  }
  return commandString.get();
}

const char* Options::getArg(int index) {
  if (index < 0 || index >= argument.getSize()) {
    Diagnostic::fatalParts(Diagnostic::Out, "Error: argument ", index, " does not exist.");
  }
  return argument[index];
}

const char* Options::getArgument(int index) { return getArg(index); }

// Argument 0 is the command: "prog a b" gives 2, with 0 to 2 as valid indexes. The result is -1
// while no command is stored.
int Options::getArgCount() { return static_cast<int>(argument.getSize()) - 1; }

int Options::getArgumentCount() { return getArgCount(); }

const char* Options::word(int index) const {
  if (storedArgv == nullptr || index < 0 || index >= storedArgc) return "";
  return storedArgv[index] != nullptr ? storedArgv[index] : "";
}

bool Options::isQuoteMarker(const char* text) const {
  return optionFlag != '\0' && text[0] == optionFlag && text[1] == '\0';
}

bool Options::isEndMarker(const char* text) const {
  return optionFlag != '\0' && text[0] == optionFlag && text[1] == optionFlag && text[2] == '\0';
}

// A linear search that works in any order and answers -1 for an unknown name, so define can ask
// about new names without ending the run.
int Options::findName(const char* name) {
  if (name == nullptr) return -1;
  for (int n = 0; n < optionList.getSize(); ++n) {
    const option_list* entry = optionList[n];
    if (std::strcmp(nameOf(entry), name) == 0) return entry->getIndex();
  }
  return -1;
}

option_register& Options::optionFor(const char* name) { return *optionRegister[getRegIndex(name)]; }

void Options::storeArgument(const char* text) {
  // argument holds bare pointers, so ownership passes to it here and ends with the delete[] in
  // releaseArguments.
  char* copy = copyText(text).release();
  argument.append(copy);
}

void Options::releaseArguments() {
  for (int n = 0; n < argument.getSize(); ++n) delete[] argument[n];
  argument.setSize(0);
}

[[noreturn]] void Options::listOptionsAndEnd() {
  print();
  Diagnostic::end(1);
}

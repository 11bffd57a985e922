// Command-line parser. A program defines its options with texts of the form
// "name|alias=type:default" (type one of s, i, f, d, b, c), hands over argc and
// argv, processes them, and then reads the values by any name of an option and
// the remaining words by position. Values are kept as text and converted when
// read. Every mistake in a definition or on the command line prints a message
// and ends the process with status 1.
//
// Option words: -x5 or -x 5 (short), -ab (packed booleans, the last letter may
// take a value), --name=text or --name text (long). A word that is exactly "-"
// makes the following word an argument even if it starts with "-"; a word that
// is exactly "--" ends the options, every later word is an argument. Options
// and arguments may be mixed.
#ifndef TAMBLO_OPTIONS_H
#define TAMBLO_OPTIONS_H

#include <memory>

#include "Array.h"
#include "option_list.h"
#include "option_register.h"
#include "tamblo_export.h"

class TAMBLO_API Options {
 public:
  Options();
  Options(int argc, char** argv);
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
  ~Options();

  void define(const char* definition);
  // The description is not kept; it documents the definition at the call.
  void define(const char* definition, const char* description);

  // The words are not copied: they must live as long as the object reads them.
  void setOptions(int argc, char** argv);
  int argc() const;
  char** argv() const;

  void process(int argc, char** argv, int errorCheck = 1);
  void process(int errorCheck = 1);
  void verify(int argc, char** argv, int errorCheck = 1);
  void verify(int errorCheck = 1);

  // Releases every option and argument; the words, the flag character and
  // the error-check setting stay.
  void reset();

  void setFlag(char flag);
  char getFlag() const;

  int getRegIndex(const char* name);
  int optionQ(const char* word, int& i);
  int storeOption(int i, int& position, int& running);
  void sortOptionNames();

  // None (no message) when no option has the name.
  const char* getDefinition(const char* name);
  char getType(const char* name);
  void setModified(const char* name, const char* value);
  const char* getString(const char* name);
  // Hexadecimal after 0x, octal after 0, decimal otherwise.
  int getInteger(const char* name);
  int getInt(const char* name);
  double getDouble(const char* name);
  float getFloat(const char* name);
  // 1 once the command line or setModified gave the option, whatever its default.
  int getBoolean(const char* name);

  void print();

  const char* getCommand();
  // The words handed over joined by blanks, options included.
  const char* getCommandLine();
  // 0 is the command, 1 ... the words that are not options.
  const char* getArg(int index);
  const char* getArgument(int index);
  int getArgCount();
  int getArgumentCount();

 private:
  const char* word(int index) const;
  bool isQuoteMarker(const char* text) const;
  bool isEndMarker(const char* text) const;
  int findName(const char* name);
  option_register& optionFor(const char* name);
  void storeArgument(const char* text);
  void releaseArguments();
  [[noreturn]] void listOptionsAndEnd();

  int errorCheck;
  int storedArgc;
  char** storedArgv;
  std::unique_ptr<char[]> commandString;
  char optionFlag;
  Array<char*> argument;
  Array<option_register*> optionRegister;
  Array<option_list*> optionList;
  int sortedQ;
};

#endif

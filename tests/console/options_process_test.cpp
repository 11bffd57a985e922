// Processing the words of a command line into option values and arguments.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Options.h"
#include "OptionsTesting.h"
#include "option_list.h"
#include "option_register.h"

using tamblo::test::argumentsOf;
using tamblo::test::ChildResult;
using tamblo::test::defineAll;
using tamblo::test::endedFatally;
using tamblo::test::expectFatalOnOut;
using tamblo::test::runInChild;
using tamblo::test::Stream;
using tamblo::test::Words;

// ---------------------------------------------------------------- processing

// Definitions shared by the parsing tables: x an integer, a and b booleans,
// name a text option.
const std::vector<std::string> parsingDefinitions = {"x=i:0", "a=b", "b=b", "name=s:none"};

// One row of the table: the words given and what processing them must leave. An option missing
// from modified is checked too, for its default text and for not counting as given.
struct ParseCase {
  std::vector<std::string> words;               // after the command word
  std::map<std::string, std::string> modified;  // every other option stays unmodified
  std::vector<std::string> arguments;
};

TEST(OptionsProcess, WordsGiveValuesAndArguments) {
  // In a one-dash word a boolean stores the rest of the word from its own letter on, so -abx5
  // gives a "abx5" and b "bx5", and x takes the "5" after it. An option with a value consumes the
  // whole rest: -xa sets x to "a" and leaves a alone, and -x=5 keeps the equals sign. A long name
  // drops the "=", and an empty value, as in "--name=", is fetched from the next word.
  const std::vector<ParseCase> cases = {
      {{"-x5"}, {{"x", "5"}}, {}},
      {{"-x", "5"}, {{"x", "5"}}, {}},
      {{"-x=5"}, {{"x", "=5"}}, {}},
      {{"-ab"}, {{"a", "ab"}, {"b", "b"}}, {}},
      {{"-abx5"}, {{"a", "abx5"}, {"b", "bx5"}, {"x", "5"}}, {}},
      {{"-abx", "5"}, {{"a", "abx"}, {"b", "bx"}, {"x", "5"}}, {}},
      {{"-ba"}, {{"a", "a"}, {"b", "ba"}}, {}},
      {{"--name=text"}, {{"name", "text"}}, {}},
      {{"--name", "text"}, {{"name", "text"}}, {}},
      {{"--name=", "text"}, {{"name", "text"}}, {}},
      {{"--name=a=b c"}, {{"name", "a=b c"}}, {}},
      {{"--a"}, {{"a", ""}}, {}},
      {{"-x", "-5"}, {{"x", "-5"}}, {}},
      {{"-xa"}, {{"x", "a"}}, {}},
      {{"-x", "5", "-x", "6"}, {{"x", "6"}}, {}},
      {{"file1", "-x", "5", "file2", "--a", "file3"},
       {{"x", "5"}, {"a", ""}},
       {"file1", "file2", "file3"}},
      {{"", "-a", ""}, {{"a", "a"}}, {"", ""}},
      {{"x", "a"}, {}, {"x", "a"}},
      // "--" ends the options: everything after it is an argument.
      {{"-a", "--", "-x", "5", "--", "-"}, {{"a", "a"}}, {"-x", "5", "--", "-"}},
      {{"--"}, {}, {}},
      // "-" makes the next word an argument, then options go on.
      {{"-", "-x", "-b"}, {{"b", "b"}}, {"-x"}},
      {{"-", "--", "-a"}, {{"a", "a"}}, {"--"}},
      {{"file", "-"}, {}, {"file"}},
  };
  for (const ParseCase& c : cases) {
    // The brackets keep empty words visible in a failure message: the words "", "-a", "" read
    // [][-a][].
    std::string trace;
    for (const std::string& word : c.words) trace += "[" + word + "]";
    SCOPED_TRACE(trace);
    // Word 0 is the command, so the words of the row start at index 1.
    std::vector<std::string> all = {"prog"};
    all.insert(all.end(), c.words.begin(), c.words.end());
    Words words(all);
    Options options;
    defineAll(options, parsingDefinitions);
    options.process(words.argc(), words.argv(), 1);

    EXPECT_STREQ(options.getCommand(), "prog");
    EXPECT_EQ(argumentsOf(options), c.arguments);
    const std::map<std::string, std::string> defaults = {
        {"x", "0"}, {"a", ""}, {"b", ""}, {"name", "none"}};
    // Walking through the defaults rather than c.modified visits all four options, so a word that
    // sets an option it should not touch fails here.
    for (const auto& [name, defaultValue] : defaults) {
      SCOPED_TRACE(name);
      auto found = c.modified.find(name);
      // getBoolean is asked of x and name as well: for these types too it tells whether a value
      // was given, whatever its text.
      EXPECT_EQ(options.getBoolean(name.c_str()), found != c.modified.end() ? 1 : 0);
      EXPECT_EQ(options.getString(name.c_str()),
                found != c.modified.end() ? found->second : defaultValue);
    }
  }
}

// errorCheck goes to process() as its third argument. With 0 the message about an unknown option
// is left out, though the process still ends; the list printed for --options appears with either
// setting.
struct FatalParseCase {
  std::vector<std::string> words;
  int errorCheck;
  std::string out;
};

TEST(OptionsProcess, BadOptionWordsEndTheProcess) {
  // A value still missing at the end of the words is fatal, also for "--name=", whose empty value
  // sends the search to the next word. A boolean refuses any "=", even with nothing after it. In
  // -az the a is accepted and the message names just z, and --X shows that case matters in names.
  const std::vector<FatalParseCase> cases = {
      {{"-x"}, 1, "Error: last option requires a parameter\n"},
      {{"file", "--name"}, 1, "Error: last option requires a parameter\n"},
      {{"--name="}, 1, "Error: last option requires a parameter\n"},
      {{"-ax"}, 1, "Error: last option requires a parameter\n"},
      {{"--a=1"}, 1, "Error: boolean variable cannot have any options: a\n"},
      {{"--a="}, 1, "Error: boolean variable cannot have any options: a\n"},
      {{"-z"}, 1, "Error: unknown option \"z\".\n"},
      {{"-az"}, 1, "Error: unknown option \"z\".\n"},
      {{"--zeta=4"}, 1, "Error: unknown option \"zeta\".\n"},
      {{"--=4"}, 1, "Error: unknown option \"\".\n"},
      {{"---"}, 1, "Error: unknown option \"-\".\n"},
      {{"--X"}, 1, "Error: unknown option \"X\".\n"},
      {{"-z"}, 0, ""},
      {{"--options"}, 1, "x=i:0\na=b\nb=b\nname=s:none\n"},
      {{"--options"}, 0, "x=i:0\na=b\nb=b\nname=s:none\n"},
  };
  for (const FatalParseCase& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.out);
    // These words end the process that parses them, so each row runs in a child and the test goes
    // on with the next.
    auto result = runInChild([&] {
      std::vector<std::string> all = {"prog"};
      all.insert(all.end(), c.words.begin(), c.words.end());
      Words words(all);
      Options options;
      defineAll(options, parsingDefinitions);
      options.process(words.argc(), words.argv(), c.errorCheck);
    });
    expectFatalOnOut(result, c.out);
  }
}

TEST(OptionsProcess, LongNamesOfAnyLengthAreLookedUpWhole) {
  // The names share their beginnings: the unknown one differs from the defined one in its 2001st
  // character alone, and the 1023-character name is a prefix of both. A lookup that cut or
  // compared names at some shorter length would confuse them.
  const std::string defined(2000, 'n');
  const std::string unknown = defined + "x";
  // The 2000-character name gets its value after "=", the 1023-character name from the next word,
  // so both forms are tried with long names.
  Words words({"prog", "--" + defined + "=v", "--" + defined.substr(0, 1023), "w"});
  Options options;
  options.define((defined + "=s").c_str());
  options.define((defined.substr(0, 1023) + "=s").c_str());
  options.process(words.argc(), words.argv());
  EXPECT_STREQ(options.getString(defined.c_str()), "v");
  EXPECT_STREQ(options.getString(defined.substr(0, 1023).c_str()), "w");

  // The message must repeat all 2001 characters of the unknown name, not a shortened copy.
  auto result = runInChild([&] {
    Words bad({"prog", "--" + unknown + "=v"});
    Options refusing;
    refusing.define((defined + "=s").c_str());
    refusing.process(bad.argc(), bad.argv());
  });
  expectFatalOnOut(result, "Error: unknown option \"" + unknown + "\".\n");
}

TEST(OptionsProcess, AliasesReachTheSameOption) {
  for (const auto& flag : std::vector<std::vector<std::string>>{{"-w", "100"}, {"--width=100"}}) {
    SCOPED_TRACE(flag[0]);
    // A new object for each spelling, so that the second round starts from the default 80 again
    // and not from the 100 of the first.
    Options options;
    options.define("w|width=i:80");
    EXPECT_EQ(options.getInteger("w"), 80);
    EXPECT_EQ(options.getInteger("width"), 80);
    std::vector<std::string> all = {"prog"};
    all.insert(all.end(), flag.begin(), flag.end());
    Words words(all);
    options.process(words.argc(), words.argv());
    EXPECT_EQ(options.getInteger("w"), 100);
    EXPECT_EQ(options.getInt("width"), 100);
  }
}

TEST(OptionsProcess, BooleanArgumentsAndTheCommand) {
  Words words({"prog", "-v", "file"});
  Options options(words.argc(), words.argv());
  // v has to be defined before process() runs, or -v would be an unknown option and end the test.
  options.define("v=b");
  EXPECT_EQ(options.getArgCount(), -1);  // the constructor does not process
  EXPECT_EQ(options.getArgumentCount(), -1);
  // Without parameters, process() works on the words that the constructor was given.
  options.process();
  EXPECT_EQ(options.getBoolean("v"), 1);
  // The command is not counted, yet it holds index 0: with one argument the count is 1 and
  // getArg(1) is that argument.
  EXPECT_EQ(options.getArgCount(), 1);
  EXPECT_EQ(options.getArgumentCount(), 1);
  EXPECT_STREQ(options.getArg(1), "file");
  EXPECT_STREQ(options.getArgument(0), "prog");
  EXPECT_STREQ(options.getCommand(), "prog");
}

TEST(OptionsProcess, BooleanDefaultDoesNotCount) {
  Options options;
  options.define("v=b:1");
  // getBoolean reports whether a value was given, not what the text says, so the default "1" still
  // reads as 0.
  EXPECT_EQ(options.getBoolean("v"), 0);
  EXPECT_STREQ(options.getString("v"), "1");
  // An empty text counts as a given value, just as --a stores one; a null pointer takes the value
  // back.
  options.setModified("v", "");
  EXPECT_EQ(options.getBoolean("v"), 1);
  options.setModified("v", nullptr);
  EXPECT_EQ(options.getBoolean("v"), 0);
}

TEST(OptionsProcess, ProcessingAgainReplacesArgumentsAndKeepsValues) {
  Words first({"prog", "-x", "5", "one", "two"});
  Words second({"other", "--a", "three"});
  Options options;
  defineAll(options, parsingDefinitions);
  options.process(first.argc(), first.argv(), 1);
  options.process(second.argc(), second.argv(), 1);
  EXPECT_STREQ(options.getCommand(), "other");
  EXPECT_EQ(argumentsOf(options), std::vector<std::string>{"three"});
  // x was set by the first words alone and a by the second alone, so both hold together only if
  // the second run leaves earlier values in place.
  EXPECT_EQ(options.getInteger("x"), 5);
  EXPECT_EQ(options.getBoolean("a"), 1);
}

TEST(OptionsProcess, DefiningAfterProcessingFindsEveryName) {
  Words words({"prog", "-m", "3"});
  Options options;
  options.define("z=i:1");
  options.define("m=i");
  options.process(words.argc(), words.argv());
  EXPECT_EQ(options.getInteger("m"), 3);
  options.define("a=i:7");  // sorts before the names already looked up
  EXPECT_EQ(options.getInteger("a"), 7);
  // A definition added later changes neither the default of z nor the 3 that m got from the words.
  EXPECT_EQ(options.getInteger("z"), 1);
  EXPECT_EQ(options.getInteger("m"), 3);
}

TEST(OptionsProcess, AnotherFlagCharacter) {
  // With "+" as the flag, "-x" is a plain argument. The lone "+" turns the first "+b" into an
  // argument and "++" ends the options before the second, so b is never set.
  Words words({"prog", "+x", "5", "-x", "++a", "+", "+b", "++", "+b"});
  Options options;
  defineAll(options, parsingDefinitions);
  options.setFlag('+');
  EXPECT_EQ(options.getFlag(), '+');
  options.process(words.argc(), words.argv());
  EXPECT_EQ(options.getInteger("x"), 5);
  EXPECT_EQ(options.getBoolean("a"), 1);
  EXPECT_EQ(options.getBoolean("b"), 0);
  EXPECT_EQ(argumentsOf(options), (std::vector<std::string>{"-x", "+b", "+b"}));
}

TEST(OptionsProcess, WithoutWordsThereAreNoArguments) {
  Options options;
  options.define("a=b");
  options.process();
  // A count of -1 means that no words were given at all; with the command alone, further down, it
  // is 0.
  EXPECT_EQ(options.getArgCount(), -1);
  EXPECT_STREQ(options.getCommand(), "");
  EXPECT_STREQ(options.getCommandLine(), "");
  EXPECT_EQ(options.argc(), -1);
  EXPECT_EQ(options.argv(), nullptr);

  Words onlyCommand({"prog"});
  options.process(onlyCommand.argc(), onlyCommand.argv());
  EXPECT_EQ(options.getArgCount(), 0);
  EXPECT_EQ(options.argc(), 1);
  // argv() gives back the caller's own array, compared here by address.
  EXPECT_EQ(options.argv(), onlyCommand.argv());
}

TEST(OptionsProcess, MissingWordsReadAsEmptyTexts) {
  char command[] = "prog";
  // The count passed below is 2, so the null at index 1 is a word, while the last null merely ends
  // the array. The empty argument still gets its separating space in the command line, hence "prog
  // " with a trailing blank.
  char* words[] = {command, nullptr, nullptr};
  Options options;
  options.process(2, words);
  EXPECT_EQ(argumentsOf(options), std::vector<std::string>{""});
  EXPECT_STREQ(options.getCommandLine(), "prog ");
}

TEST(OptionsOptionQ, RecognisesOptionWords) {
  // An option word needs something after its flag: "-" and "--" alone are not options, while "---"
  // is a long option named "-" and "-=" has "=" as its letter. A null word is answered with 0.
  const std::vector<std::pair<const char*, int>> cases = {
      {"-x", 1}, {"-xyz", 1}, {"--a", 1}, {"---", 1}, {"--a=", 1}, {"-=", 1},
      {"x", 0},  {"x-", 0},   {"-", 0},   {"--", 0},  {"", 0},     {nullptr, 0},
  };
  Options options;
  for (const auto& [word, expected] : cases) {
    SCOPED_TRACE(word ? word : "(none)");
    int i = 0;
    EXPECT_EQ(options.optionQ(word, i), expected);
  }
  options.setFlag('\0');
  int i = 0;
  EXPECT_EQ(options.optionQ("-x", i), 0);
}

TEST(OptionsStoreOption, ReturnsTheNextWordToLookAt) {
  Words words({"prog", "-ax", "5", "--name", "n", "-b", "tail"});
  Options options;
  defineAll(options, parsingDefinitions);
  // setOptions() stores the words without parsing them, which leaves each step to the
  // storeOption() calls below.
  options.setOptions(words.argc(), words.argv());
  int position = 0;
  int running = 0;
  // The result is the index of the word to look at next. While letters of the same word remain, it
  // stays the same and running is 1, with position telling how far the word has been read.
  EXPECT_EQ(options.storeOption(1, position, running), 1);  // a, more letters follow
  EXPECT_EQ(running, 1);
  EXPECT_EQ(position, 1);
  // x is the last letter of word 1, so its value is word 2 and parsing goes on at word 3.
  EXPECT_EQ(options.storeOption(1, position, running), 3);  // x takes the next word
  EXPECT_EQ(running, 0);
  position = 0;
  EXPECT_EQ(options.storeOption(3, position, running), 5);
  EXPECT_EQ(options.storeOption(5, position, running), 6);
  EXPECT_EQ(options.getInteger("x"), 5);
  EXPECT_STREQ(options.getString("name"), "n");
  EXPECT_EQ(options.getBoolean("b"), 1);
  // Outside the words there is nothing to parse.
  EXPECT_EQ(options.storeOption(7, position, running), 7);
  // A negative index gives the number of words, 7, the same as an index just past the end, so a
  // loop over the words stops.
  EXPECT_EQ(options.storeOption(-1, position, running), 7);
  // A continuation past the last letter of a word moves on to the next word.
  for (int stale : {2, 3, 1000, -5}) {
    SCOPED_TRACE(stale);
    // The last letter of "-ax" is at index 2, so 2 means that the word is used up; positions far
    // beyond it or below zero must come out the same way, without reading there.
    position = stale;
    running = 1;
    EXPECT_EQ(options.storeOption(1, position, running), 2);
    EXPECT_EQ(running, 0);
  }
}

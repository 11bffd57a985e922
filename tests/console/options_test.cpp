/*
 * Tests the command line parser Options and its two building blocks, option_register for one
 * definition with its values and option_list for one name with an index. A test defines options
 * from texts such as "w|width=i:80", hands over words in argc/argv form, lets process() sort them
 * into values and arguments, and then reads both back by name or position. A default and a value
 * given by the user are kept apart, and getBoolean reports whether the second exists. Errors end
 * the process, so those cases run in a child and compare what it printed.
 */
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
#include "option_list.h"
#include "option_register.h"

using tamblo::test::ChildResult;
using tamblo::test::endedFatally;
using tamblo::test::runInChild;
using tamblo::test::Stream;

namespace {

// Owns the words of one command line and hands them out as argc/argv.
class Words {
 public:
  // Calls with a braced list of texts come here; the constructor below takes a vector that was put
  // together at run time.
  Words(std::initializer_list<std::string> words) : text(words) { point(); }
  explicit Words(std::vector<std::string> words) : text(std::move(words)) { point(); }
  int argc() const { return static_cast<int>(text.size()); }
  // The pointers lead into this object's own strings, so it must outlive the Options that received
  // them. A copy of the object would still point at the strings of the original.
  char** argv() { return pointers.data(); }

 private:
  // Must run after text has its final content, since adding words later could move the strings and
  // leave the pointers dangling.
  void point() {
    for (std::string& word : text) pointers.push_back(word.data());
    // The closing null follows the C convention that argv[argc] is a null pointer; argc() does not
    // count it.
    pointers.push_back(nullptr);
  }
  std::vector<std::string> text;
  std::vector<char*> pointers;
};

void defineAll(Options& options, const std::vector<std::string>& definitions) {
  // The order matters: listings and register indexes follow the order of definition.
  for (const std::string& definition : definitions) options.define(definition.c_str());
}

std::vector<std::string> argumentsOf(Options& options) {
  std::vector<std::string> words;
  // Starts at 1 because position 0 is the command. Before any words are processed the count is -1,
  // and the result is then empty.
  for (int i = 1; i <= options.getArgCount(); ++i) words.push_back(options.getArg(i));
  return words;
}

void expectFatalOnOut(const ChildResult& result, const std::string& out) {
  EXPECT_TRUE(endedFatally(result, Stream::Out, out));
}

}  // namespace

// ---------------------------------------------------------------- option_register

TEST(OptionRegister, StartsEmptyAsATextOption) {
  option_register option;
  EXPECT_EQ(option.getDefinition(), nullptr);
  EXPECT_EQ(option.getDefault(), nullptr);
  EXPECT_EQ(option.getModified(), nullptr);
  EXPECT_EQ(option.getOption(), nullptr);
  // The type letter is already set although definition and default are still null.
  EXPECT_EQ(option.getType(), 's');
  EXPECT_EQ(option.getModifiedQ(), 0);
}

TEST(OptionRegister, KeepsCopiesAndPrefersTheModifiedValue) {
  char definition[] = "n=i:3";
  char value[] = "7";
  option_register option(definition, 'i', "3", nullptr);
  // Changing the caller's buffer afterwards shows that the object holds a copy and not the
  // pointer.
  definition[0] = 'X';
  EXPECT_STREQ(option.getDefinition(), "n=i:3");
  EXPECT_EQ(option.getType(), 'i');
  EXPECT_STREQ(option.getOption(), "3");
  EXPECT_EQ(option.getModifiedQ(), 0);

  option.setModified(value);
  value[0] = '9';
  EXPECT_STREQ(option.getModified(), "7");
  // getOption prefers the modified value, and falls back to the default "3" once clearModified has
  // removed it.
  EXPECT_STREQ(option.getOption(), "7");
  EXPECT_EQ(option.getModifiedQ(), 1);

  option.clearModified();
  EXPECT_EQ(option.getModified(), nullptr);
  EXPECT_STREQ(option.getOption(), "3");

  option.setModified("1");
  // Setting null has the same effect as clearModified: the option counts as not modified.
  option.setModified(nullptr);
  EXPECT_EQ(option.getModifiedQ(), 0);
}

TEST(OptionRegister, ResetLeavesAnEmptyDefault) {
  option_register option("a=s:x", 's', "x", "y");
  option.reset();
  EXPECT_EQ(option.getDefinition(), nullptr);
  EXPECT_EQ(option.getModified(), nullptr);
  // After reset the default is an empty text, whereas a newly constructed object returns null
  // here. Code that tells the two states apart has to know this.
  EXPECT_STREQ(option.getDefault(), "");
  EXPECT_STREQ(option.getOption(), "");
}

TEST(OptionRegister, CopiesOwnTheirTexts) {
  option_register original("a=s:x", 's', "x", "y");
  option_register copy(original);
  // Changing the original after copying would show through if both shared one text. The assignment
  // further down is checked the same way, with a reset of its source.
  original.setModified("changed");
  EXPECT_STREQ(copy.getModified(), "y");
  option_register assigned;
  assigned = original;
  original.reset();
  EXPECT_STREQ(assigned.getDefinition(), "a=s:x");
  EXPECT_STREQ(assigned.getModified(), "changed");
}

TEST(OptionRegister, NullDefaultIsFatal) {
  expectFatalOnOut(runInChild([] {
                     option_register option;
                     option.setDefault(nullptr);
                   }),
                   "Error: default string cannot be null\n");
  // The constructor refuses a null default just as setDefault does, while a null modified value is
  // accepted.
  expectFatalOnOut(runInChild([] { option_register option("a=s", 's', nullptr, nullptr); }),
                   "Error: default string cannot be null\n");
}

// ---------------------------------------------------------------- option_list

TEST(OptionList, HoldsANameAndAnIndex) {
  option_list empty;
  EXPECT_EQ(empty.getName(), nullptr);
  // -1 marks an entry that belongs to no definition yet, since real indexes start at 0.
  EXPECT_EQ(empty.getIndex(), -1);

  char name[] = "width";
  option_list entry(name, 3);
  name[0] = 'W';
  EXPECT_STREQ(entry.getName(), "width");
  EXPECT_EQ(entry.getIndex(), 3);
  entry.setName("w");
  entry.setIndex(4);
  option_list copy(entry);
  entry.setName("changed");
  EXPECT_STREQ(copy.getName(), "w");
  EXPECT_EQ(copy.getIndex(), 4);
}

TEST(OptionList, CompareOrdersNamesByteWiseAndCaseSensitively) {
  option_list lower("a", 0), upper("B", 1), longer("ab", 2), same("a", 3), none;
  // The comparison function has the form qsort asks for and gets the address of a table element.
  // The elements are themselves pointers, so the test needs pointer variables whose addresses it
  // can pass.
  const option_list *pa = &lower, *pb = &upper, *pab = &longer, *psame = &same, *pnone = &none;
  EXPECT_GT(optionListCompare(&pa, &pb), 0);  // 'a' is above 'B' in byte order
  EXPECT_LT(optionListCompare(&pa, &pab), 0);
  EXPECT_EQ(optionListCompare(&pa, &psame), 0);
  // An entry without a name sorts before one that has a name, so a null name must not be passed on
  // to a string comparison.
  EXPECT_LT(optionListCompare(&pnone, &pa), 0);

  std::vector<option_list*> table = {&longer, &upper, &lower};
  // Sorts pointers, not entries. B is 66 and a is 97, so "B" comes first, and "a" comes before
  // "ab" as its prefix.
  std::qsort(table.data(), table.size(), sizeof(option_list*), optionListCompare);
  EXPECT_STREQ(table[0]->getName(), "B");
  EXPECT_STREQ(table[1]->getName(), "a");
  EXPECT_STREQ(table[2]->getName(), "ab");
}

// ---------------------------------------------------------------- definitions

struct DefinitionCase {
  std::string definition;
  std::vector<std::string> names;
  char type;
  std::string defaultValue;
};

TEST(OptionsDefine, ReadsNamesTypeAndDefault) {
  // The first "=" ends the names and the ":" after the type starts the default; later "|", "=" and
  // blanks belong to the default. Names are split at "|", blanks, tabs and newlines, and empty
  // ones are skipped, so "|lead||trail|" gives two. The type letter is taken in lower case. Blanks
  // before the default are dropped, those after it are kept.
  const std::vector<DefinitionCase> cases = {
      {"w|width=i:80", {"w", "width"}, 'i', "80"},
      {"title = s : no title", {"title"}, 's', "no title"},
      {"v=b", {"v"}, 'b', ""},
      {"X=D", {"X"}, 'd', ""},
      {"ratio=F:0.5", {"ratio"}, 'f', "0.5"},
      {"c=c:x", {"c"}, 'c', "x"},
      {"p=s:a|b=c d", {"p"}, 's', "a|b=c d"},
      {"s=s: kept trailing ", {"s"}, 's', "kept trailing "},
      {"one two\tthree\nfour|five=s", {"one", "two", "three", "four", "five"}, 's', ""},
      {"|lead||trail|=i:1", {"lead", "trail"}, 'i', "1"},
      {"e=s:", {"e"}, 's', ""},
      {"\tt\t=\ti\t:\t-3", {"t"}, 'i', "-3"},
      {"Case|case=s", {"Case", "case"}, 's', ""},
  };
  for (const DefinitionCase& c : cases) {
    SCOPED_TRACE(c.definition);
    Options options;
    options.define(c.definition.c_str());
    for (const std::string& name : c.names) {
      SCOPED_TRACE(name);
      // The definition comes back unchanged through each of its names, with the blanks and tabs it
      // was written with.
      EXPECT_STREQ(options.getDefinition(name.c_str()), c.definition.c_str());
      EXPECT_EQ(options.getType(name.c_str()), c.type);
      EXPECT_EQ(options.getString(name.c_str()), c.defaultValue);
      // A default alone does not make an option count as given.
      EXPECT_EQ(options.getBoolean(name.c_str()), 0);
    }
  }
}

TEST(OptionsDefine, DescriptionIsIgnoredAndDefinitionsPrintInOrder) {
  auto result = runInChild([] {
    Options options;
    // Defined first and printed first, although "a" sorts before "z": the listing follows the
    // definitions and not the name table.
    options.define("z|zeta=i:1", "the zeta");
    options.define("a=b");
    options.print();
  });
  EXPECT_TRUE(result.exitedWith(0)) << result;
  EXPECT_EQ(result.out, "z|zeta=i:1\na=b\n");
}

TEST(OptionsDefine, UnknownNameHasNoDefinition) {
  Options options;
  options.define("a=s");
  // This lookup answers an unknown name with null, whereas getString, getType and the other named
  // getters end the process.
  EXPECT_EQ(options.getDefinition("b"), nullptr);
  EXPECT_EQ(options.getDefinition(nullptr), nullptr);
}

struct BadDefinitionCase {
  std::vector<const char*> definitions;  // the last one is refused
  std::string out;
  std::string err;
};

TEST(OptionsDefine, RefusedDefinitionsEndTheProcess) {
  // The refusals differ in where they print: repeated names are reported on standard error, the
  // other mistakes on standard output. A repetition inside one definition, as in "a|a=b", is
  // refused too. More than one character after the "=" gives the "Unknown error" text, and a wrong
  // type letter is quoted in lower case.
  const std::vector<BadDefinitionCase> cases = {
      {{"x"}, "Error: no \"=\" in option definition: x\n", ""},
      {{nullptr}, "Error: no \"=\" in option definition: \n", ""},
      {{"=i"}, "Error: must specify an option name in definition: =i\n", ""},
      {{" | \t=i"}, "Error: must specify an option name in definition:  | \t=i\n", ""},
      {{"x=int"}, "Unknown error in definition: x=int\n", ""},
      {{"x=i 5"}, "Unknown error in definition: x=i 5\n", ""},
      {{"x=Q"}, "Error: unknown option type 'q' in defintion: x=Q\n", ""},
      {{"x=:5"}, "Error: unknown option type ':' in defintion: x=:5\n", ""},
      {{"x=  "}, "Error: unknown option type '' in defintion: x=  \n", ""},
      {{"w|width=i:80", "width=s"},
       "",
       "option name \"width\" from definition: width=s\n"
       "is already defined in definition: w|width=i:80\n"},
      {{"a|a=b"},
       "",
       "option name \"a\" from definition: a|a=b\nis already defined in definition: a|a=b\n"},
      // The name check comes before the type check.
      {{"k=s", "k=?"},
       "",
       "option name \"k\" from definition: k=?\nis already defined in definition: k=s\n"},
  };
  for (const BadDefinitionCase& c : cases) {
    SCOPED_TRACE(c.out + c.err);
    auto result = runInChild([&] {
      Options options;
      // The earlier definitions in a row have to be accepted for the last one to be reached; the
      // expected text names both sides of the clash.
      for (const char* definition : c.definitions) options.define(definition);
    });
    EXPECT_TRUE(result.exitedWith(1)) << result;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

// ---------------------------------------------------------------- processing

// Definitions shared by the parsing tables: x an integer, a and b booleans,
// name a text option.
const std::vector<std::string> parsingDefinitions = {"x=i:0", "a=b", "b=b", "name=s:none"};

struct ParseCase {
  std::vector<std::string> words;               // after the command word
  std::map<std::string, std::string> modified;  // every other option stays unmodified
  std::vector<std::string> arguments;
};

TEST(OptionsProcess, WordsGiveValuesAndArguments) {
  // In a bundle behind one dash, a boolean stores the rest of the word from its own letter on:
  // "-abx5" gives a the value "abx5" and b the value "bx5", and x then takes "5". A short option
  // takes what follows literally, so "-x=5" stores "=5". A long option uses the first "=" as
  // separator, and with nothing behind it the next word is taken. That next word is taken even if
  // it starts with a dash, as in "-x -5".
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
    std::string trace;
    for (const std::string& word : c.words) trace += "[" + word + "]";
    SCOPED_TRACE(trace);
    // Word 0 is the command and is not parsed, so the rows list just what follows it.
    std::vector<std::string> all = {"prog"};
    all.insert(all.end(), c.words.begin(), c.words.end());
    Words words(all);
    Options options;
    defineAll(options, parsingDefinitions);
    options.process(words.argc(), words.argv(), 1);

    EXPECT_STREQ(options.getCommand(), "prog");
    EXPECT_EQ(argumentsOf(options), c.arguments);
    // The four options are checked in each row, not just the ones it sets, so a value that lands
    // on the wrong option is noticed.
    const std::map<std::string, std::string> defaults = {
        {"x", "0"}, {"a", ""}, {"b", ""}, {"name", "none"}};
    for (const auto& [name, defaultValue] : defaults) {
      SCOPED_TRACE(name);
      auto found = c.modified.find(name);
      // A boolean given as "--a" stores an empty text, so being set is judged by whether a value
      // exists and not by what it contains.
      EXPECT_EQ(options.getBoolean(name.c_str()), found != c.modified.end() ? 1 : 0);
      EXPECT_EQ(options.getString(name.c_str()),
                found != c.modified.end() ? found->second : defaultValue);
    }
  }
}

struct FatalParseCase {
  std::vector<std::string> words;
  int errorCheck;
  std::string out;
};

TEST(OptionsProcess, BadOptionWordsEndTheProcess) {
  // With error checking off, the unknown option still ends the process, but without a message; the
  // listing for "--options" is printed in both cases. In "-az" and "-ax" the a is accepted first
  // and the error comes from the second letter. "---" looks up the name "-", and "--X" does not
  // find x because case counts.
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
    auto result = runInChild([&] {
      std::vector<std::string> all = {"prog"};
      all.insert(all.end(), c.words.begin(), c.words.end());
      Words words(all);
      Options options;
      // The definitions are made inside the child, so the parent has no Options object whose state
      // could affect the next row.
      defineAll(options, parsingDefinitions);
      options.process(words.argc(), words.argv(), c.errorCheck);
    });
    expectFatalOnOut(result, c.out);
  }
}

TEST(OptionsProcess, LongNamesOfAnyLengthAreLookedUpWhole) {
  // Two of the defined names share their first 1023 letters, and the unknown one is a defined name
  // plus one letter. A lookup that cut names at some length would confuse them.
  const std::string defined(2000, 'n');
  const std::string unknown = defined + "x";
  // The first option has its value in the same word, the second takes "w" from the next one, so
  // both ways are covered with long names.
  Words words({"prog", "--" + defined + "=v", "--" + defined.substr(0, 1023), "w"});
  Options options;
  options.define((defined + "=s").c_str());
  options.define((defined.substr(0, 1023) + "=s").c_str());
  options.process(words.argc(), words.argv());
  EXPECT_STREQ(options.getString(defined.c_str()), "v");
  EXPECT_STREQ(options.getString(defined.substr(0, 1023).c_str()), "w");

  auto result = runInChild([&] {
    Words bad({"prog", "--" + unknown + "=v"});
    Options refusing;
    refusing.define((defined + "=s").c_str());
    refusing.process(bad.argc(), bad.argv());
  });
  // The whole name of 2001 characters must appear in the message, not a shortened form.
  expectFatalOnOut(result, "Error: unknown option \"" + unknown + "\".\n");
}

TEST(OptionsProcess, AliasesReachTheSameOption) {
  for (const auto& flag : std::vector<std::vector<std::string>>{{"-w", "100"}, {"--width=100"}}) {
    SCOPED_TRACE(flag[0]);
    Options options;
    options.define("w|width=i:80");
    EXPECT_EQ(options.getInteger("w"), 80);
    EXPECT_EQ(options.getInteger("width"), 80);
    std::vector<std::string> all = {"prog"};
    all.insert(all.end(), flag.begin(), flag.end());
    Words words(all);
    options.process(words.argc(), words.argv());
    // The value was set through one of the names and is read through both, so the two must lead to
    // the same stored option.
    EXPECT_EQ(options.getInteger("w"), 100);
    EXPECT_EQ(options.getInt("width"), 100);
  }
}

TEST(OptionsProcess, BooleanArgumentsAndTheCommand) {
  Words words({"prog", "-v", "file"});
  // The constructor just remembers the words. That leaves room to define the options before
  // process() is called, which then takes the remembered words.
  Options options(words.argc(), words.argv());
  options.define("v=b");
  EXPECT_EQ(options.getArgCount(), -1);  // the constructor does not process
  EXPECT_EQ(options.getArgumentCount(), -1);
  options.process();
  EXPECT_EQ(options.getBoolean("v"), 1);
  EXPECT_EQ(options.getArgCount(), 1);
  EXPECT_EQ(options.getArgumentCount(), 1);
  EXPECT_STREQ(options.getArg(1), "file");
  // Position 0 is readable as an argument, yet the count of 1 covers "file" alone.
  EXPECT_STREQ(options.getArgument(0), "prog");
  EXPECT_STREQ(options.getCommand(), "prog");
}

TEST(OptionsProcess, BooleanDefaultDoesNotCount) {
  Options options;
  options.define("v=b:1");
  // The default "1" is readable as a text but does not turn the boolean on. An empty modified
  // value does turn it on, and null removes it again.
  EXPECT_EQ(options.getBoolean("v"), 0);
  EXPECT_STREQ(options.getString("v"), "1");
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
  // The second run starts its list of arguments and its command anew, but x keeps the 5 from the
  // first run. Values from earlier runs stay until they are replaced or cleared.
  options.process(second.argc(), second.argv(), 1);
  EXPECT_STREQ(options.getCommand(), "other");
  EXPECT_EQ(argumentsOf(options), std::vector<std::string>{"three"});
  EXPECT_EQ(options.getInteger("x"), 5);
  EXPECT_EQ(options.getBoolean("a"), 1);
}

TEST(OptionsProcess, DefiningAfterProcessingFindsEveryName) {
  Words words({"prog", "-m", "3"});
  Options options;
  options.define("z=i:1");
  options.define("m=i");
  // Processing looks names up, so the table has been used before one more name arrives. The next
  // definition must be found as well, and the two older names must still lead to their own values.
  options.process(words.argc(), words.argv());
  EXPECT_EQ(options.getInteger("m"), 3);
  options.define("a=i:7");  // sorts before the names already looked up
  EXPECT_EQ(options.getInteger("a"), 7);
  EXPECT_EQ(options.getInteger("z"), 1);
  EXPECT_EQ(options.getInteger("m"), 3);
}

TEST(OptionsProcess, AnotherFlagCharacter) {
  // With "+" as the flag, "-x" is an ordinary argument. The single "+" turns the next "+b" into an
  // argument, and "++" does so for what follows it, so b is not set although its word appears
  // twice.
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
  // There are no words to work on, so the counts stay at -1 and the command reads as an empty
  // text. With the command alone, further down, the argument count becomes 0.
  options.process();
  EXPECT_EQ(options.getArgCount(), -1);
  EXPECT_STREQ(options.getCommand(), "");
  EXPECT_STREQ(options.getCommandLine(), "");
  EXPECT_EQ(options.argc(), -1);
  EXPECT_EQ(options.argv(), nullptr);

  Words onlyCommand({"prog"});
  options.process(onlyCommand.argc(), onlyCommand.argv());
  EXPECT_EQ(options.getArgCount(), 0);
  EXPECT_EQ(options.argc(), 1);
  // The same pointer comes back, so the word array is not copied and has to stay alive as long as
  // it is used.
  EXPECT_EQ(options.argv(), onlyCommand.argv());
}

TEST(OptionsProcess, MissingWordsReadAsEmptyTexts) {
  char command[] = "prog";
  char* words[] = {command, nullptr, nullptr};
  Options options;
  // Two words are announced while the second pointer is null. It counts as an empty argument, and
  // the joined line shows it as the blank after "prog".
  options.process(2, words);
  EXPECT_EQ(argumentsOf(options), std::vector<std::string>{""});
  EXPECT_STREQ(options.getCommandLine(), "prog ");
}

TEST(OptionsOptionQ, RecognisesOptionWords) {
  // The flag must be followed by something: a lone "-" or "--" is not an option word, but "-=" and
  // "---" are. Null is accepted and answered with 0.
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
  // A zero flag character switches option words off; even the end of an empty word must not pass
  // for a match.
  options.setFlag('\0');
  int i = 0;
  EXPECT_EQ(options.optionQ("-x", i), 0);
}

TEST(OptionsStoreOption, ReturnsTheNextWordToLookAt) {
  Words words({"prog", "-ax", "5", "--name", "n", "-b", "tail"});
  Options options;
  defineAll(options, parsingDefinitions);
  options.setOptions(words.argc(), words.argv());
  // position is the place of the letter within a bundle and running tells whether the bundle goes
  // on. Both are changed by the call and carry the state into the next one.
  int position = 0;
  int running = 0;
  EXPECT_EQ(options.storeOption(1, position, running), 1);  // a, more letters follow
  EXPECT_EQ(running, 1);
  EXPECT_EQ(position, 1);
  // The call continues in word 1 at its second letter. x needs a value and takes word 2, so word 3
  // is the next to look at.
  EXPECT_EQ(options.storeOption(1, position, running), 3);  // x takes the next word
  EXPECT_EQ(running, 0);
  position = 0;
  // A long option with its value in the next word uses up two words, so the result moves from 3 to
  // 5. The boolean after it uses one.
  EXPECT_EQ(options.storeOption(3, position, running), 5);
  EXPECT_EQ(options.storeOption(5, position, running), 6);
  EXPECT_EQ(options.getInteger("x"), 5);
  EXPECT_STREQ(options.getString("name"), "n");
  EXPECT_EQ(options.getBoolean("b"), 1);
  // Outside the words there is nothing to parse.
  EXPECT_EQ(options.storeOption(7, position, running), 7);
  // An index before the words gives the same result as one behind them, the number of words, so a
  // loop that runs up to that number ends.
  EXPECT_EQ(options.storeOption(-1, position, running), 7);
  // A continuation past the last letter of a word moves on to the next word.
  for (int stale : {2, 3, 1000, -5}) {
    SCOPED_TRACE(stale);
    position = stale;
    running = 1;
    // The word "-ax" has the letters 0 and 1, so 2 is the first place past its end, and a negative
    // place is treated alike. Nothing is stored; the bundle is closed and word 2 comes next.
    EXPECT_EQ(options.storeOption(1, position, running), 2);
    EXPECT_EQ(running, 0);
  }
}

// ---------------------------------------------------------------- conversions

TEST(OptionsConvert, IntegersChooseTheirBase) {
  // A leading 0x means base 16 and a leading 0 means base 8, so "010" is 8 and "08" stops before
  // the 8 and gives 0. Text behind the digits is ignored, text without digits gives 0, and values
  // outside the range of int end at its limits.
  const std::vector<std::pair<std::string, int>> cases = {
      {"0x10", 16},
      {"0X1f", 31},
      {"010", 8},
      {"10", 10},
      {"-0x10", -16},
      {"  -12abc", -12},
      {"+7", 7},
      {"08", 0},
      {"0x", 0},
      {"abc", 0},
      {"", 0},
      {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    Options options;
    options.define("n=i");
    options.setModified("n", text.c_str());
    EXPECT_EQ(options.getInteger("n"), expected);
  }
}

TEST(OptionsConvert, RealNumbers) {
  const std::vector<std::pair<std::string, double>> cases = {
      {"1.5", 1.5}, {"2e3", 2000.0}, {" -0.25x", -0.25}, {"+.5", 0.5},
      {"abc", 0.0}, {"", 0.0},       {"7", 7.0},         {"1E-2", 0.01},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    Options options;
    options.define("r=d");
    options.setModified("r", text.c_str());
    EXPECT_DOUBLE_EQ(options.getDouble("r"), expected);
    // The float getter is compared with the double narrowed to float, since 0.01, for one, has no
    // exact form in either type.
    EXPECT_FLOAT_EQ(options.getFloat("r"), static_cast<float>(expected));
  }
  Options options;
  options.define("f=f:0.1");
  // An exact comparison this time: the default "0.1" must give the very float the literal gives.
  EXPECT_EQ(options.getFloat("f"), 0.1f);
}

// ---------------------------------------------------------------- words and names

TEST(OptionsWords, CommandLineJoinsEveryWord) {
  Words words({"prog", "-x", "5", "file"});
  Options options;
  options.define("x=i");
  options.setOptions(words.argc(), words.argv());
  EXPECT_STREQ(options.getCommandLine(), "prog -x 5 file");
  options.process();
  // Processing must not alter or repeat the joined text that was already asked for.
  EXPECT_STREQ(options.getCommandLine(), "prog -x 5 file");

  Words other({"again", "b"});
  options.setOptions(other.argc(), other.argv());
  // New words have to replace the joined text, which would otherwise still show the earlier
  // command line.
  EXPECT_STREQ(options.getCommandLine(), "again b");
}

TEST(OptionsWords, BadArgumentIndexIsFatal) {
  // Two words give the valid positions 0 and 1. So 2 is the first one past the end, and INT_MAX
  // shows that the check does not overflow.
  for (int index : {-1, 2, INT_MAX}) {
    SCOPED_TRACE(index);
    auto result = runInChild([index] {
      Words words({"prog", "file"});
      Options options;
      options.process(words.argc(), words.argv());
      options.getArg(index);
    });
    expectFatalOnOut(result, "Error: argument " + std::to_string(index) + " does not exist.\n");
  }
  expectFatalOnOut(runInChild([] {
                     Options options;
                     // Without processed words even position 0, where the command would be, is
                     // refused.
                     options.getArgument(0);
                   }),
                   "Error: argument 0 does not exist.\n");
}

TEST(OptionsWords, EveryNamedGetterRefusesAnUnknownName) {
  using Getter = void (*)(Options&);
  // The lambdas capture nothing, so they convert to plain function pointers. Setting a value for
  // an unknown name is refused in the same way as reading one.
  const std::vector<Getter> getters = {
      [](Options& o) { o.getString("nope"); },   [](Options& o) { o.getInteger("nope"); },
      [](Options& o) { o.getInt("nope"); },      [](Options& o) { o.getDouble("nope"); },
      [](Options& o) { o.getFloat("nope"); },    [](Options& o) { o.getBoolean("nope"); },
      [](Options& o) { o.getType("nope"); },     [](Options& o) { o.setModified("nope", "1"); },
      [](Options& o) { o.getRegIndex("nope"); },
  };
  for (std::size_t n = 0; n < getters.size(); ++n) {
    SCOPED_TRACE(n);
    // A refusal ends the process, so each getter gets a child to itself.
    expectFatalOnOut(runInChild([&] {
                       Options options;
                       options.define("yes=s");
                       getters[n](options);
                     }),
                     "Error: unknown option \"nope\".\n");
  }
  expectFatalOnOut(runInChild([] {
                     Options options;
                     // A null name is treated as an empty one, which the quotes in the message
                     // show.
                     options.getString(nullptr);
                   }),
                   "Error: unknown option \"\".\n");
}

TEST(OptionsWords, SilentProcessingKeepsUnknownNamesSilent) {
  expectFatalOnOut(runInChild([] {
                     Words words({"prog"});
                     Options options;
                     // The last argument switches error checking off, and that choice outlasts the
                     // call: the getter afterwards still ends the process, but without the
                     // message.
                     options.process(words.argc(), words.argv(), 0);
                     options.getString("nope");
                   }),
                   "");
}

TEST(OptionsWords, OptionsNameListsTheDefinitionsUnlessDefined) {
  expectFatalOnOut(runInChild([] {
                     Options options;
                     options.define("a|all=b");
                     options.define("n=i:3");
                     // The name is not defined here, so asking for it prints the definitions and
                     // ends the process, just as "--options" does on the command line. With no
                     // definitions, as in the next child, the listing is empty.
                     options.getString("options");
                   }),
                   "a|all=b\nn=i:3\n");
  expectFatalOnOut(runInChild([] {
                     Options options;
                     options.getBoolean("options");
                   }),
                   "");

  Words words({"prog", "--options"});
  Options options;
  // A definition of that name takes precedence, and the word then sets an ordinary boolean.
  options.define("options=b");
  options.process(words.argc(), words.argv());
  EXPECT_EQ(options.getBoolean("options"), 1);
}

TEST(OptionsWords, RegIndexCountsDefinitions) {
  Options options;
  options.define("z|last=s");
  options.define("a|first=s");
  EXPECT_EQ(options.getRegIndex("z"), 0);
  // The index belongs to the definition and not to the name, so aliases share it. It counts in the
  // order of definition, although "a" sorts before "z".
  EXPECT_EQ(options.getRegIndex("last"), 0);
  EXPECT_EQ(options.getRegIndex("a"), 1);
  EXPECT_EQ(options.getRegIndex("first"), 1);
}

TEST(OptionsWords, ResetForgetsOptionsAndArgumentsButKeepsSettings) {
  Words words({"prog", "+x", "5", "file"});
  Options options;
  options.define("x=i");
  options.setFlag('+');
  options.process(words.argc(), words.argv(), 0);
  // Asked for once before the reset, so that the same question afterwards also covers a text that
  // had already been put together.
  options.getCommandLine();
  options.reset();
  EXPECT_EQ(options.getArgCount(), -1);
  EXPECT_EQ(options.getDefinition("x"), nullptr);
  EXPECT_EQ(options.getFlag(), '+');
  // The words stay known after a reset, and with them the joined line, while the argument count is
  // back at -1. The words could be processed again once options are defined.
  EXPECT_EQ(options.argc(), 4);
  EXPECT_STREQ(options.getCommandLine(), "prog +x 5 file");

  // The name can be used again, here with another type, which would be refused as a repetition if
  // the old definition were still there.
  options.define("x=s:fresh");
  EXPECT_STREQ(options.getString("x"), "fresh");
  // The error-check setting of the last processing stays: unknown names end silently.
  expectFatalOnOut(runInChild([&] { options.getString("gone"); }), "");
}

// The conversions of option values, the words of the command line, and the
// names of the options.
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

// ---------------------------------------------------------------- conversions

TEST(OptionsConvert, IntegersChooseTheirBase) {
  // A leading 0x chooses base 16 and a leading 0 base 8, so "08" stops at the 8, which is no octal
  // digit, and gives 0. Leading blanks and a sign are accepted, text after the digits is ignored,
  // and a number too large for an int is held at the nearest limit.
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
    // Setting the value directly avoids the command line, where an empty text would not be taken
    // as a value.
    options.setModified("n", text.c_str());
    EXPECT_EQ(options.getInteger("n"), expected);
  }
}

TEST(OptionsConvert, RealNumbers) {
  // As with integers, blanks before the number and text after it do no harm, and a text without a
  // number reads as 0.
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
    EXPECT_FLOAT_EQ(options.getFloat("r"), static_cast<float>(expected));
  }
  Options options;
  options.define("f=f:0.1");
  // Compared exactly: the result must be the float nearest to 0.1, which differs from the double
  // 0.1.
  EXPECT_EQ(options.getFloat("f"), 0.1f);
}

// ---------------------------------------------------------------- words and names

TEST(OptionsWords, CommandLineJoinsEveryWord) {
  Words words({"prog", "-x", "5", "file"});
  Options options;
  options.define("x=i");
  options.setOptions(words.argc(), words.argv());
  EXPECT_STREQ(options.getCommandLine(), "prog -x 5 file");
  // Parsing must not change the joined text, even though the 5 has been consumed as the value of
  // x.
  options.process();
  EXPECT_STREQ(options.getCommandLine(), "prog -x 5 file");

  Words other({"again", "b"});
  // New words must replace a joined text that has already been asked for.
  options.setOptions(other.argc(), other.argv());
  EXPECT_STREQ(options.getCommandLine(), "again b");
}

TEST(OptionsWords, BadArgumentIndexIsFatal) {
  // Two words make 0 and 1 the valid indexes; the values tried lie just below, just above and at
  // the far end of int.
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
  // With no words even index 0 is fatal, although getCommand() answers an empty text in that
  // state.
  expectFatalOnOut(runInChild([] {
                     Options options;
                     options.getArgument(0);
                   }),
                   "Error: argument 0 does not exist.\n");
}

TEST(OptionsWords, EveryNamedGetterRefusesAnUnknownName) {
  using Getter = void (*)(Options&);
  // Lambdas without captures convert to plain function pointers, so one table holds calls with
  // different result types. setModified is among them: it refuses an unknown name instead of
  // creating the option.
  const std::vector<Getter> getters = {
      [](Options& o) { o.getString("nope"); },   [](Options& o) { o.getInteger("nope"); },
      [](Options& o) { o.getInt("nope"); },      [](Options& o) { o.getDouble("nope"); },
      [](Options& o) { o.getFloat("nope"); },    [](Options& o) { o.getBoolean("nope"); },
      [](Options& o) { o.getType("nope"); },     [](Options& o) { o.setModified("nope", "1"); },
      [](Options& o) { o.getRegIndex("nope"); },
  };
  for (std::size_t n = 0; n < getters.size(); ++n) {
    SCOPED_TRACE(n);
    expectFatalOnOut(runInChild([&] {
                       Options options;
                       options.define("yes=s");
                       getters[n](options);
                     }),
                     "Error: unknown option \"nope\".\n");
  }
  // A null name is reported as the empty name.
  expectFatalOnOut(runInChild([] {
                     Options options;
                     options.getString(nullptr);
                   }),
                   "Error: unknown option \"\".\n");
}

TEST(OptionsWords, SilentProcessingKeepsUnknownNamesSilent) {
  expectFatalOnOut(runInChild([] {
                     Words words({"prog"});
                     Options options;
                     // The 0 outlasts the processing: the later getter still ends the process, but
                     // prints nothing.
                     options.process(words.argc(), words.argv(), 0);
                     options.getString("nope");
                   }),
                   "");
}

TEST(OptionsWords, OptionsNameListsTheDefinitionsUnlessDefined) {
  expectFatalOnOut(runInChild([] {
                     Options options;
                     // The list keeps the order of the definitions and shows each as it was
                     // written, aliases and default included.
                     options.define("a|all=b");
                     options.define("n=i:3");
                     options.getString("options");
                   }),
                   "a|all=b\nn=i:3\n");
  // With nothing defined the list is empty, but asking for it is still fatal.
  expectFatalOnOut(runInChild([] {
                     Options options;
                     options.getBoolean("options");
                   }),
                   "");

  Words words({"prog", "--options"});
  Options options;
  // Once defined, "options" is an ordinary boolean and no longer prints the list.
  options.define("options=b");
  options.process(words.argc(), words.argv());
  EXPECT_EQ(options.getBoolean("options"), 1);
}

TEST(OptionsWords, RegIndexCountsDefinitions) {
  Options options;
  // Aliases share one index, and the names run against the alphabet to show that indexes follow
  // the order of definition: z is 0 and a is 1.
  options.define("z|last=s");
  options.define("a|first=s");
  EXPECT_EQ(options.getRegIndex("z"), 0);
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
  // Asking for the line here, before the reset, lets the check below show that it reads the same
  // afterwards.
  options.getCommandLine();
  options.reset();
  EXPECT_EQ(options.getArgCount(), -1);
  // getDefinition() answers null for an unknown name, where the value getters end the process.
  EXPECT_EQ(options.getDefinition("x"), nullptr);
  EXPECT_EQ(options.getFlag(), '+');
  // The four words stay after the reset; what is gone is their division into options and
  // arguments, hence the count of -1.
  EXPECT_EQ(options.argc(), 4);
  EXPECT_STREQ(options.getCommandLine(), "prog +x 5 file");

  // The name is free again, even for another type, and the old value 5 does not come back.
  options.define("x=s:fresh");
  EXPECT_STREQ(options.getString("x"), "fresh");
  // The error-check setting of the last processing stays: unknown names end silently.
  expectFatalOnOut(runInChild([&] { options.getString("gone"); }), "");
}

// The option register and list, and the definitions of options.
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

// ---------------------------------------------------------------- option_register

TEST(OptionRegister, StartsEmptyAsATextOption) {
  option_register option;
  EXPECT_EQ(option.getDefinition(), nullptr);
  EXPECT_EQ(option.getDefault(), nullptr);
  EXPECT_EQ(option.getModified(), nullptr);
  EXPECT_EQ(option.getOption(), nullptr);
  EXPECT_EQ(option.getType(), 's');
  EXPECT_EQ(option.getModifiedQ(), 0);
}

TEST(OptionRegister, KeepsCopiesAndPrefersTheModifiedValue) {
  char definition[] = "n=i:3";
  char value[] = "7";
  option_register option(definition, 'i', "3", nullptr);
  // Overwriting the caller's buffer after the call shows that the register holds a copy; value
  // gets the same treatment below.
  definition[0] = 'X';
  EXPECT_STREQ(option.getDefinition(), "n=i:3");
  EXPECT_EQ(option.getType(), 'i');
  EXPECT_STREQ(option.getOption(), "3");
  EXPECT_EQ(option.getModifiedQ(), 0);

  option.setModified(value);
  value[0] = '9';
  EXPECT_STREQ(option.getModified(), "7");
  EXPECT_STREQ(option.getOption(), "7");
  EXPECT_EQ(option.getModifiedQ(), 1);

  option.clearModified();
  EXPECT_EQ(option.getModified(), nullptr);
  EXPECT_STREQ(option.getOption(), "3");

  option.setModified("1");
  // Setting null drops the modified value, so it leaves the flag as clearModified would.
  option.setModified(nullptr);
  EXPECT_EQ(option.getModifiedQ(), 0);
}

TEST(OptionRegister, ResetLeavesAnEmptyDefault) {
  option_register option("a=s:x", 's', "x", "y");
  option.reset();
  EXPECT_EQ(option.getDefinition(), nullptr);
  EXPECT_EQ(option.getModified(), nullptr);
  // After reset the default is an empty text, whereas a register built without arguments has a
  // null one; getOption follows it.
  EXPECT_STREQ(option.getDefault(), "");
  EXPECT_STREQ(option.getOption(), "");
}

TEST(OptionRegister, CopiesOwnTheirTexts) {
  option_register original("a=s:x", 's', "x", "y");
  option_register copy(original);
  // The copy was taken while the value was still y; the assignment below comes after the change
  // and so carries the new text, which must then survive the reset of the original.
  original.setModified("changed");
  EXPECT_STREQ(copy.getModified(), "y");
  option_register assigned;
  assigned = original;
  original.reset();
  EXPECT_STREQ(assigned.getDefinition(), "a=s:x");
  EXPECT_STREQ(assigned.getModified(), "changed");
}

TEST(OptionRegister, NullDefaultIsFatal) {
  // The check ends the process, so it runs in a child; the constructor must refuse null just as
  // the setter does.
  expectFatalOnOut(runInChild([] {
                     option_register option;
                     option.setDefault(nullptr);
                   }),
                   "Error: default string cannot be null\n");
  expectFatalOnOut(runInChild([] { option_register option("a=s", 's', nullptr, nullptr); }),
                   "Error: default string cannot be null\n");
}

// ---------------------------------------------------------------- option_list

TEST(OptionList, HoldsANameAndAnIndex) {
  option_list empty;
  EXPECT_EQ(empty.getName(), nullptr);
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
  // qsort hands the comparison the addresses of table elements, and those elements are themselves
  // pointers; hence the pointer variables whose addresses are passed below.
  const option_list *pa = &lower, *pb = &upper, *pab = &longer, *psame = &same, *pnone = &none;
  EXPECT_GT(optionListCompare(&pa, &pb), 0);  // 'a' is above 'B' in byte order
  EXPECT_LT(optionListCompare(&pa, &pab), 0);
  EXPECT_EQ(optionListCompare(&pa, &psame), 0);
  // An entry without a name sorts before a named one, so the comparison has to cope with a null
  // name.
  EXPECT_LT(optionListCompare(&pnone, &pa), 0);

  std::vector<option_list*> table = {&longer, &upper, &lower};
  // 'B' is 66 and 'a' is 97, so B leads; a comes before ab because it is a prefix of it.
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
  // Blanks around the names and both separators are dropped, and the type letter is lowered, so F
  // becomes 'f'. A default loses its leading blanks but keeps trailing ones, and may itself
  // contain | and =. Names are split at bars, blanks, tabs and newlines, and empty ones between
  // bars are skipped.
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
    // A fresh set for every row, since a name may be defined just once in a set.
    Options options;
    options.define(c.definition.c_str());
    for (const std::string& name : c.names) {
      SCOPED_TRACE(name);
      // Each of the alternative names leads to the same full definition text, spacing included.
      EXPECT_STREQ(options.getDefinition(name.c_str()), c.definition.c_str());
      EXPECT_EQ(options.getType(name.c_str()), c.type);
      EXPECT_EQ(options.getString(name.c_str()), c.defaultValue);
      // A default does not make an option true: even the row with the default 1 gives 0.
      EXPECT_EQ(options.getBoolean(name.c_str()), 0);
    }
  }
}

TEST(OptionsDefine, DescriptionIsIgnoredAndDefinitionsPrintInOrder) {
  // print writes to standard output, hence the child. The output keeps the order of definition, z
  // before a, and gives the definition texts without the description.
  auto result = runInChild([] {
    Options options;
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
  EXPECT_EQ(options.getDefinition("b"), nullptr);
  // A null name is answered like an unknown one, without ending the process.
  EXPECT_EQ(options.getDefinition(nullptr), nullptr);
}

struct BadDefinitionCase {
  // Earlier entries must be accepted; the expected text quotes the definition that was refused.
  std::vector<const char*> definitions;  // the last one is refused
  std::string out;
  std::string err;
};

TEST(OptionsDefine, RefusedDefinitionsEndTheProcess) {
  // A name defined twice is reported on standard error, the other refusals on standard output, and
  // all exit with status 1. The type is shown in lower case, q for Q. In a|a=b the second a
  // clashes with the first, so names are also checked against the definition they belong to.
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
      // The loop breaks off inside define when the process exits; an accepted last definition
      // would let the child finish normally and fail the status check.
      for (const char* definition : c.definitions) options.define(definition);
    });
    EXPECT_TRUE(result.exitedWith(1)) << result;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

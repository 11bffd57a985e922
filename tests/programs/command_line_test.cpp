// The programs' command line read in-process: every accepted form of an
// option and its value, the words that are arguments, and each refusal with
// its exact message and status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CapturedStream.h"
#include "CommandLine.h"

using tamblo::programs::CommandLine;
using tamblo::programs::kGoOn;
using tamblo::programs::kSuccess;
using tamblo::programs::kUsageError;
using tamblo::programs::Usage;
using tamblo::test::CapturedStream;

namespace {

// The help shows the synopsis, the description and the examples, while a refusal repeats just the
// name and the synopsis. The newline in the last field separates two examples, which the help test
// expects as paragraphs with a blank line between them.
const Usage kUsage{"tamblo-test", "tamblo-test [options] FILE", "Reads a file.",
                   "  tamblo-test a.mid\n  tamblo-test -q b.mid"};

// A command line with one option of each kind.
struct Declared {
  CommandLine line{kUsage};
  // The help test expects the options in the order of these calls, after --help and --version. A
  // name before the bar is the one-letter form; play has none, so it is reached by --play alone.
  Declared() {
    line.flag("q|quiet", "say less");
    line.flag("c|count", "count");
    line.text("p|port", "PORT", "0", "the port");
    line.text("play", "FILE", "", "a file to play");
    line.integer("t|ticks", "TICKS", 500, 1, 32767, "ticks");
    line.real("b|bpm", "BPM", "120", 1.0, 1000.0, "tempo");
  }
  // Takes the words by value because argv needs writable characters and a program name in front.
  // The pointers are taken after the insertion, which may move the strings, and they die with
  // words on return, so what is read from line afterwards must not point into them.
  int parse(std::vector<std::string> words) {
    words.insert(words.begin(), "tamblo-test");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    // The closing null is not counted: the count passed on comes from words, as main's argc leaves
    // out the null after its last argument.
    argv.push_back(nullptr);
    return line.parse(static_cast<int>(words.size()), argv.data());
  }
};

struct Accepted {
  std::vector<std::string> words;
  bool quietQ, countQ;
  std::string port;
  long ticks;
  double bpm;
  std::vector<std::string> arguments;
};

}  // namespace

// In a cluster, letters without a value are read until one takes a value, and the rest of the word
// is that value: -qp2 sets quiet and port 2. A long option is split at its first equals sign, so
// --port=a=b gives a=b. A value may begin with a dash, a lone dash is an argument, and after --
// every word is one.
TEST(CommandLine, EveryFormOfAnOptionIsRead) {
  const std::vector<Accepted> cases = {
      {{}, false, false, "0", 500, 120.0, {}},
      {{"-p", "3", "a.mid"}, false, false, "3", 500, 120.0, {"a.mid"}},
      {{"-p3"}, false, false, "3", 500, 120.0, {}},
      {{"--port", "Keys (MIDI In)"}, false, false, "Keys (MIDI In)", 500, 120.0, {}},
      {{"--port=a=b"}, false, false, "a=b", 500, 120.0, {}},
      {{"--port="}, false, false, "", 500, 120.0, {}},
      {{"-qc"}, true, true, "0", 500, 120.0, {}},
      {{"-qp", "2"}, true, false, "2", 500, 120.0, {}},
      {{"-qp2"}, true, false, "2", 500, 120.0, {}},
      {{"-t", "32767", "-b", "90.5"}, false, false, "0", 32767, 90.5, {}},
      {{"--ticks=1", "--bpm=1000"}, false, false, "0", 1, 1000.0, {}},
      {{"-p", "-q"}, false, false, "-q", 500, 120.0, {}},
      {{"-", "x.mid"}, false, false, "0", 500, 120.0, {"-", "x.mid"}},
      {{"--", "-q", "--port"}, false, false, "0", 500, 120.0, {"-q", "--port"}},
      {{"a.mid", "-q", "b.mid"}, true, false, "0", 500, 120.0, {"a.mid", "b.mid"}},
  };
  for (const Accepted& c : cases) {
    std::string shown;
    for (const std::string& word : c.words) shown += " '" + word + "'";
    // A new command line for each case, so that no option given in one case still counts as given
    // in the next.
    Declared d;
    CapturedStream err(std::cerr);
    // A failed parse ends the whole test here, since the values compared below would mean nothing.
    ASSERT_EQ(d.parse(c.words), kGoOn) << shown;
    EXPECT_EQ(err.str(), "") << shown;
    EXPECT_EQ(d.line.given("quiet"), c.quietQ) << shown;
    EXPECT_EQ(d.line.given("count"), c.countQ) << shown;
    EXPECT_EQ(d.line.text("port"), c.port) << shown;
    EXPECT_EQ(d.line.integer("ticks"), c.ticks) << shown;
    EXPECT_DOUBLE_EQ(d.line.real("bpm"), c.bpm) << shown;
    EXPECT_EQ(d.line.arguments(), c.arguments) << shown;
  }
}

// The value given equals the default, so text() alone could not tell the two apart; given() must
// report that the option was on the line.
TEST(CommandLine, AnOptionGivenIsToldFromItsDefault) {
  Declared d;
  ASSERT_EQ(d.parse({"--port", "0"}), kGoOn);
  EXPECT_TRUE(d.line.given("port"));
  EXPECT_FALSE(d.line.given("play"));
  EXPECT_EQ(d.line.text("play"), "");
}

// The ranges include their ends: 0 and 32768 are refused for ticks, while the test of accepted
// forms takes 1 and 32767. A number too long to hold, such as the one of twenty digits, is refused
// as not a whole number instead of as out of range.
TEST(CommandLine, EachRefusalSaysWhatAndShowsTheSynopsis) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-z"}, "unknown option -z"},
      {{"-qz"}, "unknown option -z"},
      {{"--zz"}, "unknown option --zz"},
      {{"--zz=1"}, "unknown option --zz"},
      {{"--quiet=yes"}, "--quiet takes no value"},
      {{"-p"}, "-p/--port needs a value: PORT"},
      {{"--play"}, "--play needs a value: FILE"},
      {{"-t", "x"}, "-t/--ticks: 'x' is not a whole number"},
      {{"-t", "1.5"}, "-t/--ticks: '1.5' is not a whole number"},
      {{"-t", " 5"}, "-t/--ticks: ' 5' is not a whole number"},
      {{"--ticks="}, "-t/--ticks: '' is not a whole number"},
      {{"-t", "99999999999999999999"}, "-t/--ticks: '99999999999999999999' is not a whole number"},
      {{"-t", "0"}, "-t/--ticks: 0 is out of range (1 to 32767)"},
      {{"-t", "32768"}, "-t/--ticks: 32768 is out of range (1 to 32767)"},
      {{"-b", "fast"}, "-b/--bpm: 'fast' is not a number"},
      {{"-b", "nan"}, "-b/--bpm: 'nan' is not a number"},
      {{"-b", "inf"}, "-b/--bpm: 'inf' is not a number"},
      {{"-b", "0.5"}, "-b/--bpm: 0.5 is out of range (1 to 1000)"},
      {{"--bpm=1000.01"}, "-b/--bpm: 1000.01 is out of range (1 to 1000)"},
  };
  for (const auto& [words, message] : cases) {
    Declared d;
    CapturedStream err(std::cerr);
    CapturedStream out(std::cout);
    EXPECT_EQ(d.parse(words), kUsageError) << message;
    // The whole text is compared, so a refusal gives one message and one synopsis, and nothing is
    // added after the hint about --help.
    EXPECT_EQ(err.str(), "tamblo-test: " + message +
                             "\nusage: tamblo-test [options] FILE\n(--help lists the options)\n");
    EXPECT_EQ(out.str(), "");
  }
}

// Help is given although an option stands before it and an argument after it, and kSuccess in
// place of kGoOn tells the caller to end there.
TEST(CommandLine, HelpListsEachOptionWithItsDefaultAndEachExampleAsAParagraph) {
  Declared d;
  CapturedStream out(std::cout);
  CapturedStream err(std::cerr);
  ASSERT_EQ(d.parse({"-q", "--help", "a.mid"}), kSuccess);
  EXPECT_EQ(err.str(), "");
  // Descriptions start after 24 characters. An option whose default is empty, like --play, gets no
  // default note.
  EXPECT_EQ(out.str(),
            "Usage: tamblo-test [options] FILE\n\nReads a file.\n\nOptions:\n"
            "  -h, --help            print this help and end\n"
            "      --version         print the program's and the library's versions and end\n"
            "  -q, --quiet           say less\n"
            "  -c, --count           count\n"
            "  -p, --port PORT       the port (default 0)\n"
            "      --play FILE       a file to play\n"
            "  -t, --ticks TICKS     ticks (default 500)\n"
            "  -b, --bpm BPM         tempo (default 120)\n"
            "\nExamples:\n  tamblo-test a.mid\n\n  tamblo-test -q b.mid\n");
}

// The option with its value name fills 34 characters, past the 24 where descriptions start, so the
// description begins on the next line. Its first line ends at 76 characters because " the" would
// bring it to 80.
TEST(CommandLine, AHelpLineLongerThanTheScreenIsWrappedUnderItsDescription) {
  CommandLine line(kUsage);
  line.text("a-rather-long-option", "VALUE", "",
            "a description long enough to need a second line when the help is printed on a "
            "screen of eighty columns");
  std::string word = "--help";
  // One buffer serves as both the program's name and the option; parse is told of two words.
  char* argv[] = {word.data(), word.data(), nullptr};
  CapturedStream out(std::cout);
  ASSERT_EQ(line.parse(2, argv), kSuccess);
  EXPECT_NE(out.str().find("      --a-rather-long-option VALUE\n"
                           "                        a description long enough to need a second "
                           "line when\n"
                           "                        the help is printed on a screen of eighty "
                           "columns\n"),
            std::string::npos)
      << out.str();
}

TEST(CommandLine, VersionNamesTheProgramAndItsVersion) {
  Declared d;
  CapturedStream out(std::cout);
  ASSERT_EQ(d.parse({"--version"}), kSuccess);
  // Searching backwards from position 0 can match only at the very start, so this checks the first
  // line and leaves open what follows it.
  EXPECT_EQ(out.str().rfind(std::string("tamblo-test (tamblo) ") + TAMBLO_VERSION + "\n", 0), 0u)
      << out.str();
}

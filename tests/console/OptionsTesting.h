// Helpers of the options' tests: the words of a command line as argc/argv,
// definitions made in one call, and the arguments left after processing.
#ifndef TAMBLO_TEST_OPTIONS_TESTING_H
#define TAMBLO_TEST_OPTIONS_TESTING_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "Options.h"

namespace tamblo::test {

// Owns the words of one command line and hands them out as argc/argv.
class Words {
 public:
  Words(std::initializer_list<std::string> words) : text(words) { point(); }
  explicit Words(std::vector<std::string> words) : text(std::move(words)) { point(); }
  int argc() const { return static_cast<int>(text.size()); }
  char** argv() { return pointers.data(); }

 private:
  void point() {
    for (std::string& word : text) pointers.push_back(word.data());
    pointers.push_back(nullptr);
  }
  std::vector<std::string> text;
  std::vector<char*> pointers;
};

inline void defineAll(Options& options, const std::vector<std::string>& definitions) {
  for (const std::string& definition : definitions) options.define(definition.c_str());
}

inline std::vector<std::string> argumentsOf(Options& options) {
  std::vector<std::string> words;
  for (int i = 1; i <= options.getArgCount(); ++i) words.push_back(options.getArg(i));
  return words;
}

inline void expectFatalOnOut(const ChildResult& result, const std::string& out) {
  EXPECT_TRUE(endedFatally(result, Stream::Out, out));
}

}  // namespace tamblo::test

#endif

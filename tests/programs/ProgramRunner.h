// Runs one of the built command-line programs as a real process, with its
// standard output and standard error kept apart.
#ifndef TAMBLO_TEST_PROGRAM_RUNNER_H
#define TAMBLO_TEST_PROGRAM_RUNNER_H

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"

namespace tamblo::test {

inline std::string programPath(const std::string& name) {
  return std::string(TAMBLO_BINARY_DIR) + "/programs/" + name;
}

// Environment entries ("NAME=value") are added to the test's own.
inline ChildResult runProgram(const std::string& name, const std::vector<std::string>& args,
                              const std::vector<std::string>& environment = {},
                              const ChildOptions& options = {}) {
  return runInChild(
      [&] {
        for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
        std::vector<std::string> words{programPath(name)};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
      },
      options);
}

}  // namespace tamblo::test

#endif

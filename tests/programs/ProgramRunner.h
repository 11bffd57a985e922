// Runs one of the built command-line programs as a real process, with its
// standard output and standard error kept apart.
#ifndef TAMBLO_TEST_PROGRAM_RUNNER_H
#define TAMBLO_TEST_PROGRAM_RUNNER_H

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "MidiFile.h"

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

// As runProgram, with setup run in the child just before the program starts
// (descriptors redirected, limits set, variables removed).
inline ChildResult runProgramAfter(const std::function<void()>& setup, const std::string& name,
                                   const std::vector<std::string>& args,
                                   const ChildOptions& options = {}) {
  return runInChild(
      [&] {
        setup();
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

inline std::string midiFixture(const std::string& name) {
  return std::string(TAMBLO_SOURCE_DIR) + "/tests/data/midi/" + name;
}

// What Debian's midicsv makes of a file.
inline ChildResult midicsv(const std::string& path) {
  return runInChild([&] {
    execlp("midicsv", "midicsv", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  });
}

// The messages of a file, all tracks joined in time order, one a line in
// hexadecimal ("90 3C 64"), as the library reads them (in a child, since the
// reader writes its progress on standard output).
inline std::vector<std::string> fileMessages(const std::string& path) {
  ChildResult r = runInChild([&] {
    MidiFile file;
    if (!file.read(path.c_str())) _exit(3);
    file.joinTracks();
    for (int i = 0; i < file.getNumEvents(0); ++i) {
      _MFEvent& event = file.getEvent(0, i);
      for (long b = 0; b < event.data.getSize(); ++b) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02X", b ? " " : "", event.data[b]);
        std::cerr << hex;
      }
      std::cerr << '\n';
    }
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  std::vector<std::string> messages;
  std::istringstream lines(r.err);
  std::string line;
  while (std::getline(lines, line)) messages.push_back(line);
  return messages;
}

}  // namespace tamblo::test

#endif

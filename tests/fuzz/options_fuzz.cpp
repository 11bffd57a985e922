// Option definitions and command-line words from arbitrary bytes.
//
// Input: one control byte, then lines. The lines up to the first empty line
// are definitions, the rest are the command-line words (the first of them the
// command). Control bits: 0 error check, 1 use the flag character of bits 2-6
// instead of '-', 7 process a second time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Options.h"

namespace {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The names a definition would give, so the reads below ask only for names
// that may exist (getDefinition tells without ending the process).
std::vector<std::string> candidateNames(const std::string& definition) {
  std::vector<std::string> names;
  const std::string head = definition.substr(0, definition.find('='));
  std::size_t start = 0;
  while ((start = head.find_first_not_of(" \t\n|", start)) != std::string::npos) {
    std::size_t end = head.find_first_of(" \t\n|", start);
    if (end == std::string::npos) end = head.size();
    names.push_back(head.substr(start, end - start));
    start = end;
  }
  return names;
}

void readEverything(Options& options, const std::vector<std::string>& definitions) {
  for (const std::string& definition : definitions) {
    for (const std::string& name : candidateNames(definition)) {
      if (options.getDefinition(name.c_str()) == nullptr) continue;
      (void)options.getString(name.c_str());
      (void)options.getInteger(name.c_str());
      (void)options.getDouble(name.c_str());
      (void)options.getFloat(name.c_str());
      (void)options.getBoolean(name.c_str());
      (void)options.getType(name.c_str());
    }
  }
  for (int i = 0; i <= options.getArgCount(); ++i) (void)std::strlen(options.getArg(i));
  (void)std::strlen(options.getCommand());
  (void)std::strlen(options.getCommandLine());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tamblo::fuzz::guarded([&] {
    if (size == 0) return;
    const std::uint8_t control = data[0];
    const std::vector<std::string> lines =
        splitLines(std::string(reinterpret_cast<const char*>(data + 1), size - 1));

    std::vector<std::string> definitions;
    std::size_t line = 0;
    for (; line < lines.size() && !lines[line].empty(); ++line) definitions.push_back(lines[line]);
    std::vector<std::string> words(lines.begin() + std::min(line + 1, lines.size()), lines.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    Options options;
    if (control & 0x02) options.setFlag(static_cast<char>((control >> 2) & 0x1F) | 0x20);
    for (const std::string& definition : definitions) options.define(definition.c_str());
    const int errorCheck = control & 0x01;
    options.process(static_cast<int>(words.size()), argv.data(), errorCheck);
    readEverything(options, definitions);
    if (control & 0x80) {
      options.process(errorCheck);
      readEverything(options, definitions);
    }
  });
}

#include "Diagnostic.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "foundation/DiagnosticHook.h"

namespace tamblo {
namespace {

std::atomic<detail::EndHook> endHook{nullptr};

constexpr int maxCleanups = 8;
std::atomic<detail::EndCleanup> cleanups[maxCleanups];

void runCleanups() {
  for (auto& slot : cleanups) {
    if (detail::EndCleanup cleanup = slot.load()) cleanup();
  }
}

std::ostream& streamFor(Diagnostic::Stream stream) {
  return stream == Diagnostic::Out ? std::cout : std::cerr;
}

}  // namespace

void detail::setEndHook(EndHook hook) { endHook.store(hook); }

void detail::addEndCleanup(EndCleanup cleanup) {
  for (auto& slot : cleanups) {
    EndCleanup expected = nullptr;
    if (slot.load() == cleanup || slot.compare_exchange_strong(expected, cleanup) ||
        expected == cleanup) {
      return;
    }
  }
}

void Diagnostic::warning(Stream stream, const std::string& text) {
  std::ostream& out = streamFor(stream);
  out << text << std::endl;
}

void Diagnostic::fatal(Stream stream, const std::string& text) {
  warning(stream, text);
  end(1);
}

void Diagnostic::end(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  if (detail::EndHook hook = endHook.load()) {
    hook(status);
  }
  runCleanups();
  // Static destructors are skipped on purpose: the input reader thread may
  // still be running and must not find its tables torn down under it.
  std::_Exit(status);
}

}  // namespace tamblo

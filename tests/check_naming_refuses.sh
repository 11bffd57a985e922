#!/bin/sh
# Plants slips of the naming table into a small source under a folder named
# src/ and requires the two halves of the naming check that tools/check-tidy
# runs to find each of them, at its line, and nothing on the names that keep
# the table: clang-tidy with the project's .clang-tidy (the cases and the k
# prefix) and clang-query with tools/flag-names.query (the Q of flags).
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
planted="$work/src/Planted.cpp"
cat >"$planted" <<'CPP'
#include <atomic>

namespace tamblo {

constexpr int kKept = 1;
constexpr int slipConstant = 2;
enum class Mode { Kept, slipEnumerator };
enum Unscoped { kKeptToo, SlipUnscoped };

struct Holder {
  bool keptQ = false;
  bool slipFlag = false;
  int slipCountQ = 0;
  std::atomic<bool> keptTooQ{false};
  std::atomic<bool> slipAtomic{false};
};

bool slipFunctionQ() { return true; }

int use(bool parameter) {
  const bool localFlag = parameter;
  auto lambda = [localFlag] { return localFlag; };
  return lambda() ? kKept + slipConstant : 0;
}

}  // namespace tamblo
CPP
fail=0
tidy=$(clang-tidy --quiet --config-file="$root/.clang-tidy" --checks='-*,readability-identifier-naming' \
  "$planted" -- -std=c++17 2>/dev/null | grep -E ': (warning|error): ')
query=$(clang-query -f "$root/tools/flag-names.query" "$planted" -- -std=c++17 2>&1 \
  | grep -E 'binds here' | grep -v '"root"')
# expect TEXT LINE WHAT: the findings of TEXT name line LINE of the planted file.
expect() {
  if ! printf '%s\n' "$1" | grep -q "Planted.cpp:$2:"; then
    echo "not found: $3 (line $2)"; fail=1
  fi
}
expect "$tidy" 6 "a constant without k"
expect "$tidy" 7 "a scoped enumerator in lower case"
expect "$tidy" 8 "an unscoped enumerator without k"
expect "$query" 12 "a bool member without Q"
expect "$query" 13 "a Q on an int"
expect "$query" 15 "an atomic flag without Q"
expect "$query" 18 "a function ending in Q"
found=$(printf '%s\n%s\n' "$tidy" "$query" | grep -c 'Planted.cpp:')
if [ "$found" -ne 7 ]; then
  echo "expected 7 findings, found $found:"; printf '%s\n%s\n' "$tidy" "$query"; fail=1
fi
[ -n "${VERBOSE:-}" ] && printf "%s\n%s\n" "$tidy" "$query"
[ $fail -eq 0 ] && echo "the naming check finds every planted slip and nothing else"
exit $fail

#!/usr/bin/env bash
# Compiles and runs the worked examples of docs/*.md against the built
# library: every ```cpp block is a whole program; when a ```text block
# follows it directly, the program's standard output must be exactly that.
# The programs run on the default virtual sequencer.
#   check-docs.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
count=0
for page in "$source"/docs/*.md; do
  base=$(basename "$page" .md)
  # Split the page into numbered code and output files.
  awk -v dir="$work" -v base="$base" '
    mode == "" && /^```cpp$/ {
      n++; file = sprintf("%s/%s-%d.cpp", dir, base, n); mode = "cpp"; next
    }
    mode == "" && /^```text$/ {
      if (after == "cpp") { file = sprintf("%s/%s-%d.expected", dir, base, n); mode = "text" }
      else mode = "skip"
      next
    }
    mode == "" && /^```/ { mode = "skip"; after = ""; next }
    mode != "" && /^```$/ { after = (mode == "cpp") ? "cpp" : ""; mode = ""; next }
    mode == "cpp" || mode == "text" { print > file; next }
  ' "$page"
  for program in "$work/$base"-*.cpp; do
    [ -e "$program" ] || continue
    count=$((count + 1))
    name=$(basename "$program" .cpp)
    if ! g++ -std=c++17 -Wall -Wextra -Werror "$program" -o "$work/$name" -I"$source/include" \
         -L"$build" -ltamblo -pthread -Wl,-rpath,"$build" 2>"$work/$name.err"; then
      echo "docs/$base.md: example $name does not compile:"; cat "$work/$name.err"; status=1; continue
    fi
    if ! (cd "$work" && TAMBLO_SEQUENCER=virtual timeout 60 "./$name" >"$work/$name.out" 2>"$work/$name.err" </dev/null); then
      echo "docs/$base.md: example $name failed:"; cat "$work/$name.out" "$work/$name.err"; status=1; continue
    fi
    if [ -e "$work/$name.expected" ] && ! diff -u "$work/$name.expected" "$work/$name.out"; then
      echo "docs/$base.md: example $name printed something else (above)"; status=1; continue
    fi
    echo "docs/$base.md: example $name runs"
  done
done
[ $count -gt 0 ] || { echo "no examples found in docs/"; exit 1; }
exit $status

#!/bin/sh
# What loading the library costs a program, and how much of it is the counter
# rate's measurement: the empty program linked with the library, beside the
# same program linked with a test build of the library whose first timer
# takes a fixed rate instead of measuring it (everything else the same
# objects, linked the same way), and the empty programs without the library
# (bare, with the C++ runtime, with its streams), all taking turns in the
# same run (process_turns). Pin it to a couple of quiet processors, e.g.
#   taskset -c 13,14 bench/library_load_parts.sh build/normal [ROUNDS]
# BUILD is a Ninja tree with the benchmarks and compile_commands.json.
set -eu
build=$(cd "$1" && pwd)
rounds=${2:-2000}
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
library=libtamblo-2.2.7.so

# The test build: SigTimer.cpp with the measured rate replaced by a constant.
sed 's/tamblo::detail::quantizeCpuSpeed(quickCycleRate())/2'"'"'000'"'"'000'"'"'000/' \
  "$source/src/foundation/SigTimer.cpp" > "$work/SigTimer.cpp"
if cmp -s "$source/src/foundation/SigTimer.cpp" "$work/SigTimer.cpp"; then
  echo "library_load_parts: the rate's measurement was not found in SigTimer.cpp" >&2
  exit 1
fi
compile=$(sed -n 's/^ *"command": "\(.*src\/foundation\/SigTimer\.cpp\)",$/\1/p' \
  "$build/compile_commands.json" | sed 's/\\"/"/g')
[ -n "$compile" ] || { echo "library_load_parts: no compile command for SigTimer.cpp" >&2; exit 1; }
object=$(printf '%s\n' "$compile" | sed 's/.* -o \([^ ]*\) .*/\1/')
(cd "$build" && eval "$(printf '%s\n' "$compile" |
  sed "s# -o [^ ]* # -o $work/SigTimer.o #; s# -c [^ ]*SigTimer\.cpp# -Wno-unused-function -c $work/SigTimer.cpp#;
       s# -MD -MT [^ ]* -MF [^ ]* # #")")
link=$(ninja -C "$build" -t commands "$library" | tail -1 | sed 's/^: && //; s/ && :$//')
(cd "$build" && eval "$(printf '%s\n' "$link" | sed "s# -o $library # -o $work/$library #; s# $object # $work/SigTimer.o #")")
cxx=$(printf '%s\n' "$link" | cut -d' ' -f1)
(cd "$build" && "$cxx" bench/CMakeFiles/empty_program_linked.dir/empty_program.cpp.o \
  -o "$work/linked_fixed_rate" -Wl,-rpath,"$work" -Wl,--enable-new-dtags "$work/$library")

cd "$work"
for name in empty_program_runtime empty_program empty_program_streams empty_program_linked; do
  ln -s "$build/bench/$name" "$name"
done
"$build/bench/process_turns" "$rounds" ./empty_program_runtime ./empty_program \
  ./empty_program_streams ./empty_program_linked ./linked_fixed_rate

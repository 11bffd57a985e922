#!/usr/bin/env bash
# Checks the runtime paths of every program and library in the build tree:
# each element of a RUNPATH or RPATH is an absolute folder or lies below
# $ORIGIN. An empty element (a trailing or doubled colon) or a relative one
# would make each start of the program search the current folder, or
# folders below it, for its libraries.
#   check-runpaths.sh BUILD_DIR
set -euo pipefail
# readelf's output is read whole (no grep -q): under pipefail a writer that
# grep -q leaves early dies of SIGPIPE and fails the pipe.
build=$1
checked=0
fail=0
while IFS= read -r -d '' file; do
  header=$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')
  [ "$header" = 7f454c46 ] || continue
  checked=$((checked + 1))
  paths=$(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  [ -n "$paths" ] || continue
  # Each element on a line of its own; "x:" gives an empty last line too.
  while IFS= read -r element; do
    case "$element" in
      /* | '$ORIGIN' | '$ORIGIN/'*) ;;
      *) echo "$file: runtime path '$paths' has the element '$element'"; fail=1 ;;
    esac
  done < <(printf '%s:\n' "$paths" | sed 's/:/\n/g' | sed '$d')
done < <(find "$build" -path "$build/CMakeFiles" -prune -o -type f -perm -u+x -print0)
[ "$checked" -gt 0 ] || { echo "no program found in $build"; exit 1; }
[ $fail -eq 0 ] && echo "runtime paths ok in $checked programs and libraries"
exit $fail

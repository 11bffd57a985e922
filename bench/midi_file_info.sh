#!/usr/bin/env bash
# A corpus of many small MIDI files (copies of the project's fixtures and
# demo), described in one run by tamblo-smf --info (one library load for all,
# then -j 4 reading in parallel), beside midicsv run once per file on the same
# corpus, measured in the same run: the best wall time of a few runs and the
# files a second.
#   bench/midi_file_info.sh PROGRAMS-DIR [FILES [RUNS]]
# PROGRAMS-DIR holds the built programs (e.g. build/release/programs).
set -euo pipefail
programs=$1
count=${2:-2000}
runs=${3:-3}
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seeds=("$source"/tests/data/midi/{chords,long-text,markers,running-status,scale,two-tracks,voices}.mid
       "$source"/examples/data/demo.mid)
for ((i = 0; i < count; i++)); do
  cp "${seeds[$((i % ${#seeds[@]}))]}" "$work/f$i.mid"
done
files=("$work"/f*.mid)

best() {
  local best="" start end ms
  for ((r = 0; r < runs; r++)); do
    start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1
    end=$EPOCHREALTIME
    ms=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", (e - s) * 1000 }')
    if [ -z "$best" ] || awk -v a="$ms" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$ms; fi
  done
  echo "$best"
}

midicsvEach() {
  for f in "${files[@]}"; do midicsv "$f" >/dev/null; done
}

printf '%-40s %12s %14s\n' "reader ($count files)" "best ms" "files/s"
report() {
  printf '%-40s %12s %14s\n' "$1" "$2" "$(awk -v n="$count" -v ms="$2" 'BEGIN { printf "%.0f", n / (ms / 1000) }')"
}
report "tamblo-smf --info, one run" "$(best "$programs/tamblo-smf" --info "${files[@]}")"
report "tamblo-smf --info -j 4, one run" "$(best "$programs/tamblo-smf" --info -j 4 "${files[@]}")"
report "tamblo-smf --info --json -j 4, one run" "$(best "$programs/tamblo-smf" --info --json -j 4 "${files[@]}")"
report "midicsv once per file" "$(best midicsvEach)"

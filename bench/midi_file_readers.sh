#!/usr/bin/env bash
# Whole processes that read a generated MIDI file of notes and print its
# event count, measured in the same run: this library (midi_file_count, and
# as tamblo-c its complete reading, which also keeps the track names and ends),
# libsmf (smf_count) and midicsv (converting to /dev/null). For each reader:
# the best wall time of a few runs, the rate, how many times longer than this
# library it takes, and its peak memory; for this library also the peak
# memory per event above that of a process that only loads the file's bytes.
#   bench/midi_file_readers.sh BENCH-DIR [MEGABYTES [RUNS [TRACKS...]]]
# BENCH-DIR holds the built programs (e.g. build/release/bench). A reader
# that takes longer than TAMBLO_BENCH_READER_LIMIT seconds (default 30) is
# stopped and shown as taking more than that (libsmf grows with the square of
# a track's events).
set -euo pipefail
limit=${TAMBLO_BENCH_READER_LIMIT:-30}
dir=$1
megabytes=${2:-10}
runs=${3:-3}
shift $(($# < 3 ? $# : 3))
tracks=("$@")
[ ${#tracks[@]} -gt 0 ] || tracks=(1 16 256 3000 65535)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Best wall time in milliseconds and largest peak resident size in kilobytes
# over the runs: "MS KB".
# "over" when a run was stopped at the limit.
measure() {
  local best="" peak=0 start end ms kb status
  for ((i = 0; i < runs; i++)); do
    start=$EPOCHREALTIME
    status=0
    timeout "$limit" /usr/bin/time -f %M -o "$work/rss" "$@" >"$work/out" 2>"$work/err" || status=$?
    end=$EPOCHREALTIME
    if [ "$status" -eq 124 ]; then echo "over 0"; return 0; fi
    if [ "$status" -ne 0 ]; then echo "failed: $*" >&2; cat "$work/err" >&2; return 1; fi
    ms=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", (e - s) * 1000 }')
    kb=$(tail -n 1 "$work/rss")
    if [ -z "$best" ] || awk -v a="$ms" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$ms; fi
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  echo "$best $peak"
}

have() { command -v "$1" >/dev/null 2>&1 || [ -x "$1" ]; }

# The library's own start-up, measured apart: what every program linked with
# it pays before main.
library=$(ldd "$dir/midi_file_count" | awk '/libtamblo/ { print $3 }')
load_ms=$(for ((i = 0; i < 3; i++)); do "$dir/library_load" "$library"; done | sort -n | sed -n 2p)
echo "# loading the library: $load_ms ms"

printf '%-7s %-9s %9s %9s %9s %9s %9s %12s\n' tracks reader ms MB/s "x tamblo" "x -load" "peak MB" "B/event+file"
for n in "${tracks[@]}"; do
  file="$work/notes-$n.mid"
  "$dir/midi_file_generate" "$n" "$megabytes" "$file" >/dev/null
  bytes=$(stat -c %s "$file")
  read -r base_ms base_kb < <(measure "$dir/midi_file_count" --load-only "$file")
  read -r ours_ms ours_kb < <(measure "$dir/midi_file_count" "$file")
  events=$(grep -o '^[0-9]*' "$work/out")
  row() {  # reader ms kb [bytes per event]
    if [ "$2" = over ]; then
      awk -v n="$n" -v r="$1" -v limit="$limit" -v ours="$ours_ms" -v load="$load_ms" \
        'BEGIN { printf "%-7s %-9s %9s %9s %9s %9s %9s\n", n, r, ">" limit * 1000, "-",
                 sprintf(">%.0f", limit * 1000 / ours), sprintf(">%.0f", limit * 1000 / (ours - load)), "-" }'
      return
    fi
    awk -v n="$n" -v r="$1" -v ms="$2" -v kb="$3" -v bytes="$bytes" -v ours="$ours_ms" -v load="$load_ms" \
      -v per="${4:-}" \
      'BEGIN { less = r == "tamblo" ? "-" : sprintf("%.2f", ms / (ours - load))
               printf "%-7s %-9s %9.1f %9.1f %9.2f %9s %9.1f %12s\n", n, r, ms, bytes / ms / 1000,
               ms / ours, less, kb / 1024, per }'
  }
  echo "# $n tracks: $bytes bytes, $events events"
  per=$(awk -v a="$ours_kb" -v b="$base_kb" -v e="$events" 'BEGIN { printf "%.1f", (a - b) * 1024 / e }')
  row tamblo "$ours_ms" "$ours_kb" "$per"
  read -r ms kb < <(measure "$dir/midi_file_count" --complete "$file")
  per=$(awk -v a="$kb" -v b="$base_kb" -v e="$events" 'BEGIN { printf "%.1f", (a - b) * 1024 / e }')
  row tamblo-c "$ms" "$kb" "$per"
  if have "$dir/smf_count"; then
    read -r ms kb < <(measure "$dir/smf_count" "$file")
    row libsmf "$ms" "$kb"
  else
    echo "$n libsmf: not built (libsmf-dev missing)"
  fi
  if have midicsv; then
    read -r ms kb < <(measure midicsv "$file" /dev/null)
    row midicsv "$ms" "$kb"
  else
    echo "$n midicsv: not installed"
  fi
done
echo "x tamblo: the reader's time over this library's whole process; x -load: over this library's"
echo "process less the library's load; B/event+file: peak memory above that of a process holding"
echo "only the file's bytes, per event"

#!/usr/bin/env bash
# Runs bench/midi_file_scaling_bench and prints its figures as a table: for
# each file size and track count (a file of many tracks is somewhat larger
# than its size says: each track has a name and an end), megabytes of the
# file a second for the bare
# copy of the file's bytes, the bare write of as much memory as the events
# take, MidiFile reading into the same object again, into a fresh object and
# completely, portsmf and libsmf (where it runs), with MidiFile's time over
# each reference's and each peer's time over MidiFile's, all from the same
# run (the median of the repetitions).
#   bench/midi_file_scaling_table.sh BENCH-BINARY [REPETITIONS [MIN-TIME]]
set -euo pipefail
binary=$1
repetitions=${2:-3}
min_time=${3:-0.2}
"$binary" --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only="$([ "$repetitions" -gt 1 ] && echo true || echo false)" \
  --benchmark_min_time="$min_time" 2>/dev/null | awk '
  function ms(value, unit) {
    if (unit == "ns") return value / 1e6
    if (unit == "us") return value / 1e3
    if (unit == "s") return value * 1e3
    return value
  }
  function rate(kind,  r) {
    if (!((kind, mb, tr) in mbs)) return "-"
    r = mbs[kind, mb, tr]
    return sprintf(r < 10 ? "%.2f" : "%.0f", r)
  }
  # A counter as Google Benchmark prints it: "MB/s=43.89k/s".
  function counter(text,  value, scale) {
    sub(/^MB\/s=/, "", text); sub(/\/s$/, "", text)
    scale = 1
    if (text ~ /k$/) scale = 1e3
    if (text ~ /M$/) scale = 1e6
    if (text ~ /G$/) scale = 1e9
    sub(/[kMG]$/, "", text)
    return text * scale
  }
  function over(kind, base) {
    return (kind, mb, tr) in t && (base, mb, tr) in t ? sprintf("%.2f", t[kind, mb, tr] / t[base, mb, tr]) : "-"
  }
  $1 ~ /^BM_/ && $1 !~ /_(mean|stddev|cv)$/ {
    split($1, part, "/")
    kind = part[1]; sub(/^BM_/, "", kind)
    t[kind, part[2], part[3]] = ms($2, $3)
    for (i = 4; i <= NF; i++) if ($i ~ /^MB\/s=/) mbs[kind, part[2], part[3]] = counter($i)
  }
  END {
    print "| file | tracks | byte copy MB/s | event memory MB/s | read again MB/s | x copy | x memory | fresh object MB/s | complete MB/s | portsmf MB/s | x read | libsmf MB/s | x read |"
    print "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    split("1 10 100", sizes, " "); split("1 16 256 4096 65535", counts, " ")
    for (s = 1; s <= 3; s++) {
      mb = sizes[s]
      for (c = 1; c <= 5; c++) {
        tr = counts[c]
        if (!(("Read", mb, tr) in t)) continue
        printf "| %d MB | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", mb, tr,
               rate("ReferenceFileCopy"), rate("ReferenceEventMemory"), rate("Read"),
               over("Read", "ReferenceFileCopy"), over("Read", "ReferenceEventMemory"), rate("ReadFresh"),
               rate("ReadComplete"), rate("Portsmf"), over("Portsmf", "Read"), rate("Libsmf"), over("Libsmf", "Read")
      }
    }
    mb = 10; lowest = 0
    for (c = 1; c <= 5; c++) {
      tr = counts[c]
      if (!(("Read", mb, tr) in t)) continue
      r = mbs["Read", mb, tr]
      if (lowest == 0 || r < lowest) { lowest = r; at = tr }
    }
    if (("Read", 10, 1) in t) {
      one = mbs["Read", 10, 1]
      printf "\n10 MB: %.0f MB/s in one track; the lowest over the track counts %.0f MB/s (%d tracks), %.2f of it.\n", one, lowest, at, lowest / one
    }
  }'

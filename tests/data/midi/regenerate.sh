#!/usr/bin/env bash
# Rebuilds the MIDI fixtures from their sources with Debian's csvmidi and
# abc2midi (and bash for the hand-made byte files), into the folder given
# (default: this one).
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here}
mkdir -p "$out"

for csv in "$here"/*.csv; do
  name=$(basename "$csv" .csv)
  csvmidi "$csv" "$out/$name.mid"
done

for abc in "$here"/*.abc; do
  name=$(basename "$abc" .abc)
  abc2midi "$abc" -o "$out/$name.mid" >/dev/null
done

# Hex sources: pairs of hex digits, '#' starts a comment. Those in defects/
# are one file for each kind of file that readers meet in the wild and the
# complete reading reads or refuses.
mkdir -p "$out/defects"
for hex in "$here"/*.hex "$here"/defects/*.hex; do
  name=${hex#"$here"/}
  printf "$(sed 's/#.*//' "$hex" | tr -d ' \t\n' | sed 's/../\\x&/g')" >"$out/${name%.hex}.mid"
done

# Damage cut from a good file: the second track's pitch bend loses its last
# byte (truncated), and the file stops before the end-of-track event (no-end).
size=$(stat -c %s "$out/two-tracks.mid")
head -c $((size - 4)) "$out/two-tracks.mid" >"$out/no-end-of-track.mid"
offset=$(grep -obUaP '\xe1\x00\x40' "$out/two-tracks.mid" | head -n1 | cut -d: -f1)
head -c $((offset + 2)) "$out/two-tracks.mid" >"$out/truncated.mid"

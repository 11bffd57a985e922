#!/bin/sh
# tamblo-record and tamblo-dump without -p on a real kernel's ALSA sequencer
# take up a port that appears while they run: another program's client,
# started after them (tamblo-play playing to its own output port, which
# others read from). Each says so on standard error and records or dumps
# what the port sends; when the client ends the port has gone, and when it
# starts again the port is taken up again under its old number, also by a
# dump that reads that port alone. Runs inside the test machine
# (tests/vm/run-in-vm), in its busybox shell.
#   programs-take-up-alsa-ports.sh PROGRAM_DIR
set -u
bin=$1
unset TAMBLO_SEQUENCER
fail() { echo "FAILED: $*"; exit 1; }
cd /tmp || fail "no /tmp"

. "$(dirname "$0")/alsa-clients.sh"
wait_for_line() {
  i=0
  while ! grep -q "$2" "$1"; do
    i=$((i + 1))
    [ $i -lt 100 ] || { cat "$1"; fail "$1 never said: $2"; }
    sleep 0.1
  done
}

# Three notes a second after the start: the port is taken up before them.
song() {
  cat >"$1.csv" <<EOF
0, 0, Header, 0, 1, 480
1, 0, Start_track
1, 0, Tempo, 500000
1, 960, Note_on_c, 0, $2, 100
1, 1080, Note_off_c, 0, $2, 0
1, 1200, Note_on_c, 0, $3, 100
1, 1320, Note_off_c, 0, $3, 0
1, 1440, Note_on_c, 0, $4, 100
1, 1560, Note_off_c, 0, $4, 0
1, 1570, End_track
0, 0, End_of_file
EOF
  csvmidi "$1.csv" "$1.mid" || fail "csvmidi ended with $?"
}
song first 60 62 64
song again 67 69 71

"$bin/tamblo-record" -d 12 take.mid >record.out 2>record.err &
recorder=$!
"$bin/tamblo-dump" -d 12 >dump.out 2>dump.err &
dumper=$!
wait_for_client tamblo-record
wait_for_client tamblo-dump
wait_for_line record.err "^recording "
wait_for_line dump.err "^dumping "

# A dump of that port alone (-p), started while the port is there, takes it
# up again too when it comes back.
"$bin/tamblo-play" -p tamblo-play first.mid >play.out 2>&1 &
player=$!
wait_for_client tamblo-play
"$bin/tamblo-dump" -p tamblo-play:1 -d 12 >pinned.out 2>pinned.err &
pinned=$!
wait_for_line pinned.err "^dumping "
wait $player || { cat play.out; fail "tamblo-play ended with $?"; }
wait_for_line record.err "^tamblo-record: port [0-9]* has gone: tamblo-play out"
wait_for_line pinned.err "^tamblo-dump: port [0-9]* has gone: tamblo-play out"
"$bin/tamblo-play" -p tamblo-play again.mid >play.out 2>&1 || { cat play.out; fail "tamblo-play ended with $?"; }
wait $recorder || { cat record.err; fail "tamblo-record ended with $?"; }
wait $dumper || { cat dump.err; fail "tamblo-dump ended with $?"; }
wait $pinned || { cat pinned.err; fail "tamblo-dump -p ended with $?"; }
cat record.err dump.err pinned.err

# Said on standard error: taken up, gone, taken up again under its number.
for program in record dump; do
  taken=$(sed -n "s/^tamblo-$program: taking up port \([0-9]*\): tamblo-play out.*/\1/p" $program.err)
  [ -n "$taken" ] || fail "tamblo-$program did not say it took up tamblo-play's port"
  grep -q "^tamblo-$program: port $taken has gone: tamblo-play out" $program.err \
    || fail "tamblo-$program did not say port $taken had gone"
  grep -q "^tamblo-$program: taking up port $taken again: tamblo-play out" $program.err \
    || fail "tamblo-$program did not say it took up port $taken again"
done
echo "tamblo-record and tamblo-dump said they took up tamblo-play's port, twice"
grep -q "^tamblo-dump: taking up port [0-9]* again: tamblo-play out" pinned.err \
  || fail "tamblo-dump -p did not say it took up its port again"
grep -q "^tamblo-dump: taking up port [0-9]*: " pinned.err && fail "tamblo-dump -p took up another port"
for key in 67 69 71; do
  grep -q "note-on .*($key)  velocity 100" pinned.out || fail "tamblo-dump -p has no note $key"
done
echo "tamblo-dump -p took its port up again when it came back"

midicsv take.mid >take.csv || fail "midicsv cannot read the take"
cat take.csv
grep -q "^0, 0, Header, 1, " take.csv || fail "the take is not a format 1 file"
for key in 60 62 64 67 69 71; do
  grep -q "Note_on_c, 0, $key, 100" take.csv || fail "the take has no note $key"
  grep -q "note-on .*($key)  velocity 100" dump.out || fail "the dump has no note $key"
done
# Both plays in one track of its own, in the order played.
track=$(sed -n 's/^\([0-9]*\), [0-9]*, Note_on_c, 0, 60, 100$/\1/p' take.csv)
[ "$(grep -c "^$track, [0-9]*, Note_on_c, 0, [0-9]*, 100$" take.csv)" = 6 ] \
  || fail "not the six notes in track $track"
[ "$(grep "^$track, [0-9]*, Note_on_c" take.csv | cut -d, -f5 | tr -d ' \n')" = 606264676971 ] \
  || fail "the notes are not in the order played"
echo "both plays were recorded into a track of the port's own and dumped"

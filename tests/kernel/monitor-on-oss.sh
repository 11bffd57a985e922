#!/bin/sh
# tamblo-dump as a monitor on the kernel's OSS sequencer (/dev/sequencer,
# snd-seq-oss): every system common and real-time message that amidi writes
# into the rawmidi side of a virtual port (snd-virmidi) is shown on a line of
# its own, in the order sent, between a note-on and a note-off that bound
# it; --no-clock leaves out timing clock and active sensing and nothing else.
# Runs inside the test machine (tests/vm/run-in-vm), in its busybox shell,
# with one virtual port.
#   monitor-on-oss.sh TAMBLO_DUMP
set -u
dump=$1
export TAMBLO_SEQUENCER=kernel
fail() { echo "FAILED: $*"; exit 1; }
cd /tmp || fail "no /tmp"

grep -q '^midi 0: \[VirMIDI 0-0\]' /proc/asound/seq/oss || {
  cat /proc/asound/seq/oss
  fail "OSS MIDI device 0 is not the virtual port hw:0,0"
}

# The bytes amidi sends (NAME.sent), bounded by a note-on and a note-off, and
# the messages the dump shows of them (NAME.expected).
echo '90 3C 64 F8 FA FB FC F2 10 20 F3 05 F1 21 F6 FE FF 80 3C 00' >all.sent
cat >all.expected <<'END'
ch 1   note-on           C4   (60)  velocity 100
clock
start
continue
stop
song-position 4112
song-select 5
mtc-quarter-frame  type 2  value 1
tune-request
active-sensing
reset
ch 1   note-off          C4   (60)  velocity 0
END
cp all.sent no-clock.sent
grep -v -x -e clock -e active-sensing all.expected >no-clock.expected
# Real-time bytes inside a note (and under its running status), inside a
# system exclusive and inside a song position. The kernel's sequencer makes
# an event of each message once it is complete, so a real-time byte comes
# before the message it fell inside, as the reader itself would hand it on;
# that message stays whole.
echo '90 3C F8 64 3E FE 64 F0 7E F8 01 02 FA F7 F2 10 FC 20 80 3C 00' >inside.sent
cat >inside.expected <<'END'
clock
ch 1   note-on           C4   (60)  velocity 100
active-sensing
ch 1   note-on           D4   (62)  velocity 100
clock
start
sysex 5 bytes  F0 7E 01 02 F7
stop
song-position 4112
ch 1   note-off          C4   (60)  velocity 0
END

# waits (generously) until FILE holds a line matching PATTERN
wait_for() {
  i=0
  while ! grep -q "$2" "$1" 2>/dev/null; do
    i=$((i + 1))
    [ $i -lt 200 ] || { cat "$1"; fail "no line '$2' in $1 within 20 s"; }
    sleep 0.1
  done
}

# monitor NAME [OPTIONS]: dumps what amidi sends of NAME.sent, stops at the
# note-off with Ctrl-C's signal, and compares each line's port and message
# (past the time column) with NAME.expected.
monitor() {
  name=$1
  shift
  rm -f "$name.out" "$name.err"
  "$dump" -p 'VirMIDI 0-0' "$@" >"$name.out" 2>"$name.err" &
  pid=$!
  wait_for "$name.err" '^dumping 0: VirMIDI 0-0 (MIDI In) (Ctrl-C stops)$'
  amidi -p hw:0,0 -S "$(cat "$name.sent")" || fail "amidi ended with $?"
  wait_for "$name.out" 'note-off'
  kill -INT $pid
  wait $pid
  status=$?
  cat "$name.out" "$name.err"
  [ "$status" = 130 ] || fail "the $name dump ended with $status, not 130 (Ctrl-C)"
  cut -c12-13 "$name.out" | grep -v -x ' 0' && fail "the $name dump has a line not of port 0"
  cut -c16- "$name.out" >"$name.got"
  diff "$name.expected" "$name.got" || fail "the $name dump did not show what was sent"
  count=$(wc -l <"$name.expected")
  grep -q "^tamblo-dump: $count messages in " "$name.err" ||
    fail "the $name dump's summary does not count $count"
}

monitor all
echo "tamblo-dump showed every system message on /dev/sequencer, in order"
monitor no-clock --no-clock
echo "tamblo-dump --no-clock left out clock and active sensing alone"
monitor inside
echo "tamblo-dump showed real-time bytes inside messages, and those messages whole"

#!/bin/sh
# The live programs among ALSA's own tools on a real kernel's sequencer, as a
# musician uses them: a monitor that shows every system message amidi sends,
# a port that can only be written to refused as arecordmidi refuses it, a
# recorder others play into by its client's name, and playback that
# FluidSynth hears where aplaymidi places the same notes. Runs inside the
# test machine (tests/vm/run-in-vm), in its busybox shell.
#   programs-live-on-alsa.sh PROGRAM_DIR SOUND_FONT
set -u
bin=$1
font=$2
unset TAMBLO_SEQUENCER
fail() { echo "FAILED: $*"; exit 1; }
cd /tmp || fail "no /tmp"

. "$(dirname "$0")/../kernel/alsa-clients.sh"

# A song that changes tempo twice: 120, then 90 at the second beat, then 150.
cat >song.csv <<'EOF'
0, 0, Header, 0, 1, 480
1, 0, Start_track
1, 0, Tempo, 500000
1, 0, Program_c, 0, 0
1, 0, Note_on_c, 0, 60, 100
1, 240, Note_off_c, 0, 60, 0
1, 480, Note_on_c, 0, 62, 100
1, 720, Note_off_c, 0, 62, 0
1, 960, Tempo, 666667
1, 960, Note_on_c, 0, 64, 100
1, 1200, Note_off_c, 0, 64, 0
1, 1440, Note_on_c, 0, 65, 100
1, 1680, Note_off_c, 0, 65, 0
1, 1920, Tempo, 400000
1, 1920, Note_on_c, 0, 67, 100
1, 2160, Note_off_c, 0, 67, 0
1, 2400, Note_on_c, 0, 69, 100
1, 2520, Note_off_c, 0, 69, 0
1, 2640, Note_on_c, 0, 71, 100
1, 2880, Note_off_c, 0, 71, 0
1, 2890, End_track
0, 0, End_of_file
EOF
csvmidi song.csv song.mid || fail "csvmidi ended with $?"
# The file's note-ons in milliseconds: 0, 500 at 120; 1000, 1666.7 at 90;
# 2333.3, 2733.3, 2933.3 at 150.
file_ms="0 500 1000 1667 2333 2733 2933"

# ---- tamblo-dump shows every system message amidi sends
"$bin/tamblo-dump" -p 'VirMIDI 0-2' -d 4 >dump.out 2>dump.err &
sleep 1.5
amidi -p hw:0,2 -S 'F8 FA FB FC F2 10 20 F3 05 F1 21 F6 FE FF'
wait
cat dump.out dump.err
for message in clock start continue stop 'song-position 4112' 'song-select 5' \
  'mtc-quarter-frame  type 2  value 1' tune-request active-sensing reset; do
  grep -q "  $message\$" dump.out || fail "tamblo-dump did not show $message"
done
grep -q "^tamblo-dump: 10 messages in " dump.err || fail "not 10 messages"
echo "tamblo-dump showed every system message amidi sent"

# ---- a port that can only be written to is refused, as arecordmidi does
aseqdump >aseqdump.out 2>&1 &
dumper=$!
wait_for_client aseqdump
"$bin/tamblo-record" -p aseqdump -d 2 wo.mid >wo.out 2>&1
status=$?
kill $dumper
wait $dumper 2>/dev/null
cat wo.out
[ "$status" = 1 ] || fail "tamblo-record -p aseqdump ended with $status"
grep -q "^tamblo-record: cannot connect from port [0-9]*:0 (aseqdump): Operation not permitted$" wo.out \
  || fail "not ALSA's reason"
[ ! -e wo.mid ] || fail "a take was made of a port that cannot be read"
echo "tamblo-record refused aseqdump's port with ALSA's reason"

# ---- aplaymidi plays into tamblo-record by the client's name
"$bin/tamblo-record" -q -d 6 own.mid >own.out 2>&1 &
recorder=$!
wait_for_client tamblo-record
aplaymidi -p tamblo-record song.mid || fail "aplaymidi -p tamblo-record ended with $?"
wait $recorder || { cat own.out; fail "tamblo-record ended with $?"; }
midicsv own.mid >own.csv || fail "midicsv cannot read the take"
cat own.csv
# 500 ticks a quarter note at 120: a tick a millisecond. The take's notes at
# the file's times, counted from the first (aplaymidi began after the take),
# within what a loaded machine's delays make of them.
grep "Note_on_c, 0, [0-9]*, 100" own.csv | awk -F', ' -v want="$file_ms" '
  BEGIN { n = split(want, ms, " ") }
  { i++; if (i == 1) first = $2; at = $2 - first
    if (at < ms[i] - 40 || at > ms[i] + 40) { print "note " i " at " at " ms, the file has " ms[i]; bad = 1 } }
  END { if (i != n) { print i " notes, the file has " n; bad = 1 }; exit bad }' \
  || fail "the take's notes are not at the file's times"
echo "aplaymidi -p tamblo-record was recorded at the file's times"

# ---- the end of --play leaves nothing sounding: after the file, on every
# channel sustain off and all notes off (ALSA may send them under running
# status), as amidi receives them on the rawmidi side.
amidi -p hw:0,1 -d -t 7 >release.out 2>&1 &
sleep 1
"$bin/tamblo-dump" -q --play song.mid --out-port 'VirMIDI 0-1' -p 'VirMIDI 0-2' -d 4 >/dev/null \
  || fail "tamblo-dump --play ended with $?"
wait
bytes=$(tr -d ' \r\n' <release.out)
echo "$bytes"
case $bytes in
  *B04000*7B00*B14000*7B00*BF4000*7B00) ;;
  *) fail "the end of --play did not release every channel" ;;
esac
[ "$(echo "$bytes" | grep -o '7B00' | wc -l)" = 16 ] || fail "not an all notes off a channel"
echo "the end of --play released every channel"

# ---- what tamblo-play plays to its own port goes where aconnect routes it
amidi -p hw:0,3 -d -t 6 >routed.out 2>&1 &
sleep 1
"$bin/tamblo-play" -p tamblo-play song.mid >own-play.out 2>&1 &
player=$!
wait_for_client tamblo-play
aconnect tamblo-play:1 'Virtual Raw MIDI 0-3' || fail "aconnect tamblo-play:1 ended with $?"
wait $player || { cat own-play.out; fail "tamblo-play -p tamblo-play ended with $?"; }
wait
tr -d ' \r\n' <routed.out | grep -q "903E64" || { cat own-play.out routed.out; fail "nothing came through tamblo-play's own port"; }
echo "tamblo-play's own port was routed with aconnect"

# ---- FluidSynth hears tamblo-play, connected to it alone
fluidsynth -is -a file -m alsa_seq -o audio.file.name=/tmp/fluid.raw "$font" >fluid.out 2>&1 &
synth=$!
wait_for_client 'FLUID Synth'
fluid=$(client_of 'FLUID Synth')
"$bin/tamblo-play" -p FLUID song.mid >play.out 2>&1 &
player=$!
# Its connections once it has made them (the client comes first).
i=0
while :; do
  aconnect -l >connections.out
  awk -v q="'" '/^client / { inside = index($0, q "tamblo-play" q) > 0 }
    inside && /Connecting To/ { found = 1 } END { exit !found }' connections.out && break
  i=$((i + 1))
  [ $i -lt 100 ] || { cat connections.out; fail "tamblo-play made no connection"; }
  sleep 0.05
done
wait $player || { cat play.out; fail "tamblo-play -p FLUID ended with $?"; }
cat play.out
awk -v q="'" '/^client / { inside = index($0, q "tamblo-play" q) > 0 }
  inside && /Connect/ { print }' connections.out | sed 's/\[[^]]*\]//g' >tamblo-play.connections
cat tamblo-play.connections
[ "$(cat tamblo-play.connections)" = "	Connecting To: $fluid:0" ] \
  || { cat connections.out; fail "tamblo-play is not connected to FluidSynth alone"; }
echo "tamblo-play played to FluidSynth ($fluid:0), connected to it alone"

# ---- the same song by aplaymidi and by tamblo-play, each as FluidSynth hears
# it: both play to Midi Through, which FluidSynth follows, and a recorder
# beside it (a tick a millisecond) takes both in one run. Each of
# tamblo-play's notes must lie within 10 ms of aplaymidi's at the median and
# every one within 40 ms, counted from the first note of each: a loaded
# machine can hold either player, or the recorder, back now and then, so a
# run has three tries.
aconnect 14:0 "$fluid:0" || fail "aconnect 14:0 $fluid:0 ended with $?"
try=0
while :; do
  try=$((try + 1))
  rm -f heard.mid
  "$bin/tamblo-record" -q -p 14:0 -d 11 heard.mid >heard.out 2>&1 &
  monitor=$!
  wait_for_client tamblo-record
  sleep 0.5
  aplaymidi -p 14:0 song.mid || fail "aplaymidi ended with $?"
  sleep 1
  "$bin/tamblo-play" -p 'Midi Through' song.mid >through.out 2>&1 \
    || { cat through.out; fail "tamblo-play ended with $?"; }
  wait $monitor || { cat heard.out; fail "the recorder ended with $?"; }
  heard=$(midicsv heard.mid) || fail "midicsv cannot read what the recorder heard"
  if echo "$heard" | grep "Note_on_c, 0, [0-9]*, 100" | awk -F', ' -v want="$file_ms" '
    BEGIN { n = split(want, ms, " ") }
    { i++; if (i == 1 || i == n + 1) first = $2; at[i] = $2 - first; key[i] = $4 }
    END {
      if (i != 2 * n) { print i " notes, not twice " n; exit 1 }
      for (k = 1; k <= n; k++) {
        d = at[n + k] - at[k]; if (d < 0) d = -d
        print "note " k ": aplaymidi " at[k] " ms, tamblo-play " at[n + k] " ms"
        if (key[k] != key[n + k]) { print "note " k " is key " key[n + k] ", not " key[k]; bad = 1 }
        if (d > 40) { print "note " k " is " d " ms from where aplaymidi places it"; bad = 1 }
        diff[k] = d
      }
      for (k = 2; k <= n; k++) for (j = k; j > 1 && diff[j - 1] > diff[j]; j--) {
        t = diff[j]; diff[j] = diff[j - 1]; diff[j - 1] = t }
      median = diff[int((n + 1) / 2)]
      print "median " median " ms, most " diff[n] " ms"
      if (median > 10) { print "the median is " median " ms from aplaymidi"; bad = 1 }
      exit bad }'; then
    break
  fi
  [ $try -lt 3 ] || { echo "$heard"; fail "tamblo-play's notes are not where aplaymidi places them"; }
done
kill $synth
wait $synth 2>/dev/null
echo "tamblo-play's notes reached FluidSynth in order, within 10 ms of aplaymidi's at the median and 40 ms each"
echo "the live programs work among ALSA's tools"

#!/bin/sh
# The programs on a real kernel's ALSA sequencer, as a user on a stock Linux
# machine meets them: no /dev/sequencer and no TAMBLO_SEQUENCER, virtual MIDI
# ports of snd-virmidi, and ALSA's amidi on the rawmidi side of each port.
# Runs inside the test machine (tests/vm/run-in-vm), in its busybox shell.
#   programs-on-alsa.sh PROGRAM_DIR MIDI_FILE
set -u
bin=$1
file=$2
unset TAMBLO_SEQUENCER
fail() { echo "FAILED: $*"; exit 1; }
[ ! -e /dev/sequencer ] || fail "the guest has /dev/sequencer"

# The ALSA ports, listed without any variable set, with their addresses.
ports=$("$bin/tamblo-ports") || fail "tamblo-ports ended with $?: $ports"
echo "$ports"
echo "$ports" | grep -q "^ *[0-9]*: VirMIDI 0-1 (MIDI Out)  ([0-9]*:0 Virtual Raw MIDI 0-1)$" \
  || fail "tamblo-ports does not list VirMIDI 0-1 with its address"

# Every address shown is where aconnect lists the port: the client by number
# and name, and under it the port by number and name. The program's own
# client (tamblo-ports) is gone once it has ended, so it is left out.
aconnect -l >/tmp/aconnect.out || fail "aconnect -l ended with $?"
echo "$ports" | sed -n 's/^ *[0-9]*: \(.*\) (MIDI [InOut]*)  (\([0-9]*\):\([0-9]*\) \(.*\))$/\2|\3|\4|\1/p' \
  >/tmp/addresses
[ "$(wc -l </tmp/addresses)" -ge 8 ] || fail "tamblo-ports shows too few addresses"
while IFS='|' read -r client port clientname name; do
  [ "$clientname" != tamblo-ports ] || continue
  awk -v c="$client" -v p="$port" -v cn="$clientname" -v n="$name" -v q="'" '
    /^client / { inside = index($0, "client " c ": " q cn q " ") == 1 }
    inside && $1 == p && index($0, q n) > 0 { found = 1 }
    END { exit found ? 0 : 1 }' /tmp/aconnect.out \
    || { cat /tmp/aconnect.out; fail "aconnect -l does not list $name at $client:$port of $clientname"; }
done </tmp/addresses
echo "every address tamblo-ports shows is the one aconnect lists"

# tamblo-play by port name reaches the rawmidi device of that port.
amidi -p hw:0,1 -d -t 3 >/tmp/amidi.out 2>&1 &
sleep 1
"$bin/tamblo-play" -p 'VirMIDI 0-1' -t 1200 "$file" || fail "tamblo-play ended with $?"
wait
# amidi writes a message a line, its bytes in hexadecimal.
received() { tr -d ' \r\n' </tmp/amidi.out | grep -q "^903C69"; }
received || { cat /tmp/amidi.out; fail "amidi did not receive the first note"; }
echo "tamblo-play reached amidi on VirMIDI 0-1"

# The same port by ALSA's client:port and by the client's name.
address=$(echo "$ports" | sed -n 's/.*VirMIDI 0-1 (MIDI Out)  (\([0-9]*:0\) .*/\1/p' | head -1)
for port in "$address" 'Virtual Raw MIDI 0-1'; do
  amidi -p hw:0,1 -d -t 3 >/tmp/amidi.out 2>&1 &
  sleep 1
  "$bin/tamblo-play" -p "$port" -t 1200 "$file" || fail "tamblo-play -p $port ended with $?"
  wait
  received || fail "tamblo-play -p $port did not reach amidi"
done

# tamblo-dump prints what amidi sends: a note, a system exclusive message and
# a pitch bend.
"$bin/tamblo-dump" -p 'VirMIDI 0-2' -d 4 >/tmp/dump.out 2>/tmp/dump.err &
sleep 1.5
amidi -p hw:0,2 -S '90 3C 64 F0 7E 7F 09 01 F7 E0 00 40 80 3C 00'
wait
cat /tmp/dump.out /tmp/dump.err
grep -q "ch 1   note-on           C4   (60)  velocity 100$" /tmp/dump.out || fail "no note-on"
grep -q "sysex 6 bytes  F0 7E 7F 09 01 F7$" /tmp/dump.out || fail "no system exclusive"
grep -q "ch 1   pitch-bend        0$" /tmp/dump.out || fail "no pitch bend"
grep -q "ch 1   note-off          C4   (60)  velocity 0$" /tmp/dump.out || fail "no note-off"
grep -q "^tamblo-dump: 4 messages in " /tmp/dump.err || fail "no summary"

# A burst beyond a small queue is warned of with the count, here with the
# real-time mode on (granted to root).
notes=""
i=0
while [ $i -lt 300 ]; do notes="$notes 90 3C 40"; i=$((i + 1)); done
"$bin/tamblo-dump" --realtime --buffer 4 -p 'VirMIDI 0-2' -d 3 >/tmp/burst.out 2>/tmp/burst.err &
sleep 1.5
amidi -p hw:0,2 -S "$notes"
wait
status=$?
cat /tmp/burst.err
[ "$status" = 0 ] || fail "tamblo-dump --realtime ended with $status"
grep -q "^tamblo-dump: warning: [0-9]* input messages lost so far on port [0-9]* (its queue of 4 messages was full; --buffer sets a larger one)$" /tmp/burst.err \
  || grep -q "^tamblo-dump: [0-9]* input messages lost so far$" /tmp/burst.err \
  || fail "no warning of the lost input"

# tamblo-record records it, system exclusive included.
rm -f /tmp/take.mid
"$bin/tamblo-record" -q -p 'VirMIDI 0-3' -d 3 /tmp/take.mid &
sleep 1
amidi -p hw:0,3 -S '90 3C 64'
sleep 0.5
amidi -p hw:0,3 -S 'F0 7E 7F 09 01 F7 80 3C 00'
wait
midicsv /tmp/take.mid >/tmp/take.csv || fail "midicsv cannot read the take"
cat /tmp/take.csv
grep -q "Note_on_c, 0, 60, 100" /tmp/take.csv || fail "the take has no note"
grep -q "System_exclusive, 5, 126, 127, 9, 1, 247" /tmp/take.csv || fail "the take has no sysex"
grep -q "Note_off_c, 0, 60, 0" /tmp/take.csv || fail "the take has no note-off"

# Without any device: the message that says how to choose, status 1.
mv /dev/snd/seq /dev/snd/seq.hidden
"$bin/tamblo-ports" >/tmp/none.out 2>/tmp/none.err
status=$?
mv /dev/snd/seq.hidden /dev/snd/seq
cat /tmp/none.err
[ "$status" = 1 ] || fail "without a device tamblo-ports ended with $status"
grep -q "tamblo-ports: no MIDI device: neither /dev/sequencer nor the ALSA sequencer (/dev/snd/seq) is here; choose one with TAMBLO_SEQUENCER=alsa|kernel|virtual or --virtual" /tmp/none.err \
  || fail "not the message"
echo "the programs work on the ALSA sequencer"

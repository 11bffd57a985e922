#!/bin/sh
# Plants includes that cross the layers into a copy of src/ and include/ and
# requires tools/check-layers to fail on each with its message, and to pass
# on the untouched copy.
root=$1
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
fail=0

fresh() {
  rm -rf "$copy/src" "$copy/include"
  cp -R "$root/src" "$root/include" "$copy/"
}

# expect FILE INCLUDE MESSAGE: plants '#include INCLUDE' (with its quotes or
# angle brackets) at the end of FILE (src/... or include/...) and requires the
# check to fail with MESSAGE.
expect() {
  fresh
  printf '#include %s\n' "$2" >>"$copy/$1"
  out=$("$root/tools/check-layers" "$copy")
  status=$?
  if [ $status -eq 0 ]; then
    echo "not refused: $1 including $2"; fail=1
  elif ! printf '%s\n' "$out" | grep -q -F -x -- "$3"; then
    echo "refused without the message \"$3\":"; printf '%s\n' "$out"; fail=1
  fi
}

fresh
"$root/tools/check-layers" "$copy" >/dev/null || { echo "the untouched copy fails"; fail=1; }

expect src/ports/Sequencer_linux.cpp '"virtual/VirtualDevice.h"' \
  'check-layers: src/ports/Sequencer_linux.cpp includes "virtual/VirtualDevice.h" from virtual/, which is not below ports/'
# A public header counts in the folder of its class's source.
expect src/ports/Sequencer_linux.cpp '"VirtualSequencer.h"' \
  'check-layers: src/ports/Sequencer_linux.cpp includes "VirtualSequencer.h" from virtual/, which is not below ports/'
expect src/device/SequencerDevice.cpp '"Sequencer_linux.h"' \
  'check-layers: src/device/SequencerDevice.cpp includes "Sequencer_linux.h" from ports/, which is not below device/'
# The input pipeline stands below the ports, which use it.
expect src/input/MidiInputParser.cpp '"ports/InputReader.h"' \
  'check-layers: src/input/MidiInputParser.cpp includes "ports/InputReader.h" from ports/, which is not below input/'
expect src/virtual/VirtualSequencer.cpp '"selection/DeviceSelection.h"' \
  'check-layers: src/virtual/VirtualSequencer.cpp includes "selection/DeviceSelection.h" from selection/, which is not below virtual/'

# The same crossings with angle brackets, and a public header by its
# installed name.
expect src/ports/Sequencer_linux.cpp '<virtual/VirtualDevice.h>' \
  'check-layers: src/ports/Sequencer_linux.cpp includes <virtual/VirtualDevice.h> from virtual/, which is not below ports/'
expect src/device/SequencerDevice.cpp '<Sequencer_linux.h>' \
  'check-layers: src/device/SequencerDevice.cpp includes <Sequencer_linux.h> from ports/, which is not below device/'
expect src/foundation/FileIO.cpp '<tamblo/MidiFile.h>' \
  'check-layers: src/foundation/FileIO.cpp includes <tamblo/MidiFile.h> from midifile/, which is not below foundation/'

# The public headers stand in the folder of their class's source.
expect include/MidiMessage.h '"MidiOutput.h"' \
  'check-layers: include/MidiMessage.h (of foundation/) includes "MidiOutput.h" from frontends/, which is not below foundation/'
expect include/MidiFile.h '<EventBuffer.h>' \
  'check-layers: include/MidiFile.h (of midifile/) includes <EventBuffer.h> from events/, which is not below midifile/'
expect include/Sequencer_linux.h '"baton/CalibrationFile.h"' \
  'check-layers: include/Sequencer_linux.h (of ports/) includes "baton/CalibrationFile.h" from baton/, which is not below ports/'

# A system header that shares a folder's name is not ours.
fresh
printf '#include <alsa/asoundlib.h>\n#include <linux/soundcard.h>\n' >>"$copy/src/ports/Sequencer_linux.cpp"
"$root/tools/check-layers" "$copy" >/dev/null || { echo "a system header <alsa/...> is taken for ours"; fail=1; }

# A folder the layers do not know.
fresh
mkdir "$copy/src/elsewhere" && echo '// nothing' >"$copy/src/elsewhere/Thing.cpp"
out=$("$root/tools/check-layers" "$copy")
if [ $? -eq 0 ] || ! printf '%s\n' "$out" | grep -q -F 'check-layers: src/elsewhere/ has no place in the layers'; then
  echo "an unknown folder is not refused"; fail=1
fi

[ $fail -eq 0 ] && echo "check-layers refuses every planted crossing"
exit $fail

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

# expect FILE INCLUDE MESSAGE: plants '#include "INCLUDE"' at the end of
# src/FILE and requires the check to fail with MESSAGE.
expect() {
  fresh
  printf '#include "%s"\n' "$2" >>"$copy/src/$1"
  out=$("$root/tools/check-layers" "$copy")
  status=$?
  if [ $status -eq 0 ]; then
    echo "not refused: src/$1 including \"$2\""; fail=1
  elif ! printf '%s\n' "$out" | grep -q -F -x -- "$3"; then
    echo "refused without the message \"$3\":"; printf '%s\n' "$out"; fail=1
  fi
}

fresh
"$root/tools/check-layers" "$copy" >/dev/null || { echo "the untouched copy fails"; fail=1; }

expect ports/Sequencer_linux.cpp virtual/VirtualDevice.h \
  'check-layers: src/ports/Sequencer_linux.cpp includes "virtual/VirtualDevice.h" from virtual/, which is not below ports/'
# A public header counts in the folder of its class's source.
expect ports/Sequencer_linux.cpp VirtualSequencer.h \
  'check-layers: src/ports/Sequencer_linux.cpp includes "VirtualSequencer.h" from virtual/, which is not below ports/'
expect device/SequencerDevice.cpp Sequencer_linux.h \
  'check-layers: src/device/SequencerDevice.cpp includes "Sequencer_linux.h" from ports/, which is not below device/'
expect virtual/VirtualSequencer.cpp selection/DeviceSelection.h \
  'check-layers: src/virtual/VirtualSequencer.cpp includes "selection/DeviceSelection.h" from selection/, which is not below virtual/'

# A folder the layers do not know.
fresh
mkdir "$copy/src/elsewhere" && echo '// nothing' >"$copy/src/elsewhere/Thing.cpp"
out=$("$root/tools/check-layers" "$copy")
if [ $? -eq 0 ] || ! printf '%s\n' "$out" | grep -q -F 'check-layers: src/elsewhere/ has no place in the layers'; then
  echo "an unknown folder is not refused"; fail=1
fi

[ $fail -eq 0 ] && echo "check-layers refuses every planted crossing"
exit $fail

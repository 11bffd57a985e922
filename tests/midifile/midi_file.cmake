# The MIDI fixtures are what their sources make with Debian's csvmidi and
# abc2midi: rebuild them and compare byte for byte.
add_test(NAME midi_fixtures_regenerate
  COMMAND bash -c "out=$(mktemp -d) && trap 'rm -rf \"$out\"' EXIT && \"$0\"/regenerate.sh \"$out\" && for d in . defects; do for f in \"$0\"/$d/*.mid; do cmp \"$f\" \"$out/$d/$(basename \"$f\")\" || exit 1; done; done"
          ${CMAKE_CURRENT_SOURCE_DIR}/data/midi)
set_tests_properties(midi_fixtures_regenerate PROPERTIES LABELS unit)

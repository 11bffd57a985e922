#!/usr/bin/env bash
# The man pages of the five programs render without a warning and hold the
# sections a reader looks for; the bash completion script parses, loads, and
# completes options and port names.
#   check-man-and-completion.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
programs="tamblo-ports tamblo-dump tamblo-play tamblo-record tamblo-smf"

for program in $programs; do
  page=$build/programs/man/$program.1
  [ -f "$page" ] || { echo "no man page $page"; exit 1; }
  text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$build/man-warnings.txt")
  if [ -s "$build/man-warnings.txt" ]; then cat "$build/man-warnings.txt"; exit 1; fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS EXAMPLES "EXIT STATUS" ENVIRONMENT; do
    grep -q "^$section" <<<"$text" || { echo "$program(1) has no $section"; exit 1; }
  done
  # --virtual is an option of the programs that use a MIDI device.
  if [ "$program" = tamblo-smf ]; then
    if grep -qE -- "^ +--virtual" <<<"$text"; then echo "$program(1) offers --virtual"; exit 1; fi
  else
    grep -qE -- "^ +--virtual" <<<"$text" || { echo "$program(1) does not describe --virtual"; exit 1; }
  fi
done
echo "man pages render"

script=$source/programs/completion/tamblo
bash -n "$script"
export PATH=$build/programs:$PATH
export TAMBLO_SEQUENCER=virtual
complete_words() {
  # The words of a command line, the last one being completed.
  bash -c '
    shopt -s extglob
    source "$0"
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _tamblo
    printf "%s\n" "${COMPREPLY[@]}"
  ' "$script" "$@"
}
[ "$(complete_words tamblo-play --vir)" = "--virtual" ] || { complete_words tamblo-play --vir; exit 1; }
[ -z "$(complete_words tamblo-smf --vir)" ] || { complete_words tamblo-smf --vir; exit 1; }
[ "$(complete_words tamblo-record --ti)" = "$(printf -- '--ticks\n--timesig')" ] \
  || { complete_words tamblo-record --ti; exit 1; }
[ "$(complete_words tamblo-play -p 'Virtual MIDI 1')" = 'Virtual\ MIDI\ 1\ (MIDI\ Out)' ] \
  || { complete_words tamblo-play -p 'Virtual MIDI 1'; exit 1; }
[ "$(complete_words tamblo-dump --port 'Virtual MIDI 0')" = 'Virtual\ MIDI\ 0\ (MIDI\ In)' ] \
  || { complete_words tamblo-dump --port 'Virtual MIDI 0'; exit 1; }
echo "completion loads and completes"

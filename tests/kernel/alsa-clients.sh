# Shell helpers of the kernel tests that run ALSA's tools beside the
# programs, sourced by their scripts inside the test machine (copied in with
# TAMBLO_VM_FILES). The script defines fail() first.

# A client's number by (a prefix of) its name, as aconnect -l lists it.
client_of() {
  aconnect -l | sed -n "s/^client \([0-9]*\): '$1.*/\1/p" | head -1
}

# Waits up to 10 s for a client of that name to appear.
wait_for_client() {
  i=0
  while [ -z "$(client_of "$1")" ]; do
    i=$((i + 1))
    [ $i -lt 100 ] || fail "no client $1 appeared"
    sleep 0.1
  done
}

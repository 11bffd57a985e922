#!/bin/sh
# Checks that the shared library takes the address of none of its exported
# functions as bound when it was linked: a program built at a fixed address
# gives each function of the library it refers to an address of its own (its
# PLT entry), and the library must see that one too, or a baton's default
# hook, say, would not compare equal to RadioBatonEmptyBehavior there. Such
# an address shows as a relative relocation that holds the function, or as
# code that computes it from its own position. The virtual tables' entries,
# and the compiler's checks of a call against them, are not addresses an
# application sees, so functions found in the tables are left out, as is a
# function's use of its own address.
#
# With the list of the functions whose references are left to the dynamic
# linker (the second argument), it also checks that the library's calls of
# its other functions were bound when it was linked: none of them has a slot
# in its procedure linkage table.
lib=$1
addressed=$2
{
  nm -D --defined-only -S "$lib" | awk 'NF == 4 && $3 ~ /^[TWi]$/ { print "function", $1, $4, $2 }
                                        NF == 4 && $4 ~ /^_ZTV/ { print "table", $1, $2 }'
  readelf -rW "$lib" | awk '$3 ~ /RELATIVE/ { print "relative", $1, $4 }'
  objdump -d --no-show-raw-insn "$lib" |
    sed -n -E 's/^ *([0-9a-f]+):.*lea .*\(%rip\).*# ([0-9a-f]+) <[^>+]+>$/code \1 \2/p'
} | awk '
  function hex(text,    i, value) {
    value = 0
    text = tolower(text)
    for (i = 1; i <= length(text); i++)
      value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
    return value
  }
  $1 == "function" {
    address = hex($2)
    if (address in name) name[address] = name[address] " " $3
    else name[address] = $3
    size[address] = hex($4)
  }
  $1 == "table" { tables++; from[tables] = hex($2); to[tables] = hex($2) + hex($3) }
  $1 == "relative" || $1 == "code" {
    n++; kind[n] = $1; at[n] = hex($2); target[n] = hex($3)
  }
  END {
    for (r = 1; r <= n; r++) {
      if (kind[r] != "relative" || !(target[r] in name)) continue
      for (t = 1; t <= tables; t++) if (at[r] >= from[t] && at[r] < to[t]) virtual[target[r]] = 1
    }
    for (r = 1; r <= n; r++) {
      if (!(target[r] in name) || (target[r] in virtual) || (target[r] in reported)) continue
      # A function that takes its own address (the sanitizers note where
      # their frames are) hands it to no one.
      if (kind[r] == "code" && at[r] >= target[r] && at[r] < target[r] + size[target[r]]) continue
      print "address bound when linked: " name[target[r]]
      reported[target[r]] = 1
      bad++
    }
    if (bad) exit 1
    print "function addresses left to the dynamic linker (" n " places checked)"
  }' || exit 1

[ -n "$addressed" ] || exit 0
# The exported functions that have a PLT slot, less the listed ones.
slots=$(mktemp)
trap 'rm -f "$slots"' EXIT
readelf -rW "$lib" | awk '$3 == "R_X86_64_JUMP_SLOT" { sub(/@.*/, "", $5); print $5 }' | sort -u > "$slots"
unbound=$(nm -D --defined-only "$lib" | awk 'NF == 3 { print $3 }' | sort -u | comm -12 - "$slots" |
  c++filt | grep -v -x -F "$(sed -n 's/^ *"\(.*\)";.*/\1/p' "$addressed")")
if [ -n "$unbound" ]; then
  printf '%s\n' "$unbound" | sed 's/^/called through the PLT: /'
  exit 1
fi
echo "calls of the library's own functions bound when linked ($(wc -l < "$slots") PLT slots, for other libraries and the listed functions)"

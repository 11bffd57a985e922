#!/bin/sh
# Checks the shared library's name, SONAME and link, that it exports every
# public name listed, and that it exports nothing of the implementation.
lib=$1
names=$2
fail=0
dir=$(dirname "$lib")
[ "$(basename "$lib")" = "libtamblo-2.2.7.so" ] || { echo "wrong file name: $lib"; fail=1; }
[ "$(readlink "$dir/libtamblo.so")" = "libtamblo-2.2.7.so" ] || { echo "libtamblo.so link missing"; fail=1; }
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libtamblo-2.2.7.so" ] || { echo "wrong SONAME: $soname"; fail=1; }

symbols=$(nm -D --defined-only -C "$lib" | cut -d' ' -f3-)
leaked=$(printf '%s\n' "$symbols" | grep -E '^(std::|__gnu_cxx::|tamblo::detail|.*\(anonymous namespace\)|typeinfo for std|vtable for std)')
if [ -n "$leaked" ]; then
  echo "internal symbols exported:"; printf '%s\n' "$leaked" | head -20; fail=1
fi
while IFS= read -r name; do
  case "$name" in ''|'#'*) continue ;; esac
  printf '%s\n' "$symbols" | grep -q -F -- "$name" || { echo "not exported: $name"; fail=1; }
done < "$names"
[ $fail -eq 0 ] && echo "exports ok: $(printf '%s\n' "$symbols" | wc -l) symbols"
exit $fail

#!/usr/bin/env bash
# Installs the built library into a temporary prefix; runs every installed
# program from there with an empty environment, also after the tree has been
# moved; and builds a small outside program against it twice, once with
# pkg-config and once with CMake's find_package, and runs both. Nothing here
# depends on a tamblo installed elsewhere (say /usr/local): each check names
# the library that was loaded.
#   check-install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
# Checks of a command's output read it whole (grep without -q): under pipefail a
# writer that grep -q leaves early dies of SIGPIPE and fails the pipe.
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
for file in lib/libtamblo-2.2.7.so lib/libtamblo.so lib/pkgconfig/tamblo.pc \
            lib/cmake/tamblo/tamblo-config.cmake include/tamblo/MidiFile.h bin/tamblo-smf; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done

for program in tamblo-ports tamblo-dump tamblo-play tamblo-record tamblo-smf; do
  [ -e "$prefix/share/bash-completion/completions/$program" ] || { echo "no completion for $program"; exit 1; }
  if command -v help2man >/dev/null; then
    [ -e "$prefix/share/man/man1/$program.1" ] || { echo "no man page for $program"; exit 1; }
  fi
done

# The programs carry the library and the C++ runtime in themselves: no
# runtime path, no shared library of tamblo's or of the C++ runtime's, so a
# tamblo installed in /usr/local cannot stand in. Each --version says so.
check_programs() {
  local root=$1
  local count=0
  for program in "$root"/bin/*; do
    count=$((count + 1))
    dynamic=$(readelf -d "$program")
    case "$dynamic" in
      *RUNPATH* | *RPATH*) echo "$program has a runtime path:"; echo "$dynamic"; exit 1 ;;
      *libtamblo* | *libstdc++*) echo "$program needs a shared library:"; echo "$dynamic"; exit 1 ;;
    esac
    out=$(env -i "$program" --version) || { echo "$program --version failed"; exit 1; }
    case "$out" in
      *"library: tamblo 2.2.7, linked into the program"*) ;;
      *) echo "$program names another library:"; echo "$out"; exit 1 ;;
    esac
    env -i "$program" --help >/dev/null || { echo "$program --help failed"; exit 1; }
  done
  [ "$count" -eq 5 ] || { echo "$count programs installed in $root/bin, not 5"; exit 1; }
  [ "$(env -i "$root/bin/tamblo-ports" --virtual --inputs | head -1)" = "Input ports:" ] || exit 1
  [ "$(env -i "$root/bin/tamblo-smf" --count "$root/share/tamblo/demo.mid")" -gt 0 ] || exit 1
}
check_programs "$prefix"
# The library itself carries no runtime path: it stays relocatable.
if readelf -d "$prefix/lib/libtamblo-2.2.7.so" | grep -E 'RUNPATH|RPATH' >/dev/null; then
  echo "the library has a runtime path"; exit 1
fi
# The whole tree moved elsewhere still runs, from its new place.
mv "$prefix" "$work/moved"
check_programs "$work/moved"
mv "$work/moved" "$prefix"
# A second tamblo installed in /usr/local and known to the loader's cache, as
# after "cmake --install" and "ldconfig" on the machine: shown in a private
# mount namespace where a second install lies over /usr/local and a fresh
# cache over /etc/ld.so.cache. A program without a runtime path then loads
# that one; the installed programs still run on the library they carry.
cmake --install "$build" --prefix "$work/system" >"$work/install2.log" || { cat "$work/install2.log"; exit 1; }
cat >"$work/system-check.sh" <<'SH'
set -eu
work=$1 prefix=$2
mount --bind "$work/system" /usr/local
ldconfig -C "$work/ld.so.cache" 2>/dev/null
touch "$work/ld.so.cache.mount"
mount --bind "$work/ld.so.cache" /etc/ld.so.cache
ldd "$work/app/plain" | grep -F 'libtamblo-2.2.7.so => /usr/local/lib/libtamblo-2.2.7.so' >/dev/null \
  || { echo "the system install is not what the loader finds"; ldd "$work/app/plain"; exit 1; }
for program in "$prefix"/bin/*; do
  out=$(env -i "$program" --version)
  case "$out" in
    *"library: tamblo 2.2.7, linked into the program"*) ;;
    *) echo "$program loaded another library:"; echo "$out"; exit 1 ;;
  esac
done
SH
system_check() {
  if unshare -rm true 2>/dev/null; then
    unshare -rm bash "$work/system-check.sh" "$work" "$prefix" || exit 1
    echo "with tamblo in /usr/local too, installed programs run on their own"
  else
    echo "no private mount namespace here: the /usr/local case is not shown"
  fi
}
echo "installed programs run from their prefix"

mkdir -p "$work/app"
cat >"$work/app/app.cpp" <<'CPP'
#include <tamblo/MidiMessage.h>
#include <SigTimer.h>
#include <iostream>
int main() {
  MidiMessage message(0x90, 60, 100, 0);
  SigTimer timer;
  std::cout << "tamblo app: " << message.getParameterCount() << " parameters, timer "
            << (timer.getTime() >= 0 ? "runs" : "fails") << std::endl;
  return 0;
}
CPP
expected="tamblo app: 2 parameters, timer runs"

# pkg-config: a prefix outside the loader's path needs an rpath (or ldconfig,
# or LD_LIBRARY_PATH) for the program to start. The flags give none; which
# library such a program loads depends on the machine (a tamblo in
# /usr/local would be found), so the check looks at the program, and at
# what the loader resolves when it is pointed at the prefix.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
read -r -a flags <<<"$(pkg-config --cflags --libs tamblo)"
libdir=$(pkg-config --variable=libdir tamblo)
g++ -std=c++17 "$work/app/app.cpp" -o "$work/app/plain" "${flags[@]}"
if readelf -d "$work/app/plain" | grep -E 'RUNPATH|RPATH' >/dev/null; then
  echo "pkg-config's flags gave a runtime path"; exit 1
fi
LD_LIBRARY_PATH=$libdir ldd "$work/app/plain" | grep -F "libtamblo-2.2.7.so => $libdir/libtamblo-2.2.7.so" >/dev/null \
  || { LD_LIBRARY_PATH=$libdir ldd "$work/app/plain"; exit 1; }
[ "$(LD_LIBRARY_PATH=$libdir "$work/app/plain")" = "$expected" ] || exit 1
system_check
g++ -std=c++17 "$work/app/app.cpp" -o "$work/app/with-rpath" "${flags[@]}" -Wl,-rpath,"$libdir"
[ "$(env -i "$work/app/with-rpath")" = "$expected" ] || exit 1
echo "pkg-config build runs"

# find_package: CMake puts the imported library's folder in the build rpath.
cat >"$work/app/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(app LANGUAGES CXX)
find_package(tamblo 2.2 REQUIRED)
add_executable(app app.cpp)
target_link_libraries(app PRIVATE tamblo::tamblo)
CMAKE
cmake -S "$work/app" -B "$work/app/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" 2>&1 \
  && cmake --build "$work/app/build" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; exit 1; }
[ "$("$work/app/build/app")" = "$expected" ] || exit 1
echo "find_package build runs"

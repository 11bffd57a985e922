#!/usr/bin/env bash
# Installs the built library into a temporary prefix and builds a small
# outside program against it twice, once with pkg-config and once with CMake's
# find_package, and runs both.
#   check-install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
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
# or LD_LIBRARY_PATH) for the program to start.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
read -r -a flags <<<"$(pkg-config --cflags --libs tamblo)"
libdir=$(pkg-config --variable=libdir tamblo)
g++ -std=c++17 "$work/app/app.cpp" -o "$work/app/plain" "${flags[@]}"
if "$work/app/plain" >"$work/plain.out" 2>&1; then
  echo "without an rpath the program should not find the library"; exit 1
fi
grep -q 'libtamblo-2.2.7.so: cannot open shared object file' "$work/plain.out" \
  || { cat "$work/plain.out"; exit 1; }
[ "$(LD_LIBRARY_PATH=$libdir "$work/app/plain")" = "$expected" ] || exit 1
g++ -std=c++17 "$work/app/app.cpp" -o "$work/app/with-rpath" "${flags[@]}" -Wl,-rpath,"$libdir"
[ "$("$work/app/with-rpath")" = "$expected" ] || exit 1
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

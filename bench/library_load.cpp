// How long loading the library takes, in milliseconds: mapping and linking
// it and its static objects (its first timer measures the counter rate, in
// under half a millisecond).
// library_load PATH-OF-THE-SHARED-LIBRARY
#include <dlfcn.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: library_load LIBRARY\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  const auto end = std::chrono::steady_clock::now();
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  std::printf("%.2f\n", std::chrono::duration<double, std::milli>(end - start).count());
  return 0;
}

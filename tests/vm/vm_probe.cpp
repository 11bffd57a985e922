// A small program for checking the virtual machine harness itself: what it
// prints and how it ends tell whether the harness passes arguments, both
// output streams, every byte value and the exit status through unchanged,
// and what the guest's kernel offers.
//
//   vm_probe args ARG...   each argument as <ARG> on stdout, a note on stderr, status 42
//   vm_probe bytes         every byte value 0..255, 64 times over, on stdout
//   vm_probe devices       /dev/sequencer and the rawmidi devices the guest has
//   vm_probe hang          never ends
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool isCharDevice(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

int printArguments(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) std::printf("<%s>", argv[i]);
  std::fprintf(stderr, "on stderr\n");
  return 42;
}

int printEveryByte() {
  std::string all;
  for (int round = 0; round < 64; ++round)
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  return std::fwrite(all.data(), 1, all.size(), stdout) == all.size() ? 0 : 1;
}

int printDevices() {
  std::printf("sequencer %s\n", isCharDevice("/dev/sequencer") ? "present" : "absent");
  glob_t found{};
  if (glob("/dev/snd/midiC*D*", 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) std::printf("rawmidi %s\n", found.gl_pathv[i]);
  }
  globfree(&found);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "args") return printArguments(argc, argv);
  if (mode == "bytes") return printEveryByte();
  if (mode == "devices") return printDevices();
  if (mode == "hang") {
    for (;;) pause();
  }
  std::fprintf(stderr, "usage: vm_probe args|bytes|devices|hang\n");
  return 2;
}

// What the ALSA kernel tests share: ALSA's programs run as peers in the
// machine, what they print read back, and the library's descriptor and
// database looked at from the test's side.
#ifndef TAMBLO_TEST_ALSA_PEERS_H
#define TAMBLO_TEST_ALSA_PEERS_H

#include <fcntl.h>
#include <linux/soundcard.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HexText.h"
#include "MidiInPort_linux.h"
#include "MidiMessage.h"
#include "RawMidiPort.h"
#include "Sequencer_linux.h"
#include "ports/PortUse.h"

namespace tamblo::test::alsa_peers {

using Clock = std::chrono::steady_clock;

// Whether the machine has the ALSA sequencer; when it has none, the test
// program named says so on standard error.
inline bool alsaSequencerHere(const char* test) {
  struct stat info;
  if (::stat("/dev/snd/seq", &info) == 0) return true;
  std::fprintf(stderr, "%s: no ALSA sequencer (/dev/snd/seq)\n", test);
  return false;
}

// How long a collector waits with nothing new arriving before it gives up.
// What the kernel has taken is there within a fraction of a second, so a
// pause this long is a loss; but the whole of a long message may take
// longer on a loaded machine under software emulation, so the wait goes on
// as long as bytes keep coming.
constexpr auto kArrivalLimit = std::chrono::seconds(20);

// Waits until condition() holds, looking every 20 ms, for kArrivalLimit at
// most; whether it holds.
template <class Condition>
bool waitUntil(Condition condition) {
  const auto end = Clock::now() + kArrivalLimit;
  while (!condition() && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

// Waits until arrived() reaches count, or until it has not grown for
// kArrivalLimit.
template <class Arrived>
void awaitArrival(size_t count, Arrived arrived) {
  size_t seen = arrived();
  auto quietSince = Clock::now();
  while (seen < count && Clock::now() - quietSince < kArrivalLimit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const size_t now = arrived();
    if (now != seen) {
      seen = now;
      quietSince = Clock::now();
    }
  }
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A program of the machine, its standard output and error in a file.
class Program {
 public:
  Program(const std::vector<std::string>& argv, const std::string& output) : output_(output) {
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      std::perror("exec");
      ::_exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status, or -1 when it had to be killed after the limit.
  int wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = Clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int stop() {
    ::kill(pid_, SIGTERM);
    return wait();
  }
  std::string output() const { return slurp(output_); }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string output_;
};

inline std::string runProgram(const std::vector<std::string>& argv) {
  Program program(argv, "/tmp/program.out");
  int status = program.wait();
  EXPECT_EQ(status, 0) << argv[0] << " said: " << program.output();
  return program.output();
}

// The library's database: the MIDI devices' names without the suffixes.
inline std::vector<std::string> databaseNames() {
  std::vector<std::string> names;
  for (int i = 0; i < Sequencer_linux::getNumOutputs(); ++i) {
    std::string name = Sequencer_linux::getOutputName(i);
    const std::string suffix = " (MIDI Out)";
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      name.erase(name.size() - suffix.size());
    names.push_back(name);
  }
  return names;
}

inline int portNamed(const std::string& name) {
  std::vector<std::string> names = databaseNames();
  auto found = std::find(names.begin(), names.end(), name);
  return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

// An input port in use, as an input port object set to it makes it, for the
// tests that read the library's descriptor themselves (the input port
// objects' reader thread would take the packets away).
class InputInUse {
 public:
  explicit InputInUse(int port) : port_(port) {
    tamblo::detail::movePortUse(tamblo::detail::OpenSequencer::Direction::Input, -1, port_);
  }
  ~InputInUse() {
    tamblo::detail::movePortUse(tamblo::detail::OpenSequencer::Direction::Input, port_, -1);
  }
  InputInUse(const InputInUse&) = delete;
  InputInUse& operator=(const InputInUse&) = delete;

 private:
  int port_;
};

// Everything the library's descriptor delivers, packet by packet, taken by
// a thread of its own while a test sends.
class PacketCollector {
 public:
  PacketCollector() : thread_([this] { run(); }) {}
  ~PacketCollector() {
    stop_ = true;
    thread_.join();
  }
  // Waits until count MIDI bytes have arrived or none came for the limit.
  std::vector<std::array<unsigned char, 4>> take(size_t midiBytes) {
    awaitArrival(midiBytes, [this] { return midiBytes_.load(); });
    stop_ = true;
    thread_.join();
    thread_ = std::thread([] {});
    return packets_;
  }

 private:
  void run() {
    unsigned char buffer[4096];
    while (!stop_) {
      pollfd ready{Sequencer_linux::getFd(), POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      int got = Sequencer_linux::rawread(buffer, sizeof buffer / 4);
      for (int i = 0; i + 4 <= got; i += 4) {
        packets_.push_back({buffer[i], buffer[i + 1], buffer[i + 2], buffer[i + 3]});
        if (buffer[i] == SEQ_MIDIPUTC) midiBytes_.fetch_add(1);
      }
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<size_t> midiBytes_{0};
  std::vector<std::array<unsigned char, 4>> packets_;
  std::thread thread_;
};

inline Bytes sysexOf(size_t length) {
  Bytes message(length);
  for (size_t i = 0; i < length; ++i) message[i] = static_cast<uint8_t>((i * 7 + i / 128) & 0x7F);
  message.front() = 0xF0;
  message.back() = 0xF7;
  return message;
}

// aconnect -l lists every client and port: "client 14: 'Midi Through' [...]"
// then "    0 'Midi Through Port-0'" (names padded to 16 characters).
struct AlsaPortLine {
  int client;
  std::string clientName;
  std::string name;
};

inline std::vector<AlsaPortLine> aconnectPorts() {
  std::istringstream text(runProgram({"aconnect", "-l"}));
  const std::regex client(R"(^client (\d+): '(.*)' \[)");
  const std::regex port(R"(^\s+(\d+) '(.*)'\s*$)");
  std::vector<AlsaPortLine> ports;
  int current = -1;
  std::string currentName;
  std::string line;
  std::smatch m;
  while (std::getline(text, line)) {
    if (std::regex_search(line, m, client)) {
      current = std::stoi(m[1]);
      currentName = m[2];
    } else if (std::regex_match(line, m, port)) {
      std::string name = m[2];
      name.erase(name.find_last_not_of(' ') + 1);
      ports.push_back({current, currentName, name});
    }
  }
  return ports;
}

// What the reader thread queued for an input port, waited for.
inline std::vector<MidiMessage> receive(MidiInPort_linux& in, size_t count) {
  std::vector<MidiMessage> got;
  const auto end = Clock::now() + kArrivalLimit;
  while (got.size() < count && Clock::now() < end) {
    if (in.getCount() > 0) {
      got.push_back(in.extract());
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return got;
}

// A format 0 file of 96 ticks per quarter at 120 beats per minute.
inline Bytes midiFile(const Bytes& events) {
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
  Bytes track = events;
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  const size_t n = track.size();
  file.insert(file.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

// Reads a rawmidi device on a thread of its own while a long message is
// sent. virmidi drops what its reader's buffer cannot take, 4 KB unless it
// is made larger, which a reader that is late on a loaded machine would
// otherwise lose.
class RawMidiCollector {
 public:
  explicit RawMidiCollector(const std::string& path) : port_(path) {
    port_.growBuffer(256 * 1024);
    thread_ = std::thread([this] { run(); });
  }
  ~RawMidiCollector() {
    stop_ = true;
    thread_.join();
  }
  Bytes take(size_t count) {
    awaitArrival(count, [this] { return count_.load(); });
    stop_ = true;
    thread_.join();
    thread_ = std::thread([] {});
    return bytes_;
  }

 private:
  // Short naps rather than the port's own long wait for a byte, so that the
  // thread ends as soon as it is told to.
  void run() {
    while (!stop_) {
      Bytes got = port_.drain();
      if (got.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      bytes_.insert(bytes_.end(), got.begin(), got.end());
      count_.store(bytes_.size());
    }
  }

  RawMidiPort port_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> count_{0};
  Bytes bytes_;
  std::thread thread_;
};

}  // namespace tamblo::test::alsa_peers

#endif

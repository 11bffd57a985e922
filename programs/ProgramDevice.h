// Shared by the programs that use a MIDI device: the choice of the device the
// user has, and ports chosen by number or by name.
//
// The device: a virtual sequencer of the program's own with --virtual; else
// what TAMBLO_SEQUENCER names (alsa, kernel or a virtual description); else
// "/dev/sequencer" where it exists; else the ALSA sequencer where the
// machine has one. Without any of them the program fails and says how to
// choose. It never falls back to a virtual device by itself.
//
// A port: its number in the list tamblo-ports prints, its exact name, a
// unique prefix of its name, and on the ALSA sequencer also "client:port"
// and the client's name, as ALSA's own tools take them.
#ifndef TAMBLO_PROGRAM_DEVICE_H
#define TAMBLO_PROGRAM_DEVICE_H

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AlsaSequencer.h"
#include "ProgramUsage.h"
#include "Sequencer_linux.h"
#include "VirtualSequencer.h"

namespace tamblo::programs {

constexpr const char* kChooseDevice =
    "choose one with TAMBLO_SEQUENCER=alsa|kernel|virtual or --virtual";

// The device in use, for messages, and the program's own virtual sequencer
// when it has one.
struct Device {
  std::unique_ptr<VirtualSequencer> own;
  std::string name;
  bool alsa = false;
};

// Chooses and opens the device. kGoOn, or the status for main to return
// after the message on standard error.
inline int openDevice(const CommandLine& line, bool wantVirtual, bool loopback, Device& device) {
  const char* chosen = std::getenv("TAMBLO_SEQUENCER");
  const std::string named = chosen != nullptr ? chosen : "";
  if (wantVirtual) {
    VirtualSequencer::Config config = VirtualSequencer::defaultConfig();
    config.loopback = loopback;
    device.own = std::make_unique<VirtualSequencer>(config);
    device.own->install();
    device.name = "the virtual sequencer";
  } else if (named == "alsa") {
    device.name = "the ALSA sequencer";
    device.alsa = true;
  } else if (named == "kernel") {
    device.name = Sequencer_linux::sequencer;
  } else if (!named.empty()) {
    device.name = "the virtual sequencer of TAMBLO_SEQUENCER";
    std::string error;
    VirtualSequencer::Config config;
    if (!VirtualSequencer::parseConfig(named, config, &error)) {
      return line.usageError("TAMBLO_SEQUENCER: " + error);
    }
  } else if (::access(Sequencer_linux::sequencer, F_OK) == 0) {
    device.name = Sequencer_linux::sequencer;
  } else if (::access("/dev/snd/seq", F_OK) == 0) {
    AlsaSequencer::install();
    device.name = "the ALSA sequencer";
    device.alsa = true;
  } else {
    return line.failure(std::string("no MIDI device: neither ") + Sequencer_linux::sequencer +
                        " nor the ALSA sequencer (/dev/snd/seq) is here; " + kChooseDevice);
  }
  errno = 0;
  if (Sequencer_linux::open() == 0) {
    std::string reason = device.alsa ? AlsaSequencer::openFailure()
                                     : std::string(errno != 0 ? std::strerror(errno) : "");
    return line.failure("cannot open " + device.name + (reason.empty() ? "" : ": " + reason) +
                        "; " + kChooseDevice);
  }
  return kGoOn;
}

// One port of ALSA's sequencer as /proc/asound/seq/clients shows it.
struct AlsaAddress {
  int client = -1;
  int port = -1;
  std::string clientName;
  std::string portName;
};

inline std::vector<AlsaAddress> alsaAddresses() {
  std::vector<AlsaAddress> found;
  std::ifstream in("/proc/asound/seq/clients");
  std::string row;
  int client = -1;
  std::string clientName;
  while (std::getline(in, row)) {
    int number = -1;
    char name[256] = {};
    if (std::sscanf(row.c_str(), "Client %d : \"%255[^\"]\"", &number, name) == 2) {
      client = number;
      clientName = name;
    } else if (std::sscanf(row.c_str(), " Port %d : \"%255[^\"]\"", &number, name) == 2 &&
               client >= 0) {
      found.push_back({client, number, clientName, name});
    }
  }
  return found;
}

// A port's name without the kind the library adds to it ("VirMIDI 0-1" of
// "VirMIDI 0-1 (MIDI Out)").
inline std::string bareName(const std::string& name) {
  const size_t open = name.rfind(" (");
  if (open == std::string::npos || name.empty() || name.back() != ')') return name;
  return name.substr(0, open);
}

// The ALSA address of each port of a list, matched by name in order (the
// library lists ALSA's ports in the order of their addresses).
inline std::vector<AlsaAddress> alsaAddressesOf(const std::vector<std::string>& names) {
  const std::vector<AlsaAddress> all = alsaAddresses();
  std::vector<AlsaAddress> result(names.size());
  size_t next = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t k = next; k < all.size(); ++k) {
      if (all[k].portName == names[i] || all[k].portName == bareName(names[i])) {
        result[i] = all[k];
        next = k + 1;
        break;
      }
    }
  }
  return result;
}

inline std::vector<std::string> portNames(bool output) {
  std::vector<std::string> names;
  const int count = output ? Sequencer_linux::getNumOutputs() : Sequencer_linux::getNumInputs();
  for (int i = 0; i < count; ++i) {
    const char* name =
        output ? Sequencer_linux::getOutputName(i) : Sequencer_linux::getInputName(i);
    names.emplace_back(name != nullptr ? name : "");
  }
  return names;
}

// "   0: name" a line, with the ALSA address where it is known.
inline std::string portList(bool output, bool alsa) {
  const std::vector<std::string> names = portNames(output);
  const std::vector<AlsaAddress> addresses =
      alsa ? alsaAddressesOf(names) : std::vector<AlsaAddress>(names.size());
  std::ostringstream list;
  for (size_t i = 0; i < names.size(); ++i) {
    list << "  " << (i < 10 ? " " : "") << i << ": " << names[i];
    if (addresses[i].client >= 0) {
      list << "  (" << addresses[i].client << ':' << addresses[i].port << ' '
           << addresses[i].clientName << ')';
    }
    list << '\n';
  }
  if (names.empty()) list << "   (none)\n";
  return list.str();
}

// The number of the port a text names, or -1 after the message (a usage
// error: status 2) naming the option and listing the ports.
inline int findPort(const CommandLine& line, const char* option, const std::string& text,
                    bool output, bool alsa) {
  const std::vector<std::string> names = portNames(output);
  const char* kind = output ? "output" : "input";
  auto refuse = [&](const std::string& why) {
    line.usageError(std::string("--") + option + ": " + why + "; the " + kind + " ports are:\n" +
                    portList(output, alsa));
    return -1;
  };
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
    const long number = std::strtol(text.c_str(), nullptr, 10);
    if (text.size() > 6 || number >= static_cast<long>(names.size())) {
      return refuse(std::string("no ") + kind + " port " + text);
    }
    return static_cast<int>(number);
  }
  if (text.empty()) return refuse("an empty port name");
  std::vector<int> matches;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<int>(i);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (bareName(names[i]) == text) return static_cast<int>(i);
  }
  if (alsa) {
    const std::vector<AlsaAddress> addresses = alsaAddressesOf(names);
    int client = -1, port = -1;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%d:%d%c", &client, &port, &rest) == 2) {
      for (size_t i = 0; i < addresses.size(); ++i) {
        if (addresses[i].client == client && addresses[i].port == port) return static_cast<int>(i);
      }
      return refuse(std::string("no ") + kind + " port at " + text);
    }
    // A client's name (or "name:port") stands for its first port, or the one named.
    std::string clientName = text;
    int wanted = -1;
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos &&
        text.find_first_not_of("0123456789", colon + 1) == std::string::npos &&
        colon + 1 < text.size()) {
      clientName = text.substr(0, colon);
      wanted = std::atoi(text.c_str() + colon + 1);
    }
    for (size_t i = 0; i < addresses.size(); ++i) {
      if (addresses[i].clientName == clientName && (wanted < 0 || addresses[i].port == wanted)) {
        return static_cast<int>(i);
      }
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].compare(0, text.size(), text) == 0) matches.push_back(static_cast<int>(i));
  }
  if (matches.size() == 1) return matches[0];
  if (matches.size() > 1) return refuse("'" + text + "' names more than one " + kind + " port");
  return refuse(std::string("no ") + kind + " port '" + text + "'");
}

// A list of ports, separated by commas; an empty list when one is refused.
inline std::vector<int> findPorts(const CommandLine& line, const char* option,
                                  const std::string& text, bool output, bool alsa) {
  std::vector<int> ports;
  // A whole name may hold commas: tried first as it stands.
  if (text.find(',') == std::string::npos) {
    const int port = findPort(line, option, text, output, alsa);
    if (port >= 0) ports.push_back(port);
    return ports;
  }
  std::stringstream parts(text);
  std::string part;
  while (std::getline(parts, part, ',')) {
    const int port = findPort(line, option, part, output, alsa);
    if (port < 0) return {};
    bool seen = false;
    for (int p : ports) seen = seen || p == port;
    if (!seen) ports.push_back(port);
  }
  return ports;
}

}  // namespace tamblo::programs

#endif

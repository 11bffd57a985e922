/*
 * Turns the texts given for ports into port numbers and prints the list they refer to. lookUpPort
 * reads the names afresh and tries one reading after another, exact ones before prefixes, and
 * returns a number or the reason for a refusal. findPort makes a usage error of that reason, and
 * findPorts does so for each part of a comma-separated list. Numbers index the list from
 * portNames, and alsaQ opens the readings that go by client and address.
 */
#include "PortChoice.h"

#include <cstdlib>
#include <sstream>

#include "AlsaSequencer.h"
#include "NumberText.h"
#include "SafeText.h"
#include "Sequencer_linux.h"

namespace tamblo::programs {

namespace {

// A port's name without the kind the library adds to it ("VirMIDI 0-1" of
// "VirMIDI 0-1 (MIDI Out)").
std::string bareName(const std::string& name) {
  // The last parenthesis is the one removed, so "Synth (A) (MIDI Out)" becomes "Synth (A)".
  const size_t open = name.rfind(" (");
  if (open == std::string::npos || name.empty() || name.back() != ')') return name;
  return name.substr(0, open);
}

// The ALSA address of each port, where the ALSA sequencer is the device.
std::vector<AlsaSequencer::Address> alsaAddressesOf(size_t count, bool outputQ, bool alsaQ) {
  // One entry a port even without ALSA, so callers may index it by port number; the entries then
  // stay as they were made.
  std::vector<AlsaSequencer::Address> addresses(count);
  if (!alsaQ) return addresses;
  for (size_t i = 0; i < count; ++i) {
    AlsaSequencer::address(static_cast<int>(i), !outputQ, addresses[i]);
  }
  return addresses;
}

// The ports whose names begin with text.
std::vector<int> portsByPrefix(const std::vector<std::string>& names, const std::string& text) {
  std::vector<int> matches;
  for (size_t i = 0; i < names.size(); ++i) {
    // A name shorter than text does not match. An empty text would match each name, but lookUpPort
    // refuses it before coming here.
    if (names[i].compare(0, text.size(), text) == 0) matches.push_back(static_cast<int>(i));
  }
  return matches;
}

// The port (its lowest ALSA port number, or wanted) of the lowest-numbered
// client whose name begins with prefix; -1 when there is none.
int portOfClientPrefix(const std::vector<AlsaSequencer::Address>& addresses,
                       const std::string& prefix, int wanted) {
  int best = -1;
  for (size_t i = 0; i < addresses.size(); ++i) {
    const AlsaSequencer::Address& a = addresses[i];
    if (a.client < 0 || a.clientName.compare(0, prefix.size(), prefix) != 0) continue;
    if (wanted >= 0 && a.port != wanted) continue;
    if (best < 0) {
      best = static_cast<int>(i);
      continue;
    }
    const AlsaSequencer::Address& b = addresses[static_cast<size_t>(best)];
    // Client number decides first and port number second: of 128:0, 20:1 and 20:0, the last is
    // taken, wherever it stands in the list.
    if (a.client < b.client || (a.client == b.client && a.port < b.port)) {
      best = static_cast<int>(i);
    }
  }
  return best;
}

// Callers tell the two results apart by port alone, which is below 0 for a refusal.
PortLookup found(int port) { return {port, ""}; }
PortLookup refused(const std::string& why) { return {-1, why}; }

}  // namespace

std::vector<std::string> portNames(bool outputQ) {
  std::vector<std::string> names;
  const int count = outputQ ? Sequencer_linux::getNumOutputs() : Sequencer_linux::getNumInputs();
  for (int i = 0; i < count; ++i) {
    const char* name =
        outputQ ? Sequencer_linux::getOutputName(i) : Sequencer_linux::getInputName(i);
    // A port without a name keeps its place as an empty string; leaving it out would shift the
    // numbers of those after it.
    names.emplace_back(name != nullptr ? name : "");
  }
  return names;
}

std::string portList(bool outputQ, bool alsaQ) {
  const std::vector<std::string> names = portNames(outputQ);
  const std::vector<AlsaSequencer::Address> addresses =
      alsaAddressesOf(names.size(), outputQ, alsaQ);
  std::ostringstream list;
  for (size_t i = 0; i < names.size(); ++i) {
    // The extra space lines up numbers of one and two digits.
    list << "  " << (i < 10 ? " " : "") << i << ": " << safeText(names[i]);
    if (addresses[i].client >= 0) {
      list << "  (" << addresses[i].client << ':' << addresses[i].port << ' '
           << safeText(addresses[i].clientName) << ')';
    }
    list << '\n';
  }
  if (names.empty()) list << "   (none)\n";
  return list.str();
}

PortLookup lookUpPort(const std::string& text, bool outputQ, bool alsaQ) {
  const std::vector<std::string> names = portNames(outputQ);
  const std::string kind = outputQ ? "output" : "input";
  // Digits alone are taken as a number and are not tried as a name afterwards, even when no such
  // port exists. Leading zeros are allowed up to six characters: "003" is port 3.
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
    const long number = std::strtol(text.c_str(), nullptr, 10);
    if (text.size() > 6 || number >= static_cast<long>(names.size())) {
      return refused("no " + kind + " port " + text);
    }
    return found(static_cast<int>(number));
  }
  if (text.empty()) return refused("an empty port name");
  // Whole names are compared for all ports before any shortened one, so a port named exactly as
  // asked wins over an earlier one that matches only without its ending. Among equal names the
  // lowest number wins.
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return found(static_cast<int>(i));
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (bareName(names[i]) == text) return found(static_cast<int>(i));
  }
  if (alsaQ) {
    const std::vector<AlsaSequencer::Address> addresses =
        alsaAddressesOf(names.size(), outputQ, alsaQ);
    // client:port, both in plain digits.
    int client = 0, port = 0;
    // A text read as an address ends here: if no port has it, the client names and prefixes below
    // are not tried.
    if (digitPair(text, ':', 6, client, port)) {
      for (size_t i = 0; i < addresses.size(); ++i) {
        if (addresses[i].client == client && addresses[i].port == port) {
          return found(static_cast<int>(i));
        }
      }
      return refused("no " + kind + " port at " + text);
    }
    // A client's name (or "name:port") stands for its first port, or the one named.
    std::string clientName = text;
    int wanted = -1;
    // The last colon splits off a port only when digits follow it: "Synth:1" is port 1 of client
    // "Synth", while "Synth:" and "A:b" remain whole names. The length test is needed for
    // "Synth:", where the search for a non-digit finds nothing either.
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos &&
        text.find_first_not_of("0123456789", colon + 1) == std::string::npos &&
        colon + 1 < text.size()) {
      clientName = text.substr(0, colon);
      wanted = std::atoi(text.c_str() + colon + 1);
    }
    for (size_t i = 0; i < addresses.size(); ++i) {
      if (addresses[i].clientName == clientName && (wanted < 0 || addresses[i].port == wanted)) {
        return found(static_cast<int>(i));
      }
    }
    // A prefix matching several ports is not refused yet, because it may still name a client:
    // where "Vir" begins several port names, the lowest-numbered client whose name begins with
    // "Vir" settles it.
    std::vector<int> matches = portsByPrefix(names, text);
    if (matches.size() == 1) return found(matches[0]);
    // As ALSA reads an address: a prefix of a client's name names the first
    // client, by number, whose name begins with it.
    const int byClient = portOfClientPrefix(addresses, clientName, wanted);
    if (byClient >= 0) return found(byClient);
    if (matches.size() > 1) return refused("'" + text + "' names more than one " + kind + " port");
    return refused("no " + kind + " port '" + text + "'");
  }
  // Without ALSA there are no clients to decide between several matches, so they are refused.
  std::vector<int> matches = portsByPrefix(names, text);
  if (matches.size() == 1) return found(matches[0]);
  if (matches.size() > 1) return refused("'" + text + "' names more than one " + kind + " port");
  return refused("no " + kind + " port '" + text + "'");
}

std::string connectionRefusal(bool alsaQ) {
  return alsaQ ? AlsaSequencer::connectionFailure() : std::string();
}

int findPort(const CommandLine& line, const char* option, const std::string& text, bool outputQ,
             bool alsaQ) {
  const PortLookup lookup = lookUpPort(text, outputQ, alsaQ);
  if (lookup.port >= 0) return lookup.port;
  line.usageError(std::string("--") + option + ": " + lookup.refusal + "; the " +
                  (outputQ ? "output" : "input") + " ports are:\n" + portList(outputQ, alsaQ));
  return -1;
}

std::vector<int> findPorts(const CommandLine& line, const char* option, const std::string& text,
                           bool outputQ, bool alsaQ) {
  std::vector<int> ports;
  // A whole name may hold commas: tried first as it stands.
  if (text.find(',') == std::string::npos || lookUpPort(text, outputQ, alsaQ).port >= 0) {
    const int port = findPort(line, option, text, outputQ, alsaQ);
    if (port >= 0) ports.push_back(port);
    return ports;
  }
  // Every part counts, an empty one too ("0,", "0,,1"): it is refused.
  for (size_t begin = 0, end = 0; end != std::string::npos; begin = end + 1) {
    // After the last comma end becomes npos, the part runs to the end of the text, and the loop
    // stops after this pass.
    end = text.find(',', begin);
    const std::string part = text.substr(begin, end == std::string::npos ? end : end - begin);
    const int port = findPort(line, option, part, outputQ, alsaQ);
    // One refused part drops the ports already found, so the caller gets the whole list or none of
    // it.
    if (port < 0) return {};
    bool seenQ = false;
    // Compares port numbers, not texts, so a port given once by number and once by name is still
    // listed once.
    for (int p : ports) seenQ = seenQ || p == port;
    if (!seenQ) ports.push_back(port);
  }
  return ports;
}

}  // namespace tamblo::programs

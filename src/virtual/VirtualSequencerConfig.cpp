// The virtual sequencer's configurations: the default one and the
// TAMBLO_SEQUENCER description.
#include <linux/soundcard.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "VirtualSequencer.h"
#include "device/SequencerPackets.h"
#include "virtual/VirtualSequencerImpl.h"

VirtualSequencer::Config VirtualSequencer::defaultConfig() {
  Config config;
  config.midiPorts = {"Virtual MIDI 0", "Virtual MIDI 1"};
  config.synths = {SynthInfo{"Virtual FM", SYNTH_TYPE_FM, FM_TYPE_OPL3}};
  return config;
}

namespace {

// Splits at unescaped separators. Escapes stay in the parts, for later
// splits of a part; unescape() removes them.
std::vector<std::string> splitEscaped(const std::string& text, char separator) {
  // Starts with one empty part, so the result is never empty: "" gives one empty part, and "a,"
  // gives "a" and "".
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < text.size(); ++i) {
    // Copies the backslash together with the character after it, so that character cannot split:
    // "a\,b,c" gives "a\,b" and "c". A lone backslash at the end is an ordinary character.
    if (text[i] == '\\' && i + 1 < text.size()) {
      parts.back() += text[i];
      parts.back() += text[++i];
    } else if (text[i] == separator) {
      parts.emplace_back();
    } else {
      parts.back() += text[i];
    }
  }
  return parts;
}

// Removes the escapes that splitting kept for the later splits.
std::string unescape(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    plain += text[i];
  }
  return plain;
}

struct NamedNumber {
  const char* name;
  int value;
};

constexpr NamedNumber kSynthTypes[] = {{"fm", SYNTH_TYPE_FM},
                                       {"sample", SYNTH_TYPE_SAMPLE},
                                       {"wavetable", SYNTH_TYPE_SAMPLE},
                                       {"midi", SYNTH_TYPE_MIDI}};
constexpr NamedNumber kSynthSubtypes[] = {
    {"adlib", FM_TYPE_ADLIB}, {"opl3", FM_TYPE_OPL3}, {"mpu401", MIDI_TYPE_MPU401}};

// Tries the names first, then a number in C notation: "16", "0x10" and "020" all give 16. On
// failure value is left as it was.
template <size_t N>
bool parseNumber(const std::string& text, const NamedNumber (&names)[N], int& value) {
  for (const NamedNumber& named : names) {
    if (text == named.name) {
      value = named.value;
      return true;
    }
  }
  // strtol would read an empty text as 0 without complaint, hence the check. The longest decimal
  // int, -2147483648, has 11 characters and so fits the limit.
  if (text.empty() || text.size() > 12) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not reset it on success, so an old error would be taken
  // for a new one.
  errno = 0;
  long number = std::strtol(text.c_str(), &end, 0);
  // Where long has 64 bits, strtol accepts values an int cannot hold, so the range is checked
  // before the cast.
  if (errno != 0 || *end != '\0' || number < -2147483647L - 1 || number > 2147483647L) return false;
  value = static_cast<int>(number);
  return true;
}

// Returns false whatever happens, so a caller can report and give up in one statement. The error
// pointer may be null.
bool fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

bool parseSynth(const std::string& value, VirtualSequencer::SynthInfo& synth, std::string* error) {
  // Split while still escaped, so a name may contain a slash: "A\/B/fm" gives the name "A/B" and
  // the type "fm".
  std::vector<std::string> fields = splitEscaped(value, '/');
  if (fields.size() < 2 || fields.size() > 3) {
    return fail(error, "synth=" + unescape(value) + ": expected NAME/TYPE or NAME/TYPE/SUBTYPE");
  }
  synth.name = unescape(fields[0]);
  if (synth.name.empty()) return fail(error, "synth= needs a name");
  if (!parseNumber(unescape(fields[1]), kSynthTypes, synth.type)) {
    return fail(error, "bad synthesizer type \"" + unescape(fields[1]) + "\"");
  }
  // A subtype that is left out stays 0.
  synth.subtype = 0;
  if (fields.size() == 3 && !parseNumber(unescape(fields[2]), kSynthSubtypes, synth.subtype)) {
    return fail(error, "bad synthesizer subtype \"" + unescape(fields[2]) + "\"");
  }
  return true;
}

}  // namespace

// Shared by the constructor, which treats a refusal as fatal, and parseConfig(), which hands the
// reason to its caller. Exactly the limit is still accepted.
bool tamblo::detail::addressable(const VirtualSequencer::Config& config, std::string* reason) {
  constexpr size_t limit = tamblo::detail::packets::kAddressableDevices;
  if (config.midiPorts.size() > limit) {
    return fail(reason, std::to_string(config.midiPorts.size()) +
                            " MIDI ports, but the packets address at most " +
                            std::to_string(limit));
  }
  if (config.synths.size() > limit) {
    return fail(reason, std::to_string(config.synths.size()) +
                            " synthesizers, but the packets address at most " +
                            std::to_string(limit));
  }
  return true;
}

bool VirtualSequencer::parseConfig(const std::string& text, Config& config, std::string* error) {
  const std::string head = "virtual";
  // The head must be the whole text or be followed by a colon, so "virtual2" is refused.
  if (text.compare(0, head.size(), head) != 0 ||
      (text.size() > head.size() && text[head.size()] != ':')) {
    return fail(
        error, "unknown device \"" + text + "\" (expected kernel, alsa, virtual or virtual:ITEMS)");
  }
  // Filled apart from the caller's config, which is assigned only after the last check and so
  // stays unchanged on failure.
  Config parsed;
  bool portsGiven = false;
  // Both "virtual" and "virtual:" skip the items and get the default ports.
  if (text.size() > head.size() + 1) {
    // Commas split first and escapes go last: "midi=A\,B,loopback" is two items, the first a port
    // named "A,B".
    for (const std::string& item : splitEscaped(text.substr(head.size() + 1), ',')) {
      if (item == "loopback") {
        parsed.loopback = true;
      } else if (item.compare(0, 5, "midi=") == 0) {
        std::string name = unescape(item.substr(5));
        if (name.empty()) return fail(error, "midi= needs a name");
        parsed.midiPorts.push_back(name);
        portsGiven = true;
      } else if (item.compare(0, 6, "synth=") == 0) {
        SynthInfo synth;
        if (!parseSynth(item.substr(6), synth, error)) return false;
        parsed.synths.push_back(synth);
        portsGiven = true;
      } else {
        // An empty item, such as a trailing comma leaves, is refused here too.
        return fail(error, "unknown item \"" + unescape(item) +
                               "\" (expected midi=NAME, synth=NAME/TYPE/SUBTYPE or loopback)");
      }
    }
  }
  // One port or synthesizer of either kind replaces both default lists: "virtual:synth=X/fm" has
  // no MIDI ports, while "virtual:loopback" keeps the defaults.
  if (!portsGiven) {
    Config defaults = defaultConfig();
    parsed.midiPorts = defaults.midiPorts;
    parsed.synths = defaults.synths;
  }
  if (!tamblo::detail::addressable(parsed, error)) return false;
  config = parsed;
  return true;
}

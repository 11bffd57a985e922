/*
 * Carries device numbers over from one scan to the next: the old list is copied with every entry
 * marked gone, then each found port overwrites the entry it matches, which clears the mark, or is
 * appended.
 */
#include "alsa/AlsaPortList.h"

#include <algorithm>

namespace tamblo::detail {
namespace {

bool sameNames(const AlsaPort& a, const AlsaPort& b) {
  return a.clientName == b.clientName && a.name == b.name;
}

// The entry of the list a found port takes, or -1 for a new entry.
int entryFor(const std::vector<AlsaPort>& next, const std::vector<bool>& taken,
             const AlsaPort& port) {
  auto free = [&](size_t i) { return !taken[i] && next[i].ownQ == port.ownQ; };
  // Address and names together are tried before names alone: with two same-named ports listed at
  // 20:0 and 24:0, one found at 24:0 takes the second entry, where names alone would give the
  // first.
  for (size_t i = 0; i < next.size(); ++i) {
    if (!free(i)) continue;
    if (port.ownQ || (next[i].address == port.address && sameNames(next[i], port))) {
      return static_cast<int>(i);
    }
  }
  for (size_t i = 0; i < next.size(); ++i) {
    if (free(i) && sameNames(next[i], port)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

std::vector<AlsaPort> mergePortList(const std::vector<AlsaPort>& listed,
                                    const std::vector<AlsaPort>& found, std::size_t limit) {
  std::vector<AlsaPort> next = listed;
  for (AlsaPort& port : next) port.goneQ = true;
  std::vector<bool> taken(next.size(), false);
  for (const AlsaPort& port : found) {
    const int entry = entryFor(next, taken, port);
    if (entry >= 0) {
      next[static_cast<size_t>(entry)] = port;
      taken[static_cast<size_t>(entry)] = true;
    } else if (next.size() < limit) {
      // At the limit a new port is left out.
      next.push_back(port);
      taken.push_back(true);
    }
  }
  return next;
}

}  // namespace tamblo::detail

#include "PianoRoll.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <tuple>
#include <vector>

#include "ConsoleHelpers.h"
#include "EventView.h"
#include "MessageText.h"
#include "NumberText.h"

namespace tamblo::programs {

namespace {

struct PianoRollNote {
  int track, channel, key, velocity;
  std::int64_t start, end;  // ticks
};

std::vector<PianoRollNote> notesOf(MidiFile& file, std::int64_t endTick) {
  std::vector<PianoRollNote> notes;
  std::map<std::tuple<int, int, int>, std::deque<std::size_t>> open;
  for (int t = 0; t < file.getNumTracks(); ++t) {
    for (_MFEvent& event : eventsOf(file, t)) {
      const EventView e = viewOf(event, event.time);
      if (!e.isChannel()) continue;
      const int command = e.status() & 0xF0;
      if (command != 0x80 && command != 0x90) continue;
      const auto where = std::make_tuple(t, e.status() & 0x0F, e.data(1));
      if (command == 0x90 && e.data(2) > 0) {
        open[where].push_back(notes.size());
        notes.push_back({t, e.status() & 0x0F, e.data(1), e.data(2), e.tick, endTick});
      } else if (!open[where].empty()) {
        notes[open[where].front()].end = e.tick;
        open[where].pop_front();
      }
    }
  }
  return notes;
}

const char* rollColour(int group) {
  static const char* const palette[] = {
      "#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf",
      "#bcbd22", "#7f7f7f", "#393b79", "#ad494a", "#637939", "#e7ba52", "#843c39", "#5254a3"};
  return palette[group % 16];
}

std::string num(double value) { return fixed(value, 2); }

std::string xmlText(const std::string& text) {
  std::string out;
  for (char c : decodedText(reinterpret_cast<const unsigned char*>(text.data()), text.size())) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      out += '?';  // XML holds no control characters
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string pianoRollSvg(const std::string& name, MidiFile& file, const FileSummary& summary,
                         const TempoMap& map) {
  const std::vector<PianoRollNote> notes = notesOf(file, summary.endTick);
  const double duration = std::max(map.secondsAt(summary.endTick), 0.5);
  const double pps = std::min(240.0, std::max(20.0, 1200.0 / duration));
  const int rowHeight = 8;
  int low = summary.lowestKey < 0 ? 60 : summary.lowestKey;
  int high = summary.highestKey < 0 ? 72 : summary.highestKey;
  low = low / 12 * 12;                        // down to a C
  high = std::min(127, high / 12 * 12 + 11);  // up to a B
  const int keys = high - low + 1;
  const double left = 50, top = 40;
  const double plotWidth = duration * pps, plotHeight = keys * rowHeight;

  // Colour groups: tracks, or channels when one track holds every note.
  std::map<int, int> trackNotes, channelNotes;
  for (const PianoRollNote& n : notes) {
    ++trackNotes[n.track];
    ++channelNotes[n.channel];
  }
  const bool byTrackQ = trackNotes.size() > 1;
  std::map<int, int> groupOf;
  for (const auto& entry : byTrackQ ? trackNotes : channelNotes) {
    const int next = static_cast<int>(groupOf.size());
    groupOf[entry.first] = next;
  }
  const double legendTop = top + plotHeight + 40;
  const double legendHeight = 20.0 * std::max<std::size_t>(groupOf.size(), 1) + 10;
  const double width = left + plotWidth + 20, height = legendTop + legendHeight;

  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" +
         num(height) + "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
         "\" font-family=\"sans-serif\" font-size=\"11\" data-left=\"" + num(left) +
         "\" data-top=\"" + num(top) + "\" data-pixels-per-second=\"" + num(pps) +
         "\" data-row-height=\"" + std::to_string(rowHeight) + "\" data-highest-key=\"" +
         std::to_string(high) + "\">\n";
  out += "<title>" + xmlText(name) + "</title>\n";
  out += "<rect x=\"0\" y=\"0\" width=\"" + num(width) + "\" height=\"" + num(height) +
         "\" fill=\"#ffffff\"/>\n";
  out += "<rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" + num(plotWidth) +
         "\" height=\"" + num(plotHeight) + "\" fill=\"#f7f7f7\" stroke=\"#999999\"/>\n";
  // Rows of black keys a shade darker.
  for (int key = low; key <= high; ++key) {
    const int pitch = key % 12;
    if (pitch == 1 || pitch == 3 || pitch == 6 || pitch == 8 || pitch == 10) {
      out += "<rect x=\"" + num(left) + "\" y=\"" + num(top + (high - key) * rowHeight) +
             "\" width=\"" + num(plotWidth) + "\" height=\"" + std::to_string(rowHeight) +
             "\" fill=\"#ececec\"/>\n";
    }
  }
  // Octave lines under every C, and its name.
  for (int key = low; key <= high; key += 12) {
    const double y = top + (high - key + 1) * rowHeight;
    out += "<line x1=\"" + num(left) + "\" y1=\"" + num(y) + "\" x2=\"" + num(left + plotWidth) +
           "\" y2=\"" + num(y) + "\" stroke=\"#aaaaaa\"/>\n";
    out += "<text x=\"" + num(left - 6) + "\" y=\"" + num(y - 1) + "\" text-anchor=\"end\">" +
           keyName(key) + "</text>\n";
  }
  // Bars and beats, from the time signatures (4/4 until the first).
  std::vector<Signature> signatures = summary.timeSignatures;
  if (signatures.empty() || signatures.front().tick > 0)
    signatures.insert(signatures.begin(), {0, 4, 4});
  const int division = std::max(1, summary.division);
  int bar = 1;
  double lastBarX = -1e9, lastLabelX = -1e9;
  for (std::size_t s = 0; s < signatures.size(); ++s) {
    const std::int64_t from = signatures[s].tick;
    const std::int64_t to =
        s + 1 < signatures.size() ? signatures[s + 1].tick : summary.endTick + 1;
    const std::int64_t beat =
        std::max<std::int64_t>(1, std::int64_t{division} * 4 / std::max(1, signatures[s].second));
    const std::int64_t barTicks = beat * std::max(1, signatures[s].first);
    // A grid too fine to draw (a division of 1 and a very long file) is left out.
    if ((std::min(to, summary.endTick + 1) - from) / beat > 200000) continue;
    for (std::int64_t tick = from; tick < to && tick <= summary.endTick; tick += beat) {
      const double x = left + map.secondsAt(tick) * pps;
      const bool barQ = (tick - from) % barTicks == 0;
      if (barQ) {
        if (x - lastBarX >= 3) {
          out += "<line class=\"bar\" x1=\"" + num(x) + "\" y1=\"" + num(top) + "\" x2=\"" +
                 num(x) + "\" y2=\"" + num(top + plotHeight) + "\" stroke=\"#888888\"/>\n";
          lastBarX = x;
        }
        if (x - lastLabelX >= 40) {
          out += "<text x=\"" + num(x + 2) + "\" y=\"" + num(top - 6) + "\" fill=\"#666666\">" +
                 std::to_string(bar) + "</text>\n";
          lastLabelX = x;
        }
        ++bar;
      } else if (static_cast<double>(beat) * map.microsecondsPerQuarterNoteAt(tick) / division /
                     1e6 * pps >=
                 6) {
        out += "<line class=\"beat\" x1=\"" + num(x) + "\" y1=\"" + num(top) + "\" x2=\"" + num(x) +
               "\" y2=\"" + num(top + plotHeight) + "\" stroke=\"#dddddd\"/>\n";
      }
    }
  }
  // Seconds along the bottom.
  static const double steps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600};
  double step = steps[0];
  for (double candidate : steps) {
    step = candidate;
    if (candidate * pps >= 80) break;
  }
  for (int i = 0; i * step <= duration + 1e-9; ++i) {
    const double x = left + i * step * pps;
    out += "<line x1=\"" + num(x) + "\" y1=\"" + num(top + plotHeight) + "\" x2=\"" + num(x) +
           "\" y2=\"" + num(top + plotHeight + 5) + "\" stroke=\"#333333\"/>\n";
    out += "<text x=\"" + num(x) + "\" y=\"" + num(top + plotHeight + 17) +
           "\" text-anchor=\"middle\">" + fixed(i * step, step < 1 ? 1 : 0) + " s</text>\n";
  }
  // The notes.
  for (const PianoRollNote& n : notes) {
    if (n.key < low || n.key > high) continue;
    const double start = map.secondsAt(n.start), end = map.secondsAt(std::max(n.end, n.start));
    const int group = groupOf[byTrackQ ? n.track : n.channel];
    out += "<rect class=\"note\" x=\"" + num(left + start * pps) + "\" y=\"" +
           num(top + (high - n.key) * rowHeight + 0.5) + "\" width=\"" +
           num(std::max(1.0, (end - start) * pps)) + "\" height=\"" +
           std::to_string(rowHeight - 1) + "\" fill=\"" + rollColour(group) + "\" fill-opacity=\"" +
           fixed(0.3 + 0.7 * n.velocity / 127.0, 3) + "\" data-track=\"" + std::to_string(n.track) +
           "\" data-channel=\"" + std::to_string(n.channel + 1) + "\" data-key=\"" +
           std::to_string(n.key) + "\" data-start=\"" + seconds(start) + "\" data-end=\"" +
           seconds(end) + "\" data-velocity=\"" + std::to_string(n.velocity) + "\"/>\n";
  }
  // The legend.
  int row = 0;
  for (const auto& entry : groupOf) {
    const double y = legendTop + 20.0 * row++;
    std::string label;
    if (byTrackQ) {
      const TrackSummary& track = summary.tracks[static_cast<std::size_t>(entry.first)];
      label = "track " + std::to_string(entry.first);
      if (!track.name.empty()) {
        label += ": " + track.name;
      } else if (!track.programs.empty()) {
        label += ": " + programName(track.programs.front().first, track.programs.front().second);
      }
    } else {
      label = "channel " + std::to_string(entry.first + 1);
    }
    const std::string escaped = xmlText(label);
    out += "<rect class=\"legend\" x=\"" + num(left) + "\" y=\"" + num(y) +
           "\" width=\"14\" height=\"12\" fill=\"" + rollColour(entry.second) + "\"/>\n";
    out += "<text x=\"" + num(left + 20) + "\" y=\"" + num(y + 10) + "\">" + escaped + "</text>\n";
  }
  return out + "</svg>\n";
}

}  // namespace tamblo::programs

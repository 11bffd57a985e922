/*
 * Pairs the note events of a file into notes with a start and an end, settles a time range, a
 * scale and a key range, and then writes the SVG from back to front: background, key rows, grid,
 * notes, legend. The layout has to be complete before the first output, since the root element
 * states it and the grid and notes are placed by it. The notes are walked once to count those in
 * range, which decides between an element each and merged paths, and once more to draw them.
 */
#include "PianoRoll.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Note-offs close the oldest open note of the same track, channel and key: starts at ticks 0 and
// 10 with ends at 20 and 30 give 0-20 and 10-30. A note-on of velocity 0 counts as a note-off, and
// an end with nothing open is passed over.
std::vector<PianoRollNote> notesOf(MidiFile& file, std::int64_t endTick) {
  std::vector<PianoRollNote> notes;
  // Holds indices into notes, not pointers, because the vector moves its elements as it grows.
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
        // The end of the piece stands as the end until a note-off replaces it, so a note left open
        // lasts to endTick.
        notes.push_back({t, e.status() & 0x0F, e.data(1), e.data(2), e.tick, endTick});
      } else if (!open[where].empty()) {
        notes[open[where].front()].end = e.tick;
        open[where].pop_front();
      }
    }
  }
  return notes;
}

// Colours repeat after sixteen groups: group 17 looks like group 1.
const char* rollColour(int group) {
  static const char* const palette[] = {
      "#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf",
      "#bcbd22", "#7f7f7f", "#393b79", "#ad494a", "#637939", "#e7ba52", "#843c39", "#5254a3"};
  return palette[group % 16];
}

std::string num(double value) { return fixed(value, 2); }

// Decodes first and escapes afterwards, so the markup characters are caught in the decoded text.
// Quotation marks pass unchanged, so the result belongs in element text, as in the title and the
// legend, and not in an attribute.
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

namespace {

// The value cut down to six significant digits, as written into the
// document, so that what is drawn with it is where a reader of the document
// puts it.
double sixDigitsDown(double value) {
  // Zero, negative and non-finite values have no usable logarithm and go back as they came.
  if (!(value > 0) || !std::isfinite(value)) return value;
  // The place value of the sixth digit: 123.45678 has a logarithm between 2 and 3, so unit is
  // 0.001 and the value is cut to 123.456. Cutting down instead of rounding keeps a scale already
  // at the width limit from passing it.
  const double unit = std::pow(10.0, std::floor(std::log10(value)) - 5);
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", std::floor(value / unit) * unit);
  return std::strtod(text, nullptr);
}

std::string sixDigitText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// The time marks: a second to some hours, then as far as needed, at least
// 80 pixels apart.
double markStep(double pps) {
  // At 20 pixels a second, 2 s would give 40 pixels and 5 s gives 100, so the step is 5 s.
  static const double steps[] = {0.1, 0.2, 0.5, 1,   2,   5,    10,   15,
                                 30,  60,  120, 300, 600, 1200, 1800, 3600};
  for (double step : steps) {
    if (step * pps >= 80) return step;
  }
  double step = 3600;
  while (step * pps < 80) step *= 10;
  return step;
}

// The step, not the time itself, picks the unit, so that all marks of one picture share it: with a
// step of 120, second 240 reads "4 min".
std::string markText(double seconds, double step) {
  if (seconds == 0) seconds = 0;  // the first mark may be -0, which prints "-0"
  if (step >= 3600) return fixed(seconds / 3600, 0) + " h";
  if (step >= 60) return fixed(seconds / 60, 0) + " min";
  return fixed(seconds, step < 1 ? 1 : 0) + " s";
}

// Filled in by writePianoRollSvg and only read by writeGrid. x() does not clip: with from = 10 and
// pps = 20, second 12 lies at 90, and a time before from falls left of the plot, so callers test
// or clamp the time themselves.
struct Layout {
  double left = 50, top = 40;
  double pps = 20;
  double from = 0, to = 0;  // seconds shown
  double plotWidth = 0, plotHeight = 0;
  int rowHeight = 8;
  int low = 60, high = 72;
  double x(double seconds) const { return left + (seconds - from) * pps; }
};

void writeGrid(const FileSummary& summary, const TempoMap& map, const Layout& l, TextOut& out) {
  // Bars and beats, from the time signatures (4/4 until the first); bars of a
  // stretch drawn every so many where they would come closer than 3 pixels.
  std::vector<Signature> signatures = summary.timeSignatures;
  if (signatures.empty() || signatures.front().tick > 0) {
    signatures.insert(signatures.begin(), {0, 4, 4});
  }
  const int division = std::max(1, summary.division);
  long lines = 0;
  // Bounds the output however many signatures the file holds: a plot 1200 pixels wide allows 416
  // lines. The count is tested before each bar, so the beats of the last bar may run a little
  // over.
  const long mostLines = static_cast<long>(l.plotWidth / 3) + 16;
  // Far enough left that the first bar and label pass the spacing tests. Both values carry over
  // from one signature to the next, which keeps the spacing across a change too.
  double lastBarX = -1e9, lastLabelX = -1e9;
  std::int64_t barsBefore = 0;
  for (std::size_t s = 0; s < signatures.size() && lines < mostLines; ++s) {
    const std::int64_t from = signatures[s].tick;
    // The last stretch reaches one tick past the end, so a bar line falling exactly there is
    // drawn: with endTick 1920 and bars of 1920 ticks, the stretch holds two bars, at 0 and 1920.
    const std::int64_t to =
        s + 1 < signatures.size() ? signatures[s + 1].tick : summary.endTick + 1;
    if (to <= from) continue;
    // A division counts ticks of a quarter note: at 480, a 6/8 signature gives beats of 240 ticks
    // and bars of 1440. The lower bounds of 1 keep a zero in the file from becoming a division by
    // zero.
    const std::int64_t beat =
        std::max<std::int64_t>(1, std::int64_t{division} * 4 / std::max(1, signatures[s].second));
    const std::int64_t barTicks = beat * std::max(1, signatures[s].first);
    // Rounded up, so a bar cut short by the next signature still counts as one in the numbering.
    const std::int64_t bars = (to - from + barTicks - 1) / barTicks;
    const double stretchPixels = (map.secondsAt(to) - map.secondsAt(from)) * l.pps;
    // Every so many bars, so that they lie about 3 pixels apart at least.
    std::int64_t every = 1;
    // Doubles until the average gap is wide enough: bars half a pixel wide are drawn every 8, 4
    // pixels apart.
    while (every < bars &&
           stretchPixels / static_cast<double>(bars) * static_cast<double>(every) < 3) {
      every *= 2;
    }
    // Beats appear only where every bar is drawn and a beat is at least 6 pixels wide on average.
    const bool beatsQ =
        every == 1 &&
        stretchPixels / static_cast<double>(bars) / std::max(1, signatures[s].first) >= 6;
    for (std::int64_t n = 0; n < bars && lines < mostLines; n += every) {
      const std::int64_t tick = from + n * barTicks;
      const double seconds = map.secondsAt(tick);
      // Later bars of the stretch lie further right still. barsBefore is raised by the full count
      // below all the same.
      if (seconds > l.to) break;
      const double x = l.x(seconds);
      if (seconds >= l.from) {
        // The thinning above goes by the average of the stretch; where a faster tempo squeezes
        // some bars closer, this test leaves them out.
        if (x - lastBarX >= 3) {
          out.put("<line class=\"bar\" x1=\"" + num(x) + "\" y1=\"" + num(l.top) + "\" x2=\"" +
                  num(x) + "\" y2=\"" + num(l.top + l.plotHeight) + "\" stroke=\"#888888\"/>\n");
          lastBarX = x;
          ++lines;
        }
        // The number counts bars from the start of the piece, drawn or not: after 8 bars of
        // earlier signatures, n = 4 is labelled 13.
        if (x - lastLabelX >= 40) {
          out.put("<text x=\"" + num(x + 2) + "\" y=\"" + num(l.top - 6) + "\" fill=\"#666666\">" +
                  std::to_string(barsBefore + n + 1) + "</text>\n");
          lastLabelX = x;
        }
      }
      // Also reached when the bar line itself lies left of the range, so a bar cut by the left
      // edge still shows its later beats.
      if (!beatsQ) continue;
      for (int b = 1; b < signatures[s].first; ++b) {
        const std::int64_t at = tick + b * beat;
        // A bar cut short by the next signature loses the beats that would fall beyond the change.
        if (at >= to) break;
        const double beatSeconds = map.secondsAt(at);
        if (beatSeconds < l.from || beatSeconds > l.to) continue;
        const double bx = l.x(beatSeconds);
        out.put("<line class=\"beat\" x1=\"" + num(bx) + "\" y1=\"" + num(l.top) + "\" x2=\"" +
                num(bx) + "\" y2=\"" + num(l.top + l.plotHeight) + "\" stroke=\"#dddddd\"/>\n");
        ++lines;
      }
    }
    barsBefore += bars;
  }
  // Time along the bottom.
  const double step = markStep(l.pps);
  // The first mark is the first multiple of the step within the range: from 12 with step 5 it is
  // 15. The small allowance keeps a start of 15 from skipping to 20 when the division lands a hair
  // above 3.
  for (double mark = std::ceil(l.from / step - 1e-9) * step; mark <= l.to + 1e-9; mark += step) {
    const double x = l.x(mark);
    out.put("<line x1=\"" + num(x) + "\" y1=\"" + num(l.top + l.plotHeight) + "\" x2=\"" + num(x) +
            "\" y2=\"" + num(l.top + l.plotHeight + 5) + "\" stroke=\"#333333\"/>\n");
    out.put("<text x=\"" + num(x) + "\" y=\"" + num(l.top + l.plotHeight + 17) +
            "\" text-anchor=\"middle\">" + markText(mark, step) + "</text>\n");
  }
}

}  // namespace

void writePianoRollSvg(const std::string& name, MidiFile& file, const FileSummary& summary,
                       const TempoMap& map, const RollView& view, TextOut& out) {
  const std::vector<PianoRollNote> notes = notesOf(file, summary.endTick);
  Layout l;
  // A piece without length still gets half a second of axis.
  const double end = std::max(map.secondsAt(summary.endTick), 0.5);
  l.from = std::max(0.0, view.from);
  l.to = view.to >= 0 ? view.to : end;
  // An end at or before the start is replaced, so that shown is above zero for the divisions
  // below.
  if (l.to <= l.from) l.to = l.from + 0.5;
  const double shown = l.to - l.from;
  const double mostPlot = kMostWidth - l.left - 20;
  if (view.width > 0) {
    l.pps = (std::min(view.width, kMostWidth) - l.left - 20) / shown;
  } else {
    // Ten seconds give 120 pixels a second, three seconds stop at 240, and two hundred stay at 20
    // and make the plot 4000 pixels wide.
    l.pps = std::min(240.0, std::max(20.0, 1200.0 / shown));
  }
  // The width limit outranks the minimum of 20: 3000 seconds have to fit into 32,697 pixels, which
  // leaves about 10.9 a second. plotWidth must be worked out after this cut, so that it agrees
  // with the scale written out.
  l.pps = sixDigitsDown(std::min(l.pps, mostPlot / shown));
  int low = summary.lowestKey < 0 ? 60 : summary.lowestKey;
  int high = summary.highestKey < 0 ? 72 : summary.highestKey;
  // Whole octaves are shown: keys 61 to 70 give rows 60 to 71. At the top, key 125 would give 131,
  // hence the bound of 127.
  l.low = low / 12 * 12;                        // down to a C
  l.high = std::min(127, high / 12 * 12 + 11);  // up to a B
  const int keys = l.high - l.low + 1;
  l.plotWidth = shown * l.pps;
  l.plotHeight = keys * l.rowHeight;

  // Colour groups: tracks, or channels when one track holds every note.
  std::map<int, int> trackNotes, channelNotes;
  for (const PianoRollNote& n : notes) {
    ++trackNotes[n.track];
    ++channelNotes[n.channel];
  }
  const bool byTrackQ = trackNotes.size() > 1;
  std::map<int, int> groupOf;
  // Groups are numbered in ascending order of track or channel and without gaps: tracks 1, 4 and 7
  // become groups 0, 1 and 2, which pick the colours.
  for (const auto& entry : byTrackQ ? trackNotes : channelNotes) {
    const int next = static_cast<int>(groupOf.size());
    groupOf[entry.first] = next;
  }
  // One row more is kept for the "and ... more" line: 70 groups take 65 rows.
  const std::size_t legendRows =
      std::min<std::size_t>(groupOf.size(), kMostLegendRows) + (groupOf.size() > kMostLegendRows);
  const double legendTop = l.top + l.plotHeight + 40;
  const double legendHeight = 20.0 * static_cast<double>(std::max<std::size_t>(legendRows, 1)) + 10;
  const double width = l.left + l.plotWidth + 20, height = legendTop + legendHeight;

  out.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  // The scale is written with six digits instead of two decimals because its error grows with the
  // time: 0.005 pixels a second would be 15 pixels after 3000 seconds.
  out.put("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" +
          num(height) + "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
          "\" font-family=\"sans-serif\" font-size=\"11\" data-left=\"" + num(l.left) +
          "\" data-top=\"" + num(l.top) + "\" data-pixels-per-second=\"" + sixDigitText(l.pps) +
          "\" data-from=\"" + seconds(l.from) + "\" data-row-height=\"" +
          std::to_string(l.rowHeight) + "\" data-highest-key=\"" + std::to_string(l.high) +
          "\">\n");
  out.put("<title>" + xmlText(name) + "</title>\n");
  out.put("<rect x=\"0\" y=\"0\" width=\"" + num(width) + "\" height=\"" + num(height) +
          "\" fill=\"#ffffff\"/>\n");
  out.put("<rect x=\"" + num(l.left) + "\" y=\"" + num(l.top) + "\" width=\"" + num(l.plotWidth) +
          "\" height=\"" + num(l.plotHeight) + "\" fill=\"#f7f7f7\" stroke=\"#999999\"/>\n");
  // Rows of black keys a shade darker.
  for (int key = l.low; key <= l.high; ++key) {
    const int pitch = key % 12;
    if (pitch == 1 || pitch == 3 || pitch == 6 || pitch == 8 || pitch == 10) {
      // y grows downwards in SVG, so the highest key is the top row: with high = 83, key 82 starts
      // at 40 + 8 = 48.
      out.put("<rect x=\"" + num(l.left) + "\" y=\"" + num(l.top + (l.high - key) * l.rowHeight) +
              "\" width=\"" + num(l.plotWidth) + "\" height=\"" + std::to_string(l.rowHeight) +
              "\" fill=\"#ececec\"/>\n");
    }
  }
  // Octave lines under every C, and its name.
  for (int key = l.low; key <= l.high; key += 12) {
    // One row further down than the key's top edge, which puts the line along the bottom of the C.
    const double y = l.top + (l.high - key + 1) * l.rowHeight;
    out.put("<line x1=\"" + num(l.left) + "\" y1=\"" + num(y) + "\" x2=\"" +
            num(l.left + l.plotWidth) + "\" y2=\"" + num(y) + "\" stroke=\"#aaaaaa\"/>\n");
    out.put("<text x=\"" + num(l.left - 6) + "\" y=\"" + num(y - 1) + "\" text-anchor=\"end\">" +
            keyName(key) + "</text>\n");
  }
  writeGrid(summary, map, l, out);

  // The notes within the range, clipped to it. A note that covers one drawn
  // before it exactly is drawn inside it.
  std::map<std::tuple<int, std::int64_t, std::int64_t>, int> drawn;
  long inRange = 0;
  for (const PianoRollNote& n : notes) {
    if (n.key < l.low || n.key > l.high) continue;
    // The same tests as in the drawing loop below, so that the count matches what is drawn. Keep
    // the two alike.
    if (map.secondsAt(std::max(n.end, n.start)) < l.from || map.secondsAt(n.start) > l.to) continue;
    ++inRange;
  }
  const bool elementsQ = inRange <= kMostNoteElements;
  // Merged: the path of each group, key and shade (eight shades of velocity).
  std::map<std::tuple<int, int, int>, std::string> paths;
  for (const PianoRollNote& n : notes) {
    if (n.key < l.low || n.key > l.high) continue;
    const double start = map.secondsAt(n.start), stop = map.secondsAt(std::max(n.end, n.start));
    if (stop < l.from || start > l.to) continue;
    // Only the bar is clipped; data-start and data-end below still give the times of the whole
    // note.
    const double x0 = l.x(std::max(start, l.from)), x1 = l.x(std::min(stop, l.to));
    // The group exists already, since the groups were made from these same notes.
    const int group = groupOf[byTrackQ ? n.track : n.channel];
    // Counts notes of the same key, start and end, whatever their track. With rows of 8 pixels the
    // bars are 7, 4 and 1 high; the count stops at 2 because a further step would make the height
    // negative.
    const int inside = std::min(2, drawn[std::make_tuple(n.key, n.start, n.end)]++);
    const double y = l.top + (l.high - n.key) * l.rowHeight + 0.5 + 1.5 * inside;
    const double h = l.rowHeight - 1 - 3.0 * inside;
    // Very short notes keep a width of one pixel so that they can be seen.
    const double w = std::max(1.0, x1 - x0);
    if (elementsQ) {
      out.put("<rect class=\"note\" x=\"" + num(x0) + "\" y=\"" + num(y) + "\" width=\"" + num(w) +
              "\" height=\"" + num(h) + "\" fill=\"" + rollColour(group) + "\" fill-opacity=\"" +
              fixed(0.3 + 0.7 * n.velocity / 127.0, 3) + "\" data-track=\"" +
              std::to_string(n.track) + "\" data-channel=\"" + std::to_string(n.channel + 1) +
              "\" data-key=\"" + std::to_string(n.key) + "\" data-start=\"" + seconds(start) +
              "\" data-end=\"" + seconds(stop) + "\" data-velocity=\"" +
              std::to_string(n.velocity) + "\"/>\n");
    } else {
      // Velocities 64 to 79 share shade 4. The paths have to be held until the loop ends, since
      // the notes of one path are spread over the file.
      std::string& path = paths[std::make_tuple(group, n.key, n.velocity / 16)];
      // A closed rectangle in relative moves. The minus sign is written in front of the number,
      // which works because w is at least 1.
      path += "M" + num(x0) + " " + num(y) + "h" + num(w) + "v" + num(h) + "h-" + num(w) + "z";
    }
  }
  // The opacity is that of the middle of each shade: shade 4 stands for velocity 72, about 0.697.
  for (const auto& [where, path] : paths) {
    out.put("<path class=\"notes\" fill=\"" + std::string(rollColour(std::get<0>(where))) +
            "\" fill-opacity=\"" + fixed(0.3 + 0.7 * (std::get<2>(where) * 16 + 8) / 127.0, 3) +
            "\" data-key=\"" + std::to_string(std::get<1>(where)) + "\" d=\"" + path + "\"/>\n");
  }
  // The legend.
  int row = 0;
  for (const auto& entry : groupOf) {
    const double y = legendTop + 20.0 * row;
    // True at the 65th group, after 64 have been named: of 70 groups, the line reads "and 6 more".
    if (row++ == kMostLegendRows) {
      out.put("<text x=\"" + num(l.left) + "\" y=\"" + num(y + 10) + "\">and " +
              std::to_string(groupOf.size() - kMostLegendRows) + " more</text>\n");
      break;
    }
    std::string label;
    if (byTrackQ) {
      // The track number is used as an index, so the summary must be of this same file.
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
    out.put("<rect class=\"legend\" x=\"" + num(l.left) + "\" y=\"" + num(y) +
            "\" width=\"14\" height=\"12\" fill=\"" + rollColour(entry.second) + "\"/>\n");
    out.put("<text x=\"" + num(l.left + 20) + "\" y=\"" + num(y + 10) + "\">" + xmlText(label) +
            "</text>\n");
  }
  out.put("</svg>\n");
}

}  // namespace tamblo::programs

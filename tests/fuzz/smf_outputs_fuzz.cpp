// Reads arbitrary bytes as a MIDI file completely and makes every output of
// tamblo-smf from it: the piano roll (fitted, a stretch of it, a width), the
// listing as text and as JSON, the summary as text and JSON, and midicsv's
// text. Each must stay within its bound (the piano roll's width, a size in
// proportion to the file's events), the JSON must be one line of balanced
// brackets, and nothing may crash, leak or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "EventListing.h"
#include "FileSummary.h"
#include "FuzzSupport.h"
#include "MidiCsv.h"
#include "MidiFile.h"
#include "PianoRoll.h"
#include "TempoMap.h"
#include "TextOut.h"

namespace {

using namespace tamblo::programs;

// Brackets and braces outside strings close in order, and no raw line end.
bool wellFormedJson(const std::string& json) {
  std::string open;
  bool inStringQ = false;
  for (std::size_t i = 0; i + 1 < json.size(); ++i) {
    const char c = json[i];
    if (c == '\n' || static_cast<unsigned char>(c) < 0x20) return false;
    if (inStringQ) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inStringQ = false;
      }
    } else if (c == '"') {
      inStringQ = true;
    } else if (c == '{' || c == '[') {
      open += c;
    } else if (c == '}' || c == ']') {
      if (open.empty() || open.back() != (c == '}' ? '{' : '[')) return false;
      open.pop_back();
    }
  }
  return open.empty() && !inStringQ && !json.empty() && json.back() == '\n';
}

double widthOf(const std::string& svg) {
  const std::size_t at = svg.find(" width=\"");
  return at == std::string::npos ? -1 : std::atof(svg.c_str() + at + 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tamblo::fuzz::guarded([&] {
    MidiFile file;
    file.setComplete(true);
    if (file.readBytes(data, size, "fuzz.mid") != 1) return;
    long events = 0;
    for (int t = 0; t < file.getNumTracks(); ++t) events += file.getNumEvents(t);
    const TempoMap map(file);
    const FileSummary summary = summaryOf(file, file.getFormat());
    // A few hundred kilobytes of frame at most, and a bounded cost a note.
    const std::size_t bound = 3000000 + static_cast<std::size_t>(events) * 400;
    RollView views[3];
    views[1].from = 1.5;
    views[1].to = 3.25;
    views[2].width = 640;
    for (const RollView& view : views) {
      std::string svg;
      {
        TextOut out(svg);
        writePianoRollSvg("fuzz \xe9.mid", file, summary, map, view, out);
      }
      if (svg.size() > bound || widthOf(svg) > kMostWidth + 0.01 || widthOf(svg) <= 0) std::abort();
    }
    std::string json;
    {
      TextOut out(json);
      writeListingJson("fuzz.mid", file, file.getFormat(), map, out);
    }
    if (!wellFormedJson(json)) std::abort();
    if (!wellFormedJson(infoJson("fuzz.mid", summary, map))) std::abort();
    std::string text;
    {
      TextOut out(text);
      writeListingText(file, map, out);
      out.put(infoText("fuzz.mid", summary, map));
      writeMidiCsv(file, file.getFormat(), out);
    }
    if (text.empty()) std::abort();
  });
  return 0;
}

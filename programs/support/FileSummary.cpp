/*
 * Gathers the facts of a MIDI file in one pass and prints them as text or as one line of JSON.
 * summaryOf fills a FileSummary from the events, with addMeta handling the meta events; infoText
 * and infoJson then read only that summary and a TempoMap, not the events. Format 2 is treated
 * apart throughout: its tracks have their own tempos, so each gets its own length in seconds and
 * the duration is that of the longest one. In other formats the greatest end tick is turned into
 * seconds by the caller's map.
 */
#include "FileSummary.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "ConsoleHelpers.h"
#include "EventView.h"
#include "JsonText.h"
#include "NumberText.h"
#include "SafeText.h"

namespace tamblo::programs {

namespace {

// What a meta event adds: the track's name and instruments, the signatures.
void addMeta(const EventView& e, TrackSummary& track, FileSummary& summary) {
  switch (e.metaType()) {
    case 0x03:
      // The first name that is not empty stays; later ones in the same track are passed over.
      // Instrument names, in contrast, are all kept.
      if (track.name.empty()) track.name = payloadText(e);
      break;
    case 0x04:
      track.instrumentNames.push_back(payloadText(e));
      break;
    case 0x58:
      // Signatures go to the summary of the whole file, not to the track. The numerator and the
      // denominator are stored as first and second; the denominator byte is a power of two, so 3
      // means 8, and it is capped to keep the shift within an int.
      if (e.payloadSize >= 2) {
        summary.timeSignatures.push_back(
            {e.tick, e.payload[0], 1 << std::min<int>(e.payload[1], 16)});
      }
      break;
    case 0x59:
      if (e.payloadSize >= 2) {
        // Here first is the signed number of sharps, with flats below zero, and second is 1 for
        // minor.
        summary.keySignatures.push_back(
            {e.tick, static_cast<signed char>(e.payload[0]), e.payload[1] ? 1 : 0});
      }
      break;
    default:
      break;
  }
}

}  // namespace

// One pass through each track's events where they lie, looking at the bytes
// of the few kinds that count: a batch of files goes through millions. The
// counts are kept in locals while a track is gone through, where they need
// not be stored again after every event.
FileSummary summaryOf(MidiFile& file, int format) {
  FileSummary summary;
  summary.format = format;
  summary.division = file.getTicksPerQuarterNote();
  long notesPerChannel[16] = {};
  int lowestKey = 255;  // a data byte may be any byte in a complete reading
  // Below any possible key, so it also tells afterwards whether a note was found at all.
  int highestKey = -1;
  for (int t = 0; t < file.getNumTracks(); ++t) {
    TrackSummary track;
    const TrackEvents events = eventsOf(file, t);
    track.events = events.count;
    std::int64_t endTick = 0;
    long notes = 0;
    for (_MFEvent& event : events) {
      const std::int64_t tick = event.time;
      // Taken as a maximum, so the end does not depend on the events being in order of time. It
      // comes before the size check: an event without bytes still counts towards the track's
      // length and number of events.
      endTick = std::max(endTick, tick);
      const long size = event.data.getSize();
      if (size == 0) continue;
      const unsigned char* bytes = event.data.getBase();
      const int status = bytes[0];
      if (status >= 0x80 && status < 0xF0) {
        const int channel = status & 0x0F;
        // A note on with velocity 0 is a note off by MIDI custom and is not counted. The size is
        // checked before the bytes are read, so a note cut short is left out too.
        if ((status & 0xF0) == 0x90 && size > 2 && bytes[2] > 0) {
          ++notes;
          ++notesPerChannel[channel];
          const int key = bytes[1];
          lowestKey = std::min(lowestKey, key);
          highestKey = std::max(highestKey, key);
        } else if ((status & 0xF0) == 0xC0) {
          // The channel is stored from 0, as programName expects it; the printers add 1. Every
          // program change is kept, repeats included, and one without its data byte counts as
          // program 0.
          track.programs.emplace_back(channel, size > 1 ? bytes[1] : 0);
        }
      } else if (status == 0xFF && size >= 2) {
        // A view is made for meta events only, which spares the many channel events the work of
        // finding a payload.
        addMeta(viewOf(event, tick), track, summary);
      }
    }
    track.endTick = endTick;
    track.notes = notes;
    summary.endTick = std::max(summary.endTick, endTick);
    // A map of this one track, since in format 2 the tempos of other tracks do not apply to it. In
    // other formats track.seconds is not set here, and the printers do not show it.
    if (format == 2) track.seconds = TempoMap(file, t).secondsAt(endTick);
    summary.tracks.push_back(std::move(track));
  }
  std::copy(std::begin(notesPerChannel), std::end(notesPerChannel), summary.notesPerChannel);
  // Without notes the starting values 255 and -1 are not copied; the printers take a negative key
  // as "none".
  if (highestKey >= 0) {
    summary.lowestKey = lowestKey;
    summary.highestKey = highestKey;
  }
  auto byTick = [](const Signature& a, const Signature& b) { return a.tick < b.tick; };
  // The tracks were read one after another, so their signatures have to be merged by time. The
  // stable sort keeps those at the same tick in the order of the tracks.
  std::stable_sort(summary.timeSignatures.begin(), summary.timeSignatures.end(), byTick);
  std::stable_sort(summary.keySignatures.begin(), summary.keySignatures.end(), byTick);
  return summary;
}

std::string infoText(const std::string& name, const FileSummary& s, const TempoMap& map) {
  std::string out;
  out += "file: " + safeText(name) + "\n";
  out += "format: " + std::to_string(s.format) +
         (s.format == 2 ? " (each track a sequence of its own, with its own tempo)" : "") + "\n";
  out += "division: " + std::to_string(s.division) + " ticks per quarter note\n";
  if (s.format == 2) {
    // Compared in seconds, not ticks: a track with fewer ticks can last longer at a slower tempo.
    double longest = 0;
    for (const TrackSummary& track : s.tracks) longest = std::max(longest, track.seconds);
    out += "duration: " + fixed(longest, 3) + " s (the longest track)\n";
  } else {
    out += "duration: " + fixed(map.secondsAt(s.endTick), 3) + " s (" + std::to_string(s.endTick) +
           " ticks)\n";
  }
  out += "tracks: " + std::to_string(s.tracks.size()) + "\n";
  for (std::size_t t = 0; t < s.tracks.size(); ++t) {
    const TrackSummary& track = s.tracks[t];
    out += "  track " + std::to_string(t) + ": ";
    // Names come from the file, so they pass through safeText before they reach the terminal.
    out += track.name.empty() ? "(no name)" : "\"" + safeText(track.name) + "\"";
    out +=
        ", " + std::to_string(track.events) + " events, " + std::to_string(track.notes) + " notes";
    if (s.format == 2) {
      out += ", " + fixed(track.seconds, 3) + " s (" + std::to_string(track.endTick) + " ticks)";
    }
    out += "\n";
    for (const std::string& instrument : track.instrumentNames) {
      out += "    instrument name: \"" + safeText(instrument) + "\"\n";
    }
    for (const auto& program : track.programs) {
      out += "    program " + std::to_string(program.second) + " on channel " +
             std::to_string(program.first + 1) + ": " + programName(program.first, program.second) +
             "\n";
    }
  }
  for (int i = 0; i < map.getChangeCount(); ++i) {
    // The change's tick goes back through the same map, so the seconds shown take in all earlier
    // tempo changes.
    out += "tempo: " + fixed(map.getChangeTempo(i), 2) + " quarter notes a minute from tick " +
           std::to_string(map.getChangeTick(i)) + " (" +
           fixed(map.secondsAt(map.getChangeTick(i)), 3) + " s)\n";
  }
  for (const Signature& sig : s.timeSignatures) {
    out += "time signature: " + std::to_string(sig.first) + "/" + std::to_string(sig.second) +
           " from tick " + std::to_string(sig.tick) + " (" + fixed(map.secondsAt(sig.tick), 3) +
           " s)\n";
  }
  for (const Signature& sig : s.keySignatures) {
    out += "key signature: " + keySignatureName(sig.first, sig.second != 0) + " from tick " +
           std::to_string(sig.tick) + " (" + fixed(map.secondsAt(sig.tick), 3) + " s)\n";
  }
  for (int channel = 0; channel < 16; ++channel) {
    // Silent channels are left out, so a file with notes on channels 1 and 10 gets two lines.
    if (s.notesPerChannel[channel] == 0) continue;
    out += "notes on channel " + std::to_string(channel + 1) + ": " +
           std::to_string(s.notesPerChannel[channel]) + "\n";
  }
  if (s.lowestKey >= 0) {
    out += "keys: " + std::to_string(s.lowestKey) + " to " + std::to_string(s.highestKey) + "\n";
  }
  return out;
}

std::string infoJson(const std::string& name, const FileSummary& s, const TempoMap& map) {
  std::string out = "{\"file\":" + jsonString(name) + ",\"format\":" + std::to_string(s.format) +
                    ",\"division\":" + std::to_string(s.division) + ",\"duration\":{";
  if (s.format == 2) {
    // The longest track, in its own time.
    const TrackSummary* longest = nullptr;
    for (const TrackSummary& track : s.tracks) {
      if (longest == nullptr || track.seconds > longest->seconds) longest = &track;
    }
    out += "\"tick\":" + std::to_string(longest ? longest->endTick : 0) +
           ",\"seconds\":" + seconds(longest ? longest->seconds : 0);
  } else {
    out += timeJson(map, s.endTick);
  }
  out += "},\"tracks\":[";
  for (std::size_t t = 0; t < s.tracks.size(); ++t) {
    const TrackSummary& track = s.tracks[t];
    if (t) out += ",";
    out += "{\"number\":" + std::to_string(t) + ",\"name\":" + jsonString(track.name) +
           ",\"events\":" + std::to_string(track.events) +
           ",\"notes\":" + std::to_string(track.notes) +
           (s.format == 2 ? ",\"length\":{\"tick\":" + std::to_string(track.endTick) +
                                ",\"seconds\":" + seconds(track.seconds) + "}"
                          : std::string()) +
           ",\"instrumentNames\":[";
    for (std::size_t i = 0; i < track.instrumentNames.size(); ++i) {
      out += (i ? "," : "") + jsonString(track.instrumentNames[i]);
    }
    out += "],\"programs\":[";
    for (std::size_t i = 0; i < track.programs.size(); ++i) {
      // Made a std::string first, since two plain character arrays cannot be joined with +.
      out += std::string(i ? "," : "") +
             "{\"channelFrom1\":" + std::to_string(track.programs[i].first + 1) +
             ",\"program\":" + std::to_string(track.programs[i].second) + ",\"name\":" +
             jsonString(programName(track.programs[i].first, track.programs[i].second)) + "}";
    }
    out += "]}";
  }
  out += "],\"tempos\":[";
  for (int i = 0; i < map.getChangeCount(); ++i) {
    // The tempo is given both as whole microseconds, the form the file uses, and as quarter notes
    // a minute to six places, so a reader need not convert.
    out += std::string(i ? "," : "") + "{" + timeJson(map, map.getChangeTick(i)) +
           ",\"microsecondsPerQuarterNote\":" + std::to_string(map.getChangeMicroseconds(i)) +
           ",\"bpm\":" + fixed(map.getChangeTempo(i), 6) + "}";
  }
  out += "],\"timeSignatures\":[";
  for (std::size_t i = 0; i < s.timeSignatures.size(); ++i) {
    const Signature& sig = s.timeSignatures[i];
    out += std::string(i ? "," : "") + "{" + timeJson(map, sig.tick) +
           ",\"numerator\":" + std::to_string(sig.first) +
           ",\"denominator\":" + std::to_string(sig.second) + "}";
  }
  out += "],\"keySignatures\":[";
  for (std::size_t i = 0; i < s.keySignatures.size(); ++i) {
    const Signature& sig = s.keySignatures[i];
    out += std::string(i ? "," : "") + "{" + timeJson(map, sig.tick) +
           ",\"sharps\":" + std::to_string(sig.first) +
           ",\"minor\":" + (sig.second ? "true" : "false") +
           ",\"name\":" + jsonString(keySignatureName(sig.first, sig.second != 0)) + "}";
  }
  out += "],\"notesPerChannelFrom1\":{";
  // A flag and not the channel number decides the comma, because channels without notes are
  // skipped: with 12 notes on channel 2 and 30 on channel 10 the result is {"2":12,"10":30}.
  bool firstQ = true;
  for (int channel = 0; channel < 16; ++channel) {
    if (s.notesPerChannel[channel] == 0) continue;
    out += std::string(firstQ ? "" : ",") + "\"" + std::to_string(channel + 1) +
           "\":" + std::to_string(s.notesPerChannel[channel]);
    firstQ = false;
  }
  // null and not -1, so that a reader cannot take the mark for "no notes" as a key. Both members
  // are present either way.
  out += "},\"lowestKey\":" + (s.lowestKey < 0 ? std::string("null") : std::to_string(s.lowestKey));
  out +=
      ",\"highestKey\":" + (s.highestKey < 0 ? std::string("null") : std::to_string(s.highestKey)) +
      "}\n";
  return out;
}

}  // namespace tamblo::programs

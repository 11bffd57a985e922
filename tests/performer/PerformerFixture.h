// The performer's fixture: real files played through the virtual sequencer
// while its clocks run on a counter the tests set, so that every position
// and tempo is reached without waiting for it.
#ifndef TAMBLO_TEST_PERFORMER_FIXTURE_H
#define TAMBLO_TEST_PERFORMER_FIXTURE_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CapturedOut.h"
#include "ManualClock.h"
#include "MidiFileTesting.h"
#include "MidiPerform.h"
#include "PerformTesting.h"
#include "SequencerFixture.h"
#include "SigTimer.h"
#include "TempDir.h"

namespace tamblo::test {

using Messages = std::vector<Bytes>;

// A position written by a beat may read one millisecond short of the exact
// beat: the timers truncate a fraction of a period to whole counter cycles,
// and the whole milliseconds read from them then lose the last one.
inline constexpr double kOneMs = 1.5 / 500;  // in beats at tempo 120

inline double oneMsAt(double tempo) { return 1.5 * tempo / 60000; }

// Far beyond every test's end, so that no test but those about the end of a
// performance finishes its file.
inline const Track kLateTrack = {{96 * 10000, {0xFE}}};

// Notes a quarter of a beat apart at 96 ticks per beat: note n, at tick
// 24 * n, has key 40 + n (keys below 12 would be read as markers).
inline Track quarterBeatNotes(int beats) {
  Track track;
  for (int n = 0; n < beats * 4; ++n) track.push_back({24 * n, {0x90, 40 + n, 100}});
  return track;
}

inline Messages keysOn(std::initializer_list<int> keys) {
  Messages out;
  for (int key : keys) out.push_back({0x90, static_cast<unsigned char>(key), 100});
  return out;
}

// The note-ons of quarterBeatNotes with the given numbers.
inline Messages notes(int first, int last) {
  Messages out;
  for (int n = first; n <= last; ++n)
    out.push_back({0x90, static_cast<unsigned char>(40 + n), 100});
  return out;
}

// The numbers of the tempo line that every beat writes.
struct TempoLine {
  double tempo = 0;
  double beat = 0;
};

class PerformerTest : public SequencerFixture {
 protected:
  void SetUp() override {
    SequencerFixture::SetUp();
    clock = std::make_unique<ManualClock>(SigTimer::clockCycles());
  }

  void TearDown() override {
    clock.reset();
    SequencerFixture::TearDown();
  }

 public:
  void advance(double ms) { clock->advance(ms); }

 protected:
  std::string fileWith(int division, const std::vector<Track>& tracks) {
    const std::string path = dir.file("piece" + std::to_string(++files) + ".mid");
    writeFile(path, midiFileOf(division, tracks));
    return path;
  }

  // Reads quietly and opens the port.
  void load(MidiPerform& perform, int division, const std::vector<Track>& tracks) {
    const std::string path = fileWith(division, tracks);
    CapturedOut quiet;
    perform.read(path.c_str());
    perform.open();
  }

  Messages sent() {
    auto packets = seq->packets();
    seq->clearPackets();
    return messagesTo(*seq, packets, 0);
  }

  // One beat; the line its method writes, if any, goes to methodLine and
  // the numbers of the tempo line are returned.
  TempoLine beat(MidiPerform& perform, std::string* methodLine = nullptr) {
    CapturedOut out;
    perform.beat();
    std::istringstream lines(out.text());
    std::vector<std::string> written;
    for (std::string text; std::getline(lines, text);) written.push_back(text);
    EXPECT_TRUE(written.size() == 1 || written.size() == 2) << out.text();
    if (written.empty()) return {};
    if (methodLine) *methodLine = written.size() == 2 ? written.front() : "";
    const std::string& line = written.back();
    TempoLine parsed;
    const std::string tempoText = " Current Tempo: ";
    const std::string beatText = "\t\t Current Beat: ";
    const auto tempoAt = line.find(tempoText);
    const auto beatAt = line.find(beatText);
    EXPECT_EQ(tempoAt, 0u) << line;
    EXPECT_NE(beatAt, std::string::npos) << line;
    if (tempoAt == 0 && beatAt != std::string::npos) {
      parsed.tempo = std::stod(line.substr(tempoText.size(), beatAt - tempoText.size()));
      parsed.beat = std::stod(line.substr(beatAt + beatText.size()));
    }
    return parsed;
  }

  TempDir dir;
  int files = 0;
  std::unique_ptr<ManualClock> clock;
};

}  // namespace tamblo::test

#endif

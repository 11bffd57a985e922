// tamblo-smf --svg on pieces of any length: the picture fits what
// rsvg-convert renders, a range and a width can be asked for, a hostile file
// gives a small picture at once, identical tracks both show, and many notes
// stay a few bytes each.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ProgramRunner.h"
#include "TempDir.h"

using namespace tamblo::test;

namespace {

// A MIDI variable-length number: seven bits a byte, high group first, the top bit set on each byte
// but the last, so 200 gives 81 48. The last byte is made before the loop, so 0 still yields one
// byte.
std::string vlq(unsigned long value) {
  std::string bytes(1, static_cast<char>(value & 0x7F));
  while (value >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
  return bytes;
}

// Most significant byte first, as chunk lengths are stored: 6 gives 00 00 00 06. The braces build
// the string from a list of chars, so zero bytes are kept.
std::string big32(unsigned long value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A file of the tracks' event bytes (deltas included), 96 ticks a quarter.
std::string midiFile(const std::vector<std::string>& tracks, int division = 96) {
  // Literals holding zero bytes are given their length, since they would otherwise end at the
  // first zero. The header says format 1, and only the low byte of the track count is filled in,
  // so at most 255 tracks fit.
  std::string file = std::string("MThd") + big32(6) + std::string("\0\1", 2) +
                     std::string(1, '\0') + std::string(1, static_cast<char>(tracks.size())) +
                     std::string(1, static_cast<char>(division >> 8)) +
                     std::string(1, static_cast<char>(division & 0xFF));
  for (const std::string& events : tracks) {
    // The end-of-track event is added here with a delta of 0, so callers pass only their own
    // events, and the chunk length counts these four bytes too.
    const std::string body = events + std::string("\0\xff\x2f\0", 4);
    file += "MTrk" + big32(body.size()) + body;
  }
  return file;
}

// count notes of key 60 + i % 12, a quarter note each, one after another.
std::string notes(long count, int channel = 0) {
  // A note takes eight bytes; the first is 00 90 3C 64, then 60 80 3C 00. The next starts at a
  // delta of 0, on the tick where the last one ended. With 96 ticks a quarter and no tempo event,
  // the MIDI default of 120 a minute makes each 0.5 s long.
  std::string events;
  for (long i = 0; i < count; ++i) {
    const char key = static_cast<char>(60 + i % 12);
    events += std::string("\0", 1) + static_cast<char>(0x90 | channel) + key + '\x64';
    events += vlq(96) + static_cast<char>(0x80 | channel) + key + std::string("\0", 1);
  }
  return events;
}

// The blank before the name keeps x from matching the end of a longer attribute name; the 3 skips
// that blank, the equals sign and the quote. atof stops at the closing quote, and -1 means the
// attribute is absent.
double attribute(const std::string& element, const std::string& name) {
  const std::size_t at = element.find(" " + name + "=\"");
  if (at == std::string::npos) return -1;
  return std::atof(element.c_str() + at + name.size() + 3);
}

std::string root(const std::string& svg) {
  const std::size_t at = svg.find("<svg");
  return svg.substr(at, svg.find('>', at) - at);
}

long count(const std::string& text, const std::string& part) {
  long n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

ChildResult render(const std::string& svg, const std::string& png) {
  return runInChild([&] {
    execlp("rsvg-convert", "rsvg-convert", svg.c_str(), "-o", png.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  });
}

}  // namespace

TEST(TambloSmfPianoRoll, AFiftyEightMinutePieceFitsWhatRsvgConvertRenders) {
  TempDir dir;
  const std::string mid = dir.file("long.mid"), svg = dir.file("long.svg");
  // 6,960 quarter notes at 120 a minute: 58 minutes.
  writeFile(mid, midiFile({notes(6960)}));
  ChildResult r = runProgram("tamblo-smf", {"--svg", svg, mid});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.err, "");
  const std::string text = readFile(svg);
  EXPECT_LE(attribute(root(text), "width"), 32767);
  EXPECT_GT(attribute(root(text), "width"), 30000) << "the piece fills the widest picture";
  EXPECT_EQ(count(text, "class=\"note\""), 6960);
  EXPECT_NE(text.find(">3480 s<"), std::string::npos) << "the last mark is at the end";
  EXPECT_NE(text.find(">0 s<"), std::string::npos) << "the first mark is at 0, unsigned";
  const ChildResult drawn = render(svg, dir.file("long.png"));
  EXPECT_TRUE(drawn.exitedWith(0)) << drawn;
  EXPECT_EQ(readFile(dir.file("long.png")).substr(1, 3), "PNG");
}

// Note i sounds from i/2 to (i+1)/2 seconds, so the range takes in note 19, which ends at 10 s, up
// to note 41, which starts at 20.5 s: 41 - 19 + 1 = 23.
TEST(TambloSmfPianoRoll, ARangeAndAWidthCanBeAsked) {
  TempDir dir;
  const std::string mid = dir.file("long.mid");
  writeFile(mid, midiFile({notes(600)}));  // 300 s
  const ChildResult r = runProgram(
      "tamblo-smf", {"--svg", "-", "--width", "2000", "--from", "10", "--to", "20.5", mid});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  const std::string head = root(r.out);
  EXPECT_NEAR(attribute(head, "width"), 2000, 0.01);
  EXPECT_NEAR(attribute(head, "data-from"), 10, 1e-9);
  const double pps = attribute(head, "data-pixels-per-second");
  // Of the 2000 pixels 70 are margin, 50 of them at the left as the x checks below show; the other
  // 1930 over 10.5 s give about 183.8 a second.
  EXPECT_NEAR(pps, (2000 - 70) / 10.5, 0.001);
  // The notes that sound between 10 s and 20.5 s: from the one at 10 s (the
  // one ending there touches it) to the one starting at 20.5 s.
  EXPECT_EQ(count(r.out, "class=\"note\""), 23);
  for (std::size_t at = r.out.find("class=\"note\""); at != std::string::npos;
       at = r.out.find("class=\"note\"", at + 1)) {
    const std::string note = r.out.substr(at, r.out.find("/>", at) - at);
    EXPECT_GE(attribute(note, "x"), 50 - 1e-9) << note;
    // The note starting at 20.5 s lies on the right edge itself, so about one pixel beyond that
    // edge is allowed.
    EXPECT_LE(attribute(note, "x") + attribute(note, "width"), 50 + 10.5 * pps + 1.01) << note;
  }
  // Refused as bad calls: a width above 32767, a number not in plain digits, a negative start and
  // an empty range.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"--width", "40000"},
                                             {"--width", "1e3"},
                                             {"--from", "-1"},
                                             {"--from", "5", "--to", "5"}}) {
    std::vector<std::string> args = {"--svg", "-"};
    args.insert(args.end(), bad.begin(), bad.end());
    args.push_back(mid);
    const ChildResult refused = runProgram("tamblo-smf", args);
    EXPECT_TRUE(refused.exitedWith(2)) << bad[0] << "\n" << refused;
    EXPECT_EQ(refused.out, "");
  }
  EXPECT_TRUE(runProgram("tamblo-smf", {"--width", "800", mid}).exitedWith(2));
}

// The note lasts one tick, 16.7 s, on a timeline of about 4.5 billion seconds. That is far less
// than a pixel, yet it has to be drawn. Marks or work for each second would break the size and
// time limits.
TEST(TambloSmfPianoRoll, AHostileTimelineGivesASmallPictureAtOnce) {
  TempDir dir;
  const std::string mid = dir.file("hostile.mid"), svg = dir.file("hostile.svg");
  // Under 48 bytes: a tempo of 16.7 s a quarter, a division of 1 and a note
  // at tick 2^28, some 142 years in.
  const std::string events = std::string("\0\xff\x51\x03\xfe\xd5\x40", 7) + vlq((1ul << 28) - 1) +
                             "\x90\x3c\x40" + vlq(1) + std::string("\x80\x3c\0", 3);
  const std::string file = midiFile({events}, 1);
  ASSERT_LT(file.size(), 48u);
  writeFile(mid, file);
  ChildOptions options;
  options.timeoutSeconds = 20;  // far beyond the moment it takes
  const ChildResult r = runProgram("tamblo-smf", {"--svg", svg, mid}, {}, options);
  ASSERT_TRUE(r.exitedWith(0)) << r;
  const std::string text = readFile(svg);
  EXPECT_LT(text.size(), 2u << 20);
  EXPECT_LE(attribute(root(text), "width"), 32767);
  EXPECT_EQ(count(text, "class=\"note\""), 1);
  EXPECT_TRUE(render(svg, dir.file("hostile.png")).exitedWith(0));
}

TEST(TambloSmfPianoRoll, IdenticalTracksBothShow) {
  TempDir dir;
  const std::string mid = dir.file("twice.mid");
  writeFile(mid, midiFile({notes(4), notes(4)}));
  const ChildResult r = runProgram("tamblo-smf", {"--svg", "-", mid});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  std::vector<std::string> first, second;
  for (std::size_t at = r.out.find("class=\"note\""); at != std::string::npos;
       at = r.out.find("class=\"note\"", at + 1)) {
    // The slice starts at class, so the attributes read from it have to follow class in the
    // element.
    const std::string note = r.out.substr(at, r.out.find("/>", at) - at);
    (attribute(note, "data-track") == 0 ? first : second).push_back(note);
  }
  ASSERT_EQ(first.size(), 4u);
  ASSERT_EQ(second.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // The second lies inside the first, with a border of the first around it.
    EXPECT_GT(attribute(second[i], "y"), attribute(first[i], "y"));
    EXPECT_LT(attribute(second[i], "y") + attribute(second[i], "height"),
              attribute(first[i], "y") + attribute(first[i], "height"));
    EXPECT_GT(attribute(second[i], "height"), 0);
  }
}

TEST(TambloSmfPianoRoll, ManyNotesStayAFewBytesEach) {
  TempDir dir;
  const std::string mid = dir.file("many.mid"), svg = dir.file("many.svg");
  const long many = 100000;
  writeFile(mid, midiFile({notes(many, 0), notes(many, 1)}));
  const ChildResult r = runProgram("tamblo-smf", {"--svg", svg, mid});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  const std::string text = readFile(svg);
  EXPECT_EQ(count(text, "class=\"note\""), 0) << "merged into paths";
  // A path's first subpath opens with d="M and each later one follows the z that closes the one
  // before, so the two counts add up to the subpaths: a path of two notes gives 1 + 1.
  EXPECT_EQ(count(text, "d=\"M") + count(text, "zM"), 2 * many) << "one subpath a note";
  // 40 bytes for each of the 200,000 notes and 2,000,000 for the rest make 10,000,000.
  EXPECT_LT(text.size(), static_cast<std::size_t>(2 * many * 40 + 2000000));
  EXPECT_TRUE(render(svg, dir.file("many.png")).exitedWith(0));
}

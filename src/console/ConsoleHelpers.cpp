/*
 * Gives console programs names for MIDI program numbers, value scaling and a text box drawn line
 * by line. A box is made by calling a frame line, any number of text lines and a closing frame; no
 * state links the calls, so their order is up to the caller. The frame and text functions all end
 * in printLine and share one inside width, which lines up the borders.
 */
#include "ConsoleHelpers.h"

#include <array>
#include <cstring>
#include <string>

#include "console/OwnedText.h"
#include "foundation/MidiScale.h"
#include "foundation/StandardStreams.h"

using tamblo::detail::orEmpty;

namespace {

// Spelled as programs have always shown them, slips included.
constexpr std::array<const char*, 128> kGeneralMidiNames = {
    "Acoustic Grand Piano",
    "Bright Acoustic Piano",
    "Electric grand Piano",
    "Honky Tonk Piano",
    "Electric Piano 1",
    "Electric Piano 2",
    "Harpsichord",
    "Clavinet",
    "Celesta",
    "Glockenspiel",
    "Music Box",
    "Vibraphone",
    "Marimba",
    "Xylophone",
    "Tubular bells",
    "Dulcimer",
    "Drawbar Organ",
    "Percussive Organ",
    "Rock Organ",
    "Church Organ",
    "Reed Organ",
    "Accordion",
    "Harmonica",
    "Tango Accordion",
    "Nylo n Accustic Guitar",  // as applications match it; do not correct
    "Steel Acoustic Guitar",
    "Jazz Electric Guitar",
    "Clean Electric Guitar",
    "Muted Electric Guitar",
    "Overdrive Guitar",
    "Distorted Guitar",
    "Guitar Harmonics",
    "Acoustic Bass",
    "Electric Fingered Bass",
    "Electric Picked Bass",
    "Fretless Bass",
    "Slap Bass 1",
    "Slap Bass 2",
    "Syn Bass 1",
    "Syn Bass 2",
    "Violin",
    "Viola",
    "Cello",
    "Contrabass",
    "Tremolo Strings",
    "Pizzicato Strings",
    "Orchestral Harp",
    "Timpani",
    "String Ensemble 1",
    "String Ensemble 2 (Slow)",
    "Syn Strings 1",
    "Syn Strings 2",
    "Choir Aahs",
    "Voice Oohs",
    "Syn Choir",
    "Orchestral Hit",
    "Trumpet",
    "Trombone",
    "Tuba",
    "Muted Trumpet",
    "French Horn",
    "Brass Section",
    "Syn Brass 1",
    "Syn Brass 2",
    "Soprano Sax",
    "Alto Sax",
    "Tenor Sax",
    "Baritone Sax",
    "Oboe",
    "English Horn",
    "Bassoon",
    "Clarinet",
    "Piccolo",
    "Flute",
    "Recorder",
    "Pan Flute",
    "Bottle Blow",
    "Shakuhachi",
    "Whistle",
    "Ocarina",
    "Syn Square Wave",
    "Syn Sawtooth Wave",
    "Syn Calliope",
    "Syn Chiff",
    "Syn Charang",
    "Syn Voice",
    "Syn Fifths Sawtooth Wave",
    "Syn Brass & Lead",
    "New Age Syn Pad",
    "Warm Syn Pad",
    "Polysynth Syn Pad",
    "Choir Syn Pad",
    "Bowed Syn Pad",
    "Metal Syn Pad",
    "Halo Syn Pad",
    "Sweep Syn Pad",
    "SFX Rain",
    "SFX Soundtrack",
    "SFX Crystal",
    "SFX Atmosphere",
    "SFX Brightness",
    "SFX Goblins",
    "SFX Echoes",
    "SFX Sci-fi",
    "Sitar",
    "Banjo",
    "Shamisen",
    "Koto",
    "Kalimba",
    "Bag Pipe",
    "Fiddle",
    "Shanai",
    "Tinkle Bell",
    "Agogo",
    "Steel Drums",
    "Woodblock",
    "Taiko Drum",
    "Melodic Tom",
    "Syn Drum",
    "Reverse Cymbal",
    "Guitar Fret Noise",
    "Breath Noise",
    "Seashore",
    "Bird Tweet",
    "Telephone Ring",
    "Helicopter",
    "Applause",
    "Gun Shot",
};

// With the two border characters a line takes 79 columns.
constexpr int kBoxInside = 77;

void printLine(const std::string& line) {
  std::ostream& out = tamblo::detail::standardOutput();
  out << line << '\n';
  // Flushed line by line, so that output does not wait in the stream's buffer.
  out.flush();
}

void printFrame(char fill) { printLine('+' + std::string(kBoxInside, fill) + '+'); }

// Blanks around a text inside the box; a text too long for it gets none.
std::string blanks(long long count) {
  // A negative count must become 0 before the cast, which would turn it into a huge size.
  return std::string(count > 0 ? static_cast<std::size_t>(count) : 0, ' ');
}

// Signed, so that a text of 80 bytes gives -3 instead of wrapping around. strlen counts bytes, so
// a two-byte UTF-8 letter uses two places.
long long spaceLeftBy(const char* text) {
  return kBoxInside - static_cast<long long>(std::strlen(text));
}

}  // namespace

const char* GeneralMidiName(int program) {
  // Any int maps into the table: 128 gives 0, and -1, whose remainder in C++ is -1, gives 127. The
  // result points to a constant string that the caller must not free.
  int index = program % 128;
  if (index < 0) {
    index += 128;
  }
  return kGeneralMidiNames[static_cast<std::size_t>(index)];
}

int midiscale(int value, int min, int max) {
  return tamblo::detail::scaleMidiValue(value, min, max);
}

void printboxtop() { printFrame('='); }
void printtopline() { printFrame('='); }
void printboxbottom() { printFrame('='); }
void printbottomline() { printFrame('='); }
void printintermediateline() { printFrame('-'); }

void printstringline(const char* text) {
  // strlen and std::string both need a non-null pointer, hence orEmpty before either.
  text = orEmpty(text);
  printLine('|' + std::string(text) + blanks(spaceLeftBy(text)) + '|');
}

void psl(const char* text) { printstringline(text); }

void printcenterline(const char* text) {
  text = orEmpty(text);
  long long space = spaceLeftBy(text);
  // An odd space leaves the extra blank on the right: 10 characters leave 67, split 33 and 34. A
  // text of 80 gives -1 and -2, so no blanks, and is printed whole, pushing the border out.
  long long left = space / 2;
  printLine('|' + blanks(left) + text + blanks(space - left) + '|');
}

void pcl(const char* text) { printcenterline(text); }

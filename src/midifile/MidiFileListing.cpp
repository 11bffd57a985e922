// The text listing of the model: its header values, then each track's events
// with their times and bytes.
#include <cstdio>
#include <ostream>
#include <string>

#include "MidiFile.h"

// Times are printed as stored, so the time state shown in the heading tells whether they are
// deltas or absolute.
std::ostream& operator<<(std::ostream& out, MidiFile& file) {
  // The caller may have left the stream in hexadecimal, which would change every number below; it
  // is left decimal on return.
  out << std::dec;
  out << std::string(64, '+') << '\n';
  out << "Number of Tracks: " << file.getNumTracks() << '\n';
  out << "Time method: " << file.getTimeState();
  switch (file.getTimeState()) {
    case 0:
      out << " (Delta timing)";
      break;
    case 1:
      out << " (Absolute timing)";
      break;
    default:
      out << " (unknown method)";
  }
  out << '\n';
  out << "Divisions per Quarter Note: " << file.getTicksPerQuarterNote() << '\n';
  for (int t = 0; t < file.getNumTracks(); ++t) {
    out << "Track " << t << "   " << std::string(51, '+') << "\n\n";
    for (int i = 0; i < file.getNumEvents(t); ++i) {
      _MFEvent& event = file.getEvent(t, i);
      out << event.time << '\t';
      const unsigned char* bytes = event.data.getBase();
      for (long j = 0; j < event.data.getSize(); ++j) {
        // The first byte goes out in hexadecimal, the rest in decimal: 90 3C 40 gives "0x90 60 64
        // ". An event without bytes shows only its time.
        if (j == 0) {
          char status[8];
          // At most "0xff " and the terminator, six of the eight characters; the stream's base
          // stays decimal.
          std::snprintf(status, sizeof status, "0x%x ", bytes[0]);
          out << status;
        } else {
          // Without the cast the byte would be written as a character.
          out << int(bytes[j]) << ' ';
        }
      }
      out << '\n';
    }
  }
  out << std::string(63, '+') << "\n\n";
  return out << std::dec;
}

// The ALSA sequencer as the library's sequencer device, for stock Linux
// kernels, which have no OSS sequencer ("/dev/sequencer"). The library sees
// what the kernel's OSS emulation would show: every generic MIDI port of the
// ALSA sequencer (hardware, virtual MIDI ports, other programs' ports) as a
// MIDI device under its ALSA name, no synthesizers, the same packets in both
// directions. The program appears as the ALSA client "tamblo" with one port
// that others may connect to.
//
// libasound is loaded when the device is first opened; a machine without it
// runs the library as before, and opening this device fails with the reason.
//
// A program selects it with install(), or without code changes with the
// environment variable TAMBLO_SEQUENCER=alsa. An installed VirtualSequencer
// comes first.
#ifndef TAMBLO_ALSA_SEQUENCER_H
#define TAMBLO_ALSA_SEQUENCER_H

#include <string>

#include "tamblo_export.h"

class TAMBLO_API AlsaSequencer {
 public:
  // Makes the ALSA sequencer the device the library opens from now on (the
  // descriptor the library holds already is kept until it is closed), or no
  // longer, falling back to TAMBLO_SEQUENCER or the kernel's device.
  static void install();
  static void uninstall();
  static bool isInstalled();
  // Whether the library's next open goes to the ALSA sequencer: installed,
  // or named by TAMBLO_SEQUENCER.
  static bool active();

  // Why the last open of the ALSA sequencer failed (no libasound, no
  // /dev/snd/seq, ...); empty when it succeeded. The failure is also written
  // on standard error as a warning when it happens.
  static std::string openFailure();

  // Where a port of the library's database is on the ALSA sequencer: its
  // client and port numbers and the client's name, as ALSA's own tools
  // (aconnect -l) show them. port is the library's input port number
  // (inputQ) or output port number; on this device both name the same MIDI
  // device. True with found filled in; false, found untouched, when the ALSA
  // sequencer's database holds no such port (it was never built, or the
  // number is beyond its list). The numbers are those of the database the
  // library built last.
  struct Address {
    int client = -1;
    int port = -1;
    std::string clientName;
  };
  static bool address(int port, bool inputQ, Address& found);

  // Events lost since the process started, each loss also reported once as
  // a warning on standard error: input the library did not read in time or
  // that overflowed the kernel's queue, and output a receiver refused.
  static long lostInputEvents();
  static long lostOutputEvents();

  AlsaSequencer() = delete;
};

#endif

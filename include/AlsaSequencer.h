// The ALSA sequencer as the library's sequencer device, for stock Linux
// kernels, which have no OSS sequencer ("/dev/sequencer"). The library sees
// what the kernel's OSS emulation would show: every generic MIDI port of the
// ALSA sequencer (hardware, virtual MIDI ports, other programs' ports) as a
// MIDI device under its ALSA name, no synthesizers, the same packets in both
// directions. The program is an ALSA client in its own name (the process's
// name, or setClientName's): port 0, "NAME in", takes what others send or
// connect to it, which the library lists as the input of one more MIDI
// device named NAME; port 1, "NAME out", is what others connect from, and
// what the library sends to that device goes to them. The client connects
// only to the ports that port objects are set to, and lets go of them when
// no object uses them any more.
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

  // The ALSA client's name from the next open of the device on: empty (the
  // default) is the process's name ("tamblo-play"). The open device keeps
  // the name it has.
  static void setClientName(const std::string& name);
  static std::string clientName();

  // Why ALSA refused the last connection the library tried for a port a
  // port object was set to (in the form "cannot connect from port 130:0
  // (aseqdump): Operation not permitted"), or empty when that connection
  // succeeded. Such a port stays set, but nothing comes from it or goes to
  // it; a program that must not go on without it checks this after
  // setPort.
  static std::string connectionFailure();

  // How many ports ALSA announced as started, ended or changed since the
  // process started. When it differs from the last look,
  // Sequencer_linux::rebuildInfoDatabase() lists the ports as they are
  // now: every port listed before keeps its number (one that has gone
  // stays listed, and takes its number again when a port of the same
  // client and port name comes back), new ports come after them.
  static long portChanges();
  // Whether port (an input or output port number: both name the same MIDI
  // device) had gone at the last build of the database: it stays listed,
  // and nothing comes from it or goes to it until a port of the same client
  // and port name comes back and a build finds it. False for a port that
  // was there, and for a number the database does not hold.
  static bool portGone(int port);

  // Events lost since the process started, each loss also reported once as
  // a warning on standard error: input the library did not read in time or
  // that overflowed the kernel's queue (each overflow ALSA reports counts
  // one: ALSA does not say how many events it dropped), and output a
  // receiver refused or sent to a port that has gone.
  static long lostInputEvents();
  static long lostOutputEvents();

  // For the next `milliseconds`, output to a port whose receiving program's
  // input queue is full waits for room, a millisecond at a time, instead of
  // overflowing it: ALSA refuses the event then (counted above) and empties
  // the receiver's whole queue at its next read, telling only the receiver.
  // For a burst that must arrive whole, such as the note-offs and
  // controllers a program sends as it stops; the time is for the whole
  // burst, so a receiver that has stopped reading holds the sender up no
  // longer than that. 0 ends the wait at once; without a call, output never
  // waits and never asks the kernel more than the send itself. On another
  // device it does nothing.
  static void waitForReceivers(int milliseconds);

  AlsaSequencer() = delete;
};

#endif

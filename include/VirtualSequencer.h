// A sequencer device without hardware. It answers the library's opens and
// device requests like the kernel's OSS sequencer, for a configured set of
// external MIDI ports and internal synthesizers, and hands the library a real
// descriptor (one end of a socket pair) that moves whole 4-byte packets,
// never blocks on an empty read (EAGAIN) and signals input through poll.
//
// Everything the library writes is recorded with its arrival time and can be
// decoded into the device it names and its MIDI bytes; input for any device can be injected, as
// the kernel would deliver it; the output of external port i can be looped
// back to input port i.
//
// A program selects one with install(), or without code changes through the
// environment variable TAMBLO_SEQUENCER (see README.md). Recording,
// injection and inspection may be used from any thread.
#ifndef TAMBLO_VIRTUAL_SEQUENCER_H
#define TAMBLO_VIRTUAL_SEQUENCER_H

#include <memory>
#include <string>
#include <vector>

#include "tamblo_export.h"

namespace tamblo::detail {
struct VirtualSequencerImpl;
}

class TAMBLO_API VirtualSequencer {
 public:
  // An internal synthesizer: name, OSS synthesizer type and subtype
  // (type 0 = FM with subtype 0 Adlib or 1 OPL3, 1 = wavetable,
  // 2 = MIDI interface with subtype 0x401 MPU-401).
  struct SynthInfo {
    std::string name;
    int type = 0;
    int subtype = 0;
  };

  struct Config {
    std::vector<std::string> midiPorts;
    std::vector<SynthInfo> synths;
    bool loopback = false;
  };

  // One packet as the library wrote it: 4 bytes, or 8 for the synthesizer
  // events (first byte 0x80 or above).
  struct Packet {
    double time = 0;  // milliseconds since this virtual sequencer was made
    int size = 0;
    unsigned char bytes[8] = {};
  };

  // The MIDI content of a packet and the device it went to: external MIDI
  // port `device` (its place in config().midiPorts) or synthesizer `device`
  // (its place in config().synths). Target None when the packet carries no
  // MIDI bytes or names no device here (the kernel drops those silently).
  struct Decoded {
    enum Target { None, MidiPort, Synth };
    Target target = None;
    int device = -1;
    int count = 0;
    unsigned char bytes[3] = {};
  };

  // Two external MIDI ports and one FM synthesizer; see defaultConfig().
  VirtualSequencer();
  explicit VirtualSequencer(const Config& config);
  // The TAMBLO_SEQUENCER syntax; an invalid text ends the process with
  // "Error: TAMBLO_SEQUENCER: " and the reason on standard error.
  explicit VirtualSequencer(const std::string& description);
  ~VirtualSequencer();
  VirtualSequencer(const VirtualSequencer&) = delete;
  VirtualSequencer& operator=(const VirtualSequencer&) = delete;

  static Config defaultConfig();
  // Parses "virtual" or "virtual:item,item,..." (items: midi=NAME,
  // synth=NAME/TYPE/SUBTYPE, loopback). On failure returns false and, when
  // error is given, stores the reason.
  static bool parseConfig(const std::string& text, Config& config, std::string* error = nullptr);

  // Makes this the device the library opens from now on (the descriptor the
  // library holds already is kept until it is closed). Uninstalling, or
  // destroying the installed one, falls back to TAMBLO_SEQUENCER or the
  // kernel's device.
  void install();
  void uninstall();
  bool isInstalled() const;
  // The virtual sequencer the library's next open would use: the installed
  // one, else the one TAMBLO_SEQUENCER describes (made once, kept for the
  // whole process), else none.
  static VirtualSequencer* active();

  const Config& config() const;
  void setLoopback(bool on);
  bool getLoopback() const;

  // Everything written so far, oldest first. Every packet whose write has
  // returned before the call is included. Only the newest packets are kept,
  // 1,048,576 unless setRecordingLimit says otherwise (0: record nothing).
  std::vector<Packet> packets() const;
  int packetCount() const;
  void clearPackets();
  void setRecordingLimit(int packets);
  Decoded decode(const Packet& packet) const;

  // Called in the writing thread with each whole packet the library writes to
  // any virtual sequencer, as soon as the write has gone through, before the
  // write returns: what a program shows of its output is then complete even
  // when the program ends in the middle of a send. The packet's time is in
  // milliseconds since the listener was set. Null stops it. One listener for
  // the process; it must not write to the sequencer itself.
  using WriteListener = void (*)(const Packet& packet, void* context);
  static void setWriteListener(WriteListener listener, void* context);

  // Delivers one input event of a device as the kernel does: a time mark
  // {2, t0, t1, t2} (10 ms ticks since the first input event of this open,
  // 24-bit little-endian) when the tick differs from the last event's, then
  // one {5, byte, device, 0} packet per byte. Any device number is allowed.
  // The bytes go as given: the kernel hands on whole messages, each with its
  // status byte, so an event that stands for what a kernel delivers is one.
  // Returns false when the library has no descriptor open to deliver to, or
  // when a megabyte of input is already waiting unread (the event is dropped).
  bool inject(int device, const unsigned char* bytes, int count);
  // Delivers one raw 4-byte packet unchanged.
  bool injectPacket(const unsigned char* packet);

  // Descriptors the library holds open on this sequencer, how often the
  // library tried to open it, and how often each device request was answered
  // (for checks that the hardware was not read again).
  int openCount() const;
  int openAttempts() const;
  int requestCount(unsigned long request) const;
  // While on, opening fails with ENODEV, as with a kernel without MIDI devices.
  void setOpenFailure(bool on);
  // Makes a device request fail with errno EIO: for the two info requests
  // only for that device number (or every one when device is -1).
  void setRequestFailure(unsigned long request, int device = -1);
  void clearRequestFailures();

 private:
  std::unique_ptr<tamblo::detail::VirtualSequencerImpl> impl;
};

#endif

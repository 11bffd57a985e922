// Internal: turns the packets read from the sequencer into MIDI messages, one
// byte stream per input device. No I/O, no thread and no shared state: the
// reader thread feeds it what it reads, and whatever completes goes to a Sink
// that decides where messages, system exclusives and faults go.
//
// Per device the parser follows the sender's running status, collects system
// exclusive bytes from 0xF0 to 0xF7, drops timing clock (0xF8) and active
// sensing (0xFE) wherever they come, and lets every other system byte end the
// running status. Packets that carry no MIDI byte are skipped; the first time
// mark fixes the origin of the stamps.
//
// A system exclusive ends at its 0xF7, or unfinished at any other status
// byte but a real-time one (0xF8 to 0xFF) or a second 0xF0: then it is
// dropped and the status byte read as usual. One that grows past the size
// limit is dropped too, and the rest of it skipped up to its end. Either way
// the sink hears of the drop, and what the parser holds of a device's
// system exclusive stays within the limit.
//
// Complete channel messages are handed over in batches, which is what keeps
// the reader's work per message small under a flood: one call to the sink
// for many messages instead of one each. A batch goes out when it is full,
// before any other call that reports something to the sink (a system
// exclusive, a fault), and at the end of every feed, so the sink sees
// everything in the order it came and nothing stays behind between feeds.
#ifndef TAMBLO_MIDI_INPUT_PARSER_H
#define TAMBLO_MIDI_INPUT_PARSER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MidiMessage.h"
#include "device/SequencerPackets.h"

namespace tamblo::detail {

class MidiInputParser {
 public:
  // Why a system exclusive was dropped: a status byte came before its end,
  // or it grew past the size limit.
  enum class Drop { Unfinished, TooLong };

  // A complete channel message (p3 is 0) and the device it came from.
  struct Received {
    MidiMessage message;
    int device;
  };

  class Sink {
   public:
    // The clock of the stamps, in milliseconds; read once per stamp of a
    // feed that does not bring its time.
    virtual int now() = 0;
    // count (at least 1) complete channel messages, in the order they came.
    virtual void messages(const Received* received, int count) = 0;
    // A complete system exclusive, 0xF0 to 0xF7 included. pending is the
    // message as it stands: its time is the arrival of the 0xF7.
    virtual void sysex(int device, const MidiMessage& pending, const unsigned char* bytes,
                       int count) = 0;
    // A system exclusive of the device was dropped, once per message.
    virtual void dropped(int device, Drop why) = 0;

   protected:
    ~Sink() = default;
  };

  // Everything the sequencer delivers on input comes in 4-byte packets.
  static constexpr std::size_t kPacketSize = packets::kShortSize;
  // Messages handed to the sink in one call at most.
  static constexpr int kBatch = 256;
  // The longest system exclusive kept unless setSysexLimit says otherwise,
  // 0xF0 and 0xF7 included: 1 MiB.
  static constexpr int kDefaultSysexLimit = 1 << 20;

  MidiInputParser(int devices, Sink& sink);
  MidiInputParser(const MidiInputParser&) = delete;
  MidiInputParser& operator=(const MidiInputParser&) = delete;

  int devices() const { return static_cast<int>(state.size()); }

  // Whole 4-byte packets, count of them. A MIDI byte for a device number
  // this parser does not have is ignored.
  void feedPackets(const unsigned char* packets, std::size_t count);
  // The same for packets that all arrived by time, a reading of the sink's
  // clock (what one read of the device brought): time stands for every
  // reading of the clock this feed would make, and the clock is not read.
  void feedPackets(const unsigned char* packets, std::size_t count, int time);

  // Whether a time mark has fixed the origin of the stamps yet.
  bool hasOrigin() const { return originSetQ; }

  // The longest system exclusive to keep, in bytes with 0xF0 and 0xF7 (at
  // least 2); from the next byte on. Allocates nothing.
  void setSysexLimit(int bytes);
  int getSysexLimit() const { return sysexLimit; }

 private:
  struct Device {
    // The pending message: its stamp, and its bytes with the command in the
    // low eight bits, then the first and the second data byte.
    std::uint32_t time = 0;
    std::uint32_t bytes = 0;
    // Data bytes of the current command: 1 or 2, 0 after a system byte or a
    // system exclusive, -1 inside a system exclusive.
    int expected = 0;
    // Data bytes still missing for the pending channel message (1 or 2);
    // otherwise as expected.
    int left = 0;
    // Whether the pending message has its stamp; a stamp of 0 is a time too.
    bool stampedQ = false;
    // The system exclusive under way grew past the limit: what is left of it
    // is skipped.
    bool tooLongQ = false;
    std::vector<unsigned char> collector;
  };

  // The per-byte steps, inline in the parser's own source: a flood of
  // messages spends most of its parsing in the call of each.
  inline void channelData(int device, Device& d, unsigned char byte);
  inline void channelCommand(Device& d, unsigned char byte);
  void otherByte(int device, Device& d, unsigned char byte);
  void collect(int device, Device& d, unsigned char byte);
  void dropSysex(int device, Device& d, Drop why);
  static void leaveSysex(Device& d);
  inline void complete(int device, Device& d);
  // A channel message whose command (or, under running status, first data
  // byte) is byte, at packets, when the rest of it follows in the packets
  // up to end: completes it and leaves packets at its last byte.
  inline bool wholeMessage(const unsigned char*& packets, const unsigned char* end, unsigned device,
                           Device& d, unsigned char byte);
  inline void emit(int device, std::uint32_t time, std::uint32_t bytes);
  void timeMark();
  void flush();
  std::uint32_t clock();
  std::uint32_t stamp();

  Sink& sink;
  std::vector<Device> state;
  // Clock reading at the first time mark; until then stamps count from one
  // millisecond before the clock's zero point.
  std::uint32_t origin = static_cast<std::uint32_t>(-1);
  bool originSetQ = false;
  // The time given with the feed under way, if one was.
  std::uint32_t feedTime = 0;
  bool feedTimeQ = false;
  int sysexLimit = kDefaultSysexLimit;
  // Complete channel messages not yet handed over.
  int batched = 0;
  Received batch[kBatch];
};

}  // namespace tamblo::detail

#endif

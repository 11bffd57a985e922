// MidiOutput: the sends, the channel messages and the registered and
// non-registered parameters (recording is in MidiOutputRecording.cpp).
#include "MidiOutput.h"

#include <algorithm>
#include <cmath>

#include "Diagnostic.h"
#include "MidiFileWrite.h"  // the recording writer, which the destructor ends
#include "ports/PortTables.h"

using tamblo::Diagnostic;
using tamblo::detail::PortObjectsLock;

// Turns calls about notes, controllers, pitch wheel and parameters into MIDI messages for one
// output port. Channel messages pass through send(), which hands them to record() while recordQ is
// set and then to rawsend(); sysex() goes to rawsend() directly. Parameter messages end in
// parameter(), which consults two tables shared by the objects, holding the parameter number last
// selected per port and channel, and leaves out selector bytes that would repeat it. The first
// object builds those tables and the last one frees them, counted in objectCount under
// PortObjectsLock.
int MidiOutput::objectCount = 0;
Array<int>* MidiOutput::rpn_lsb_status = nullptr;
Array<int>* MidiOutput::rpn_msb_status = nullptr;
// Its default constructor goes through prepareClass(true), so constructing this static object can
// measure the counter rate during static initialisation.
SigTimer MidiOutput::timer;

namespace {

// ---- parameter numbers ----

constexpr int kRpnMsb = 101;
// Only the controllers for the number's upper half are named; parameter() reaches the lower half
// by subtracting one, 100 for 101 and 98 for 99.
constexpr int kNrpnMsb = 99;
constexpr int kDataMsb = 6;
constexpr int kDataLsb = 38;
constexpr int kNullParameter = 127;
constexpr int kChannels = 16;
// Channels count from zero here, so 9 is the channel MIDI users call 10.
constexpr int kPercussionChannel = 9;

// Output ports the two tables have rows for.
int rpnTablePorts = 0;

// A table of rows for ports, the first kept of them copied from old, the
// others reading "nothing selected".
Array<int>* makeRpnTable(int ports, Array<int>* old, int kept) {
  // With no ports this is still a non-null array of zero rows, so rpnEntry() must compare the port
  // with rpnTablePorts before indexing. The caller owns the array and frees it with delete[].
  auto* table = new Array<int>[ports > 0 ? ports : 0];
  for (int i = 0; i < ports; ++i) {
    table[i].setSize(kChannels);
    table[i].allowGrowth(0);
    for (int ch = 0; ch < kChannels; ++ch) table[i][ch] = i < kept ? old[i][ch] : kNullParameter;
  }
  return table;
}

// Replaces both tables together so that one row count serves both. Pointers obtained earlier from
// rpnEntry() point into the deleted arrays afterwards. The caller holds PortObjectsLock.
void growRpnTables(int ports) {
  for (Array<int>** table : {&MidiOutput::rpn_msb_status, &MidiOutput::rpn_lsb_status}) {
    Array<int>* grown = makeRpnTable(ports, *table, *table ? rpnTablePorts : 0);
    delete[] * table;
    *table = grown;
  }
  rpnTablePorts = ports;
}

// -1.0 .. +1.0 (clamped) as a 14-bit value, 0.0 at the centre 8192.
int fourteenBits(double value) {
  // std::clamp would let NaN through, and lround has no defined result for it, so NaN becomes the
  // centre first.
  if (std::isnan(value)) value = 0.0;
  value = std::clamp(value, -1.0, 1.0);
  // The centre depends on lround rounding halves away from zero: 0.0 gives 8191.5 and so 8192,
  // while -1.0 gives 0 and 1.0 gives 16383.
  return static_cast<int>(std::lround((value + 1.0) * 0.5 * 16383.0));
}

}  // namespace

// ---- objects ----

MidiOutput::MidiOutput() : MidiOutPort_linux(), recordQ(0), recordType(0), lastRecordTime(0) {
  midifilePending = 0;
  midifileStatus = 0;
  PortObjectsLock hold;
  // initializeRPN() takes PortObjectsLock again while it is held here, so the lock has to allow
  // nesting in one thread.
  if (objectCount == 0) initializeRPN();
  objectCount += 1;
}

MidiOutput::MidiOutput(int newPort, int autoOpen)
    : MidiOutPort_linux(newPort, autoOpen), recordQ(0), recordType(0), lastRecordTime(0) {
  midifilePending = 0;
  midifileStatus = 0;
  PortObjectsLock hold;
  if (objectCount == 0) initializeRPN();
  objectCount += 1;
}

MidiOutput::~MidiOutput() {
  // The recording is ended before the lock is taken and while the port base class still exists.
  recordStop();
  PortObjectsLock hold;
  objectCount -= 1;
  if (objectCount == 0) deinitializeRPN();
  // "decontruction" as applications match it; do not correct.
  if (objectCount < 0) Diagnostic::warning(Diagnostic::Out, "Error in MidiOutput decontruction");
}

// ---- raw sends ----

int MidiOutput::send(int b0) {
  // A data byte the message lacks is passed to record() as -1. Recording comes before the send and
  // does not depend on its result.
  if (recordQ) record(b0, -1, -1);
  return rawsend(b0);
}

int MidiOutput::send(int b0, int b1) {
  if (recordQ) record(b0, b1, -1);
  return rawsend(b0, b1);
}

int MidiOutput::send(int b0, int b1, int b2) {
  if (recordQ) record(b0, b1, b2);
  return rawsend(b0, b1, b2);
}

int MidiOutput::sysex(unsigned char* data, int length) { return rawsend(data, length); }

int MidiOutput::sysex(char* data, int length) {
  return rawsend(reinterpret_cast<unsigned char*>(data), length);
}

// ---- channel messages ----

int MidiOutput::play(int channel, int key, int velocity) {
  return send(0x90 | (channel & 0x0F), key, velocity);
}

int MidiOutput::off(int channel, int key, int velocity) {
  return send(0x80 | (channel & 0x0F), key, velocity);
}

int MidiOutput::cont(int channel, int controller, int value) {
  return send(0xB0 | (channel & 0x0F), controller, value);
}

int MidiOutput::pc(int channel, int program) { return send(0xC0 | (channel & 0x0F), program); }

// The arguments come upper half first, but the wheel message carries the lower seven bits first,
// hence the swap.
int MidiOutput::pw(int channel, int msb, int lsb) {
  return send(0xE0 | (channel & 0x0F), lsb, msb);
}

int MidiOutput::pw(int channel, int value) {
  // Splits a 14-bit value: 8192 becomes lsb 0 and msb 64. Bits above the fourteenth are dropped.
  return send(0xE0 | (channel & 0x0F), value & 0x7F, (value >> 7) & 0x7F);
}

int MidiOutput::pw(int channel, double value) {
  // Written so that NaN, which compares false with everything, is refused too.
  if (!(value >= -1.0 && value <= 1.0)) {
    Diagnostic::fatalParts(Diagnostic::Err, "Error: pitch wheel data is out of range: ", value);
  }
  return pw(channel, fourteenBits(value));
}

int MidiOutput::sustain(int channel, int status) {
  return send(0xB0 | (channel & 0x0F), 64, status ? 127 : 0);
}

// ---- whole channels ----

void MidiOutput::silence(int channel) {
  // Only -1 means every channel; other values keep their low four bits, so 17 silences channel 1.
  const int first = channel == -1 ? 0 : channel & 0x0F;
  const int last = channel == -1 ? 15 : channel & 0x0F;
  for (int ch = first; ch <= last; ++ch) {
    // A note-on with velocity 0 acts as a note-off. All channels together make 16 * 128 = 2048
    // messages, each recorded too if recording is on.
    for (int key = 0; key < 128; ++key) send(0x90 | ch, key, 0);
  }
}

int MidiOutput::reset() { return send(0xFF, 0, 0); }

// ---- registered and non-registered parameters ----

void MidiOutput::initializeRPN() {
  PortObjectsLock hold;
  const int ports = getNumPorts();
  // New rows read 127 in both halves, so selecting the null parameter on a fresh channel sends
  // nothing and still returns 1.
  if (!rpn_msb_status) rpn_msb_status = makeRpnTable(ports, nullptr, 0);
  if (!rpn_lsb_status) rpn_lsb_status = makeRpnTable(ports, nullptr, 0);
  rpnTablePorts = ports;
}

void MidiOutput::deinitializeRPN() {
  PortObjectsLock hold;
  delete[] rpn_msb_status;
  delete[] rpn_lsb_status;
  rpn_msb_status = nullptr;
  rpn_lsb_status = nullptr;
  rpnTablePorts = 0;
}

// The entry of this object's port and channel, or none: without a port, or
// without tables. A port the database gained after the tables were built gets
// its row then (the only time a parameter message allocates).
int* MidiOutput::rpnEntry(bool msbTable, int channel) {
  if (!rpn_msb_status || !rpn_lsb_status || port < 0) return nullptr;
  if (port >= rpnTablePorts) {
    const int ports = getNumPorts();
    if (port >= ports) return nullptr;
    PortObjectsLock hold;
    // Tested again under the lock, because another thread may have grown the tables since the
    // first test.
    if (port >= rpnTablePorts) growRpnTables(ports);
  }
  return &(msbTable ? rpn_msb_status : rpn_lsb_status)[port][channel];
}

// Selects a parameter where needed, then sends its data. On a fresh channel 0, RPN(0, 0, 1, 64, 0)
// sends controllers 101=0, 100=1, 6=64 and 38=0; the same call again sends only 6 and 38. Results
// are ANDed, so a zero from one send makes the total 0, yet the later messages still go out.
int MidiOutput::parameter(int selectMsb, int channel, int msb, int lsb, int dataMsb, int dataLsb,
                          int dataCount) {
  const int ch = channel & 0x0F;
  const int status = 0xB0 | ch;
  msb &= 0x7F;
  lsb &= 0x7F;
  int result = 1;
  int* msbEntry = rpnEntry(true, ch);
  int* lsbEntry = rpnEntry(false, ch);
  // Without a table entry the selection is unknown, so the selector is sent each time.
  if (!msbEntry || *msbEntry != msb) {
    result &= send(status, selectMsb, msb);
    if (msbEntry) *msbEntry = msb;
  }
  // The number's second half has the controller just below the first's.
  if (!lsbEntry || *lsbEntry != lsb) {
    result &= send(status, selectMsb - 1, lsb);
    if (lsbEntry) *lsbEntry = lsb;
  }
  // With 127 in either half no data follows, which is how the null calls only deselect; their data
  // argument of 0 goes unused.
  if (msb != kNullParameter && lsb != kNullParameter) {
    result &= send(status, kDataMsb, dataMsb & 0x7F);
    if (dataCount == 2) result &= send(status, kDataLsb, dataLsb & 0x7F);
  }
  return result;
}

int MidiOutput::RPN(int channel, int msb, int lsb, int dataMsb, int dataLsb) {
  return parameter(kRpnMsb, channel, msb, lsb, dataMsb, dataLsb, 2);
}

int MidiOutput::RPN(int channel, int msb, int lsb, int dataMsb) {
  return parameter(kRpnMsb, channel, msb, lsb, dataMsb, 0, 1);
}

int MidiOutput::RPN(int channel, int msb, int lsb, double value) {
  // Out-of-range values are clamped here, whereas pw(int, double) reports them as fatal. A value
  // of 0.0 becomes 8192 and goes out as data 64 and 0.
  const int v = fourteenBits(value);
  return parameter(kRpnMsb, channel, msb, lsb, v >> 7, v & 0x7F, 2);
}

int MidiOutput::NRPN(int channel, int msb, int lsb, int dataMsb, int dataLsb) {
  return parameter(kNrpnMsb, channel, msb, lsb, dataMsb, dataLsb, 2);
}

int MidiOutput::NRPN(int channel, int msb, int lsb, int dataMsb) {
  return parameter(kNrpnMsb, channel, msb, lsb, dataMsb, 0, 1);
}

int MidiOutput::NRPN(int channel, int msb, int lsb, double value) {
  const int v = fourteenBits(value);
  return parameter(kNrpnMsb, channel, msb, lsb, v >> 7, v & 0x7F, 2);
}

// The integer 0 picks the overload with a single data byte; a 0.0 would pick the 14-bit one.
int MidiOutput::RPN_null(int channel) { return RPN(channel, kNullParameter, kNullParameter, 0); }

int MidiOutput::RPN_null() {
  int result = 1;
  // The bitwise AND has no short circuit, so all sixteen channels are handled even after a
  // failure.
  for (int ch = 0; ch < kChannels; ++ch) result &= RPN_null(ch);
  return result;
}

int MidiOutput::NRPN_null(int channel) { return NRPN(channel, kNullParameter, kNullParameter, 0); }

// The named parameters, one row each: name, parameter number MSB and LSB,
// and what the integer form adds to its argument (64 centres -64 .. 63).
#define TAMBLO_REGISTERED_PARAMETERS(X) \
  X(pbRange, 0, 0, 0)                   \
  X(fineTune, 0, 1, 64)                 \
  X(tuneFine, 0, 1, 64)                 \
  X(coarseTune, 0, 2, 64)               \
  X(tuneCoarse, 0, 2, 64)               \
  X(tuningProgram, 0, 3, 0)             \
  X(tuningBank, 0, 4, 0)

#define TAMBLO_CHANNEL_PARAMETERS(X) \
  X(NRPN_vibratoRate, 1, 8, 64)      \
  X(NRPN_vibratoDepth, 1, 9, 64)     \
  X(NRPN_vibratoDelay, 1, 10, 64)    \
  X(NRPN_filterCutoff, 1, 32, 64)    \
  X(NRPN_attack, 1, 99, 64)          \
  X(NRPN_decay, 1, 100, 64)          \
  X(NRPN_release, 1, 102, 64)

// Drum parameters: the LSB is the key, the channel the percussion channel.
#define TAMBLO_DRUM_PARAMETERS(X)     \
  X(NRPN_drumFilterCutoff, 20, 64)    \
  X(NRPN_drumFilterResonance, 21, 64) \
  X(NRPN_drumAttack, 22, 64)          \
  X(NRPN_drumDecay, 23, 64)           \
  X(NRPN_drumPitch, 24, 64)           \
  X(NRPN_drumLevel, 26, 64)           \
  X(NRPN_drumPan, 28, 64)             \
  X(NRPN_drumReverb, 29, 0)           \
  X(NRPN_drumChorus, 30, 0)           \
  X(NRPN_drumVariation, 31, 0)

// The integer form sends the upper data byte alone, after adding the offset: fineTune(0, 0) sends
// 64, pbRange(0, 2) sends 2.
#define TAMBLO_DEFINE_REGISTERED(name, msb, lsb, offset) \
  int MidiOutput::name(int channel, int v) { return RPN(channel, msb, lsb, v + (offset)); }
// The type of the second argument chooses the resolution: an int gives one data byte with the
// offset added, a double from -1.0 to 1.0 gives two and needs no offset.
#define TAMBLO_DEFINE_CHANNEL(name, msb, lsb, offset)                                        \
  int MidiOutput::name(int channel, int v) { return NRPN(channel, msb, lsb, v + (offset)); } \
  int MidiOutput::name(int channel, double value) { return NRPN(channel, msb, lsb, value); }
// The first argument is a key, not a channel: NRPN_drumPitch(36, 0) selects 24/36 on channel 9 and
// sends data 64.
#define TAMBLO_DEFINE_DRUM(name, msb, offset)                \
  int MidiOutput::name(int key, int v) {                     \
    return NRPN(kPercussionChannel, msb, key, v + (offset)); \
  }                                                          \
  int MidiOutput::name(int key, double value) { return NRPN(kPercussionChannel, msb, key, value); }

// Each row expands to complete member definitions, so a new row also needs matching declarations
// in the class.
TAMBLO_REGISTERED_PARAMETERS(TAMBLO_DEFINE_REGISTERED)
TAMBLO_CHANNEL_PARAMETERS(TAMBLO_DEFINE_CHANNEL)
TAMBLO_DRUM_PARAMETERS(TAMBLO_DEFINE_DRUM)

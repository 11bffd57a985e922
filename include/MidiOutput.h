// The class applications send MIDI with: an output port with one operation per
// channel message, registered and non-registered parameter messages, and a
// recording of everything sent to a file.
//
// Every channel and parameter message goes through the three send operations,
// the one place where recording sees the stream. Channel arguments are masked
// to their low four bits (16 is channel 0, -1 channel 15); data bytes are
// passed on unchanged and the port sends their low eight bits.
//
// While recording is off a send makes one device write and nothing else: no
// allocation, no other system call.
#ifndef TAMBLO_MIDI_OUTPUT_H
#define TAMBLO_MIDI_OUTPUT_H

#include <memory>

#include "Array.h"
#include "FileIO.h"
#include "MidiOutPort_linux.h"
#include "SigTimer.h"
#include "tamblo_export.h"

class MidiFileWrite;

class TAMBLO_API MidiOutput : public MidiOutPort_linux {
 public:
  MidiOutput();
  MidiOutput(int port, int autoOpen);
  MidiOutput(const MidiOutput&) = delete;
  MidiOutput& operator=(const MidiOutput&) = delete;
  ~MidiOutput();

  // ---- raw sends: the result of the port's rawsend (1 = every byte accepted) ----
  int send(int b0);
  int send(int b0, int b1);
  int send(int b0, int b1, int b2);
  // Sent unchanged and never recorded.
  int sysex(unsigned char* data, int length);
  int sysex(char* data, int length);

  // ---- channel messages ----
  int play(int channel, int key, int velocity);
  int off(int channel, int key, int velocity);
  int cont(int channel, int controller, int value);
  int pc(int channel, int program);
  // Bytes as given: 0xE0 | channel, lsb, msb.
  int pw(int channel, int msb, int lsb);
  // A 14-bit value, 0 .. 16383, centre 8192.
  int pw(int channel, int value);
  // -1.0 .. +1.0; anything else (NaN included) ends the process.
  int pw(int channel, double value);
  int sustain(int channel, int status);

  // ---- whole channels ----
  // A note-on with velocity 0 for every key of the channel, or of every
  // channel in order when channel is -1.
  void silence(int channel);
  // 0xFF, 0, 0: the system-reset byte followed by two zero bytes.
  int reset();

  // ---- registered and non-registered parameters ----
  // The parameter number is selected only when it differs from the last one
  // selected on this port and channel, by either kind; numbers 127/127 (the
  // null parameter) select without sending data. 1 when every send made was
  // accepted. The real forms take -1.0 .. +1.0, clamped, as a 14-bit value.
  int RPN(int channel, int msb, int lsb, int dataMsb, int dataLsb);
  int RPN(int channel, int msb, int lsb, int dataMsb);
  int RPN(int channel, int msb, int lsb, double value);
  int NRPN(int channel, int msb, int lsb, int dataMsb, int dataLsb);
  int NRPN(int channel, int msb, int lsb, int dataMsb);
  int NRPN(int channel, int msb, int lsb, double value);

  static void initializeRPN();
  static void deinitializeRPN();

  int pbRange(int channel, int semitones);
  // v in -64 .. 63, 0 the centre.
  int fineTune(int channel, int v);
  int tuneFine(int channel, int v);
  int coarseTune(int channel, int v);
  int tuneCoarse(int channel, int v);
  int tuningProgram(int channel, int program);
  int tuningBank(int channel, int bank);
  int RPN_null(int channel);
  // Every channel, 0 to 15.
  int RPN_null();
  int NRPN_null(int channel);

  // Channel parameters of the GS/XG extensions; v in -64 .. 63.
  int NRPN_vibratoRate(int channel, int v);
  int NRPN_vibratoRate(int channel, double value);
  int NRPN_vibratoDepth(int channel, int v);
  int NRPN_vibratoDepth(int channel, double value);
  int NRPN_vibratoDelay(int channel, int v);
  int NRPN_vibratoDelay(int channel, double value);
  int NRPN_filterCutoff(int channel, int v);
  int NRPN_filterCutoff(int channel, double value);
  int NRPN_attack(int channel, int v);
  int NRPN_attack(int channel, double value);
  int NRPN_decay(int channel, int v);
  int NRPN_decay(int channel, double value);
  int NRPN_release(int channel, int v);
  int NRPN_release(int channel, double value);

  // Drum-instrument parameters, on the percussion channel 9, for one key;
  // v in -64 .. 63, except reverb, chorus and variation (0 .. 127).
  int NRPN_drumFilterCutoff(int key, int v);
  int NRPN_drumFilterCutoff(int key, double value);
  int NRPN_drumFilterResonance(int key, int v);
  int NRPN_drumFilterResonance(int key, double value);
  int NRPN_drumAttack(int key, int v);
  int NRPN_drumAttack(int key, double value);
  int NRPN_drumDecay(int key, int v);
  int NRPN_drumDecay(int key, double value);
  int NRPN_drumPitch(int key, int v);
  int NRPN_drumPitch(int key, double value);
  int NRPN_drumLevel(int key, int v);
  int NRPN_drumLevel(int key, double value);
  int NRPN_drumPan(int key, int v);
  int NRPN_drumPan(int key, double value);
  int NRPN_drumReverb(int key, int v);
  int NRPN_drumReverb(int key, double value);
  int NRPN_drumChorus(int key, int v);
  int NRPN_drumChorus(int key, double value);
  int NRPN_drumVariation(int key, int v);
  int NRPN_drumVariation(int key, double value);

  // ---- recording ----
  // type 0: text, 1: binary, anything else: a Standard MIDI File (format 0,
  // one tick a millisecond). A recording already running is closed first.
  void recordStart(char* filename, int type);
  void recordStop();
  void writeOutputAscii(int b0, int b1, int b2);
  void writeOutputBinary(int b0, int b1, int b2);
  void writeOutputMidifile(int b0, int b1, int b2);

  static int objectCount;
  // Per output port, 16 channels each: the parameter number last selected.
  static Array<int>* rpn_lsb_status;
  static Array<int>* rpn_msb_status;
  // The time base of every recording.
  static SigTimer timer;

 protected:
  int recordQ;
  int recordType;
  int lastRecordTime;
  FileIO recordFile;

 private:
  int parameter(int selectMsb, int channel, int msb, int lsb, int dataMsb, int dataLsb,
                int dataCount);
  int* rpnEntry(bool msbTable, int channel);
  void record(int b0, int b1, int b2);
  void closeRecording();

  std::unique_ptr<MidiFileWrite> midifile;  // the writer of a MIDI file recording
  int midifilePending;                      // milliseconds not yet written as a delta
  int midifileStatus;                       // running status of the recorded stream
};

#endif

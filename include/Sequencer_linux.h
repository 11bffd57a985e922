// The process-wide link to the OSS sequencer device: one descriptor, the
// database of MIDI ports and internal synthesizers behind it, and the packets
// that carry MIDI bytes to and from it. Objects hold no data of their own;
// they count the users of the shared device.
#ifndef TAMBLO_SEQUENCER_LINUX_H
#define TAMBLO_SEQUENCER_LINUX_H

#include <ostream>

#include "tamblo_export.h"

class TAMBLO_API Sequencer_linux {
 public:
  explicit Sequencer_linux(int autoOpen = 1);
  Sequencer_linux(const Sequencer_linux& other);
  Sequencer_linux& operator=(const Sequencer_linux&) = default;
  ~Sequencer_linux();

  // The shared device, for every object at once.
  static int open();
  static int is_open();
  static void close();
  static int getFd();
  static void setFd(int fd);

  // The device database; the queries build it when it is not built yet.
  static void buildInfoDatabase();
  static void removeInfoDatabase();
  static void rebuildInfoDatabase();
  static int getNumInputs();
  static int getNumOutputs();
  static const char* getInputName(int port);
  static const char* getOutputName(int port);
  int getInputType(int port) const;
  int getOutputType(int port) const;
  int getInDeviceValue(int port) const;
  int getOutDeviceValue(int port) const;
  static void displayInputs(std::ostream& out, const char* prefix);
  static void displayOutputs(std::ostream& out, const char* prefix);

  // Sending to an output port; 1 when every byte was accepted, else 0.
  static int write(int port, int byte);
  static int write(int port, const unsigned char* bytes, int count);
  static int write(int port, const char* bytes, int count);
  static int write(int port, const int* values, int count);
  static int writeInternal(int synth, int byte);
  static int transmitMessageToInternalSynth();
  static int transmitVoiceMessage();
  static int transmitCommonMessage();

  // Receiving. rawread returns what the device read returned. read waits for
  // count MIDI bytes and returns how many it stored: fewer than count only
  // when the device failed or was closed while waiting.
  static int rawread(unsigned char* packets, int count);
  static int read(unsigned char* bytes, unsigned char* devices, int count);

  static const char* sequencer;
  static int sequencer_fd;
  static int class_count;
  static int initialized;
  static int indevcount;
  static int outdevcount;
  static int* indevnum;
  static int* outdevnum;
  static int* indevtype;
  static int* outdevtype;
  static char** indevnames;
  static char** outdevnames;
  static unsigned char midi_write_packet[4];
  static unsigned char midi_read_packet[4];
  static unsigned char synth_message_buffer[1024];
  static int synth_message_buffer_count;
  static int synth_message_bytes_expected;
  static int synth_message_curr_device;
  static unsigned char synth_write_message[8];

 private:
  static void countNewObject();
  static int writeByte(int port, int byte);
};

#endif

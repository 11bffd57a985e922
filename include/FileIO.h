// A read-write file stream with typed binary reads and writes in a chosen
// byte order. Every type moves a fixed number of bytes, whatever its size on
// the platform:
//
//   char, unsigned char                      1
//   short, unsigned short                    2
//   int, unsigned int, long, unsigned long   4
//   float (IEEE single)                      4
//   double (IEEE double)                     8
//
// long and unsigned long are 32-bit quantities on file (MIDI chunk lengths
// pass through them): a write stores the low 32 bits of the value, a read
// gives the 32-bit number sign-extended (long) or zero-extended
// (unsigned long).
//
// Nothing is checked or reported: the caller tests the stream state. A read
// that meets the end of the file transfers the bytes that remain, leaves the
// rest of the variable as it was and sets eof and fail; the reversing reads
// still reverse the partly filled variable.
#ifndef TAMBLO_FILE_IO_H
#define TAMBLO_FILE_IO_H

#include <fstream>
#include <string>

#include "tamblo_export.h"

class TAMBLO_API FileIO : public std::fstream {
 public:
  FileIO();
  // state is an std::ios_base::openmode; see open() for the permissions of a
  // file the open creates.
  FileIO(const char* filename, int state);
  ~FileIO() override;

  // As std::fstream::open, except that a file the open creates gets the
  // permission bits 0664 (before the process's umask) instead of 0666.
  void open(const char* filename,
            std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out);
  void open(const std::string& filename,
            std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out);

  // Reads into the caller's variable. Big and little endian name the order on
  // file; machine endian is the order of the processor the library was built
  // for, not machine endian its reverse.
  void readBigEndian(char& value);
  void readBigEndian(unsigned char& value);
  void readBigEndian(short& value);
  void readBigEndian(unsigned short& value);
  void readBigEndian(int& value);
  void readBigEndian(unsigned int& value);
  void readBigEndian(long& value);
  void readBigEndian(unsigned long& value);
  void readBigEndian(float& value);
  void readBigEndian(double& value);

  void readLittleEndian(char& value);
  void readLittleEndian(unsigned char& value);
  void readLittleEndian(short& value);
  void readLittleEndian(unsigned short& value);
  void readLittleEndian(int& value);
  void readLittleEndian(unsigned int& value);
  void readLittleEndian(long& value);
  void readLittleEndian(unsigned long& value);
  void readLittleEndian(float& value);
  void readLittleEndian(double& value);

  void readMachineEndian(char& value);
  void readMachineEndian(unsigned char& value);
  void readMachineEndian(short& value);
  void readMachineEndian(unsigned short& value);
  void readMachineEndian(int& value);
  void readMachineEndian(unsigned int& value);
  void readMachineEndian(long& value);
  void readMachineEndian(unsigned long& value);
  void readMachineEndian(float& value);
  void readMachineEndian(double& value);

  void readNotMachineEndian(char& value);
  void readNotMachineEndian(unsigned char& value);
  void readNotMachineEndian(short& value);
  void readNotMachineEndian(unsigned short& value);
  void readNotMachineEndian(int& value);
  void readNotMachineEndian(unsigned int& value);
  void readNotMachineEndian(long& value);
  void readNotMachineEndian(unsigned long& value);
  void readNotMachineEndian(float& value);
  void readNotMachineEndian(double& value);

  // Writes the value in the named byte order.
  void writeBigEndian(char value);
  void writeBigEndian(unsigned char value);
  void writeBigEndian(short value);
  void writeBigEndian(unsigned short value);
  void writeBigEndian(int value);
  void writeBigEndian(unsigned int value);
  void writeBigEndian(long value);
  void writeBigEndian(unsigned long value);
  void writeBigEndian(float value);
  void writeBigEndian(double value);

  void writeLittleEndian(char value);
  void writeLittleEndian(unsigned char value);
  void writeLittleEndian(short value);
  void writeLittleEndian(unsigned short value);
  void writeLittleEndian(int value);
  void writeLittleEndian(unsigned int value);
  void writeLittleEndian(long value);
  void writeLittleEndian(unsigned long value);
  void writeLittleEndian(float value);
  void writeLittleEndian(double value);

  void writeMachineEndian(char value);
  void writeMachineEndian(unsigned char value);
  void writeMachineEndian(short value);
  void writeMachineEndian(unsigned short value);
  void writeMachineEndian(int value);
  void writeMachineEndian(unsigned int value);
  void writeMachineEndian(long value);
  void writeMachineEndian(unsigned long value);
  void writeMachineEndian(float value);
  void writeMachineEndian(double value);

  void writeNotMachineEndian(char value);
  void writeNotMachineEndian(unsigned char value);
  void writeNotMachineEndian(short value);
  void writeNotMachineEndian(unsigned short value);
  void writeNotMachineEndian(int value);
  void writeNotMachineEndian(unsigned int value);
  void writeNotMachineEndian(long value);
  void writeNotMachineEndian(unsigned long value);
  void writeNotMachineEndian(float value);
  void writeNotMachineEndian(double value);

  // The value with the order of its on-file bytes reversed (a 1-byte value is
  // returned unchanged). Floating-point values are reversed as raw bytes, so
  // every bit of a NaN pattern survives.
  static char flipBytes(char value);
  static unsigned char flipBytes(unsigned char value);
  static short flipBytes(short value);
  static unsigned short flipBytes(unsigned short value);
  static int flipBytes(int value);
  static unsigned int flipBytes(unsigned int value);
  static long flipBytes(long value);
  static unsigned long flipBytes(unsigned long value);
  static float flipBytes(float value);
  static double flipBytes(double value);
};

#endif

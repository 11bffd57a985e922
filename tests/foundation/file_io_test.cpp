/*
 * Checks FileIO's typed reads and writes in four byte orders, and the permissions and failures of
 * its opens. The rows table pairs a value of each type with its bytes, most significant first;
 * tests write or read such values through the write and read dispatchers and compare file contents
 * or raw storage as hexadecimal text. Longs are treated as 32-bit fields whatever their size in
 * memory. The second half sets the umask through UmaskScope or in a child process and looks at the
 * files that an open creates, keeps or refuses.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <tuple>

#include "ChildProcess.h"
#include "FileIO.h"
#include "HexText.h"
#include "TempDir.h"

using tamblo::test::hex;
using tamblo::test::readFile;
using tamblo::test::runInChild;
using tamblo::test::TempDir;
using tamblo::test::writeFile;

namespace {

constexpr bool littleEndianHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
const auto binaryOut = std::ios::out | std::ios::binary | std::ios::trunc;
const auto binaryIn = std::ios::in | std::ios::binary;

// Takes the string by value, so the caller's bytes keep their order.
std::string reversed(std::string bytes) {
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

// The storage of a variable, so that floating-point values compare bit for
// bit and NaN patterns are checked exactly.
template <class T>
std::string storageOf(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
T fromStorage(const std::string& bytes) {
  T value;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

// Copies the bit pattern instead of converting the number: 0x7F800001 becomes a NaN with exactly
// those bits, not the value 2139095041.
float floatBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

double doubleBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Big and Little are fixed orders; Machine and NotMachine depend on the host and coincide with one
// of them.
enum class Order { Big, Little, Machine, NotMachine };

const char* nameOf(Order order) {
  switch (order) {
    case Order::Big:
      return "big";
    case Order::Little:
      return "little";
    case Order::Machine:
      return "machine";
    case Order::NotMachine:
      return "not machine";
  }
  return "";
}

// Translates the host-relative orders into a fixed one. On a little-endian host Machine gives true
// and NotMachine gives false, so the expected file bytes can be worked out for either kind of
// host.
bool fileIsLittleEndian(Order order) {
  switch (order) {
    case Order::Big:
      return false;
    case Order::Little:
      return true;
    case Order::Machine:
      return littleEndianHost;
    case Order::NotMachine:
      return !littleEndianHost;
  }
  return false;
}

// Lets a test loop over the orders, although FileIO has a separate method for each. The type of
// value selects the overload and thereby the field width, so callers must pass the exact type they
// mean.
template <class T>
void write(FileIO& file, Order order, T value) {
  switch (order) {
    case Order::Big:
      file.writeBigEndian(value);
      break;
    case Order::Little:
      file.writeLittleEndian(value);
      break;
    case Order::Machine:
      file.writeMachineEndian(value);
      break;
    case Order::NotMachine:
      file.writeNotMachineEndian(value);
      break;
  }
}

// Counterpart of write. The variable is passed by reference and keeps its earlier contents where
// the file runs short, which the short-read tests depend on.
template <class T>
void read(FileIO& file, Order order, T& value) {
  switch (order) {
    case Order::Big:
      file.readBigEndian(value);
      break;
    case Order::Little:
      file.readLittleEndian(value);
      break;
    case Order::Machine:
      file.readMachineEndian(value);
      break;
    case Order::NotMachine:
      file.readNotMachineEndian(value);
      break;
  }
}

constexpr Order allOrders[] = {Order::Big, Order::Little, Order::Machine, Order::NotMachine};

// One value per type with its bytes most significant first.
template <class T>
struct Row {
  const char* type;
  T value;
  std::string big;
};

// Byte strings that contain a zero are given an explicit length, because building a std::string
// from a bare literal stops at the first zero: the one for 6UL would come out empty. The long rows
// list four bytes, the width of the field in the file.
const auto rows = std::make_tuple(
    Row<char>{"char", 'M', "\x4D"}, Row<unsigned char>{"unsigned char", 0xF8, "\xF8"},
    Row<short>{"short", -2, "\xFF\xFE"}, Row<unsigned short>{"unsigned short", 0x1234, "\x12\x34"},
    Row<int>{"int", -123456789, "\xF8\xA4\x32\xEB"},
    Row<unsigned int>{"unsigned int", 0xDEADBEEFu, "\xDE\xAD\xBE\xEF"},
    Row<long>{"long", -2L, "\xFF\xFF\xFF\xFE"},
    Row<unsigned long>{"unsigned long", 6UL, std::string("\x00\x00\x00\x06", 4)},
    Row<float>{"float", 1.5f, std::string("\x3F\xC0\x00\x00", 4)},
    Row<float>{"float signalling NaN", floatBits(0x7F800001u), std::string("\x7F\x80\x00\x01", 4)},
    Row<double>{"double", 1.0, std::string("\x3F\xF0\x00\x00\x00\x00\x00\x00", 8)},
    Row<double>{"double signalling NaN", doubleBits(0xFFF0000000000001ull),
                std::string("\xFF\xF0\x00\x00\x00\x00\x00\x01", 8)});

template <class Fn>
void forEachRow(Fn&& fn) {
  // The fold calls fn on the rows from left to right. Each row has its own type, so fn has to be a
  // generic lambda.
  std::apply([&](const auto&... row) { (fn(row), ...); }, rows);
}

class FileIOTest : public ::testing::Test {
 protected:
  // Declared before path, whose initializer uses it; members are initialized in declaration order.
  // The test framework builds a new fixture for each test, so no files carry over.
  TempDir dir;
  std::string path = dir.file("data.bin");
};

TEST_F(FileIOTest, EveryTypeIsWrittenAndReadBackInEveryByteOrder) {
  forEachRow([&](const auto& row) {
    using T = std::decay_t<decltype(row.value)>;
    for (Order order : allOrders) {
      SCOPED_TRACE(std::string(row.type) + ", " + nameOf(order) + " endian");
      {
        // The inner block closes the stream, which flushes its buffer before the file is read
        // back.
        FileIO out(path.c_str(), binaryOut);
        ASSERT_TRUE(out.is_open());
        write(out, order, row.value);
      }
      const std::string expected = fileIsLittleEndian(order) ? reversed(row.big) : row.big;
      EXPECT_EQ(hex(readFile(path)), hex(expected));

      FileIO in(path.c_str(), binaryIn);
      T back{};
      read(in, order, back);
      EXPECT_FALSE(in.fail());
      // Compares storage, because a NaN is unequal to itself and would fail a comparison by value.
      EXPECT_EQ(hex(storageOf(back)), hex(storageOf(row.value)));
      // Reaching the end exactly here shows that the read consumed the same number of bytes as the
      // write produced.
      EXPECT_EQ(in.peek(), std::char_traits<char>::eof())
          << "read more or fewer bytes than written";
    }
  });
}

TEST_F(FileIOTest, ReadingInTheOtherOrderGivesTheFlippedValue) {
  forEachRow([&](const auto& row) {
    using T = std::decay_t<decltype(row.value)>;
    SCOPED_TRACE(row.type);
    // The file holds the value most significant byte first, so a little-endian read must equal the
    // flipped value: 0x1234 is stored as 12 34 and reads as 0x3412. For the one-byte types both
    // are the value itself.
    writeFile(path, row.big);
    FileIO in(path.c_str(), binaryIn);
    T back{};
    in.readLittleEndian(back);
    EXPECT_EQ(hex(storageOf(back)), hex(storageOf(FileIO::flipBytes(row.value))));
  });
}

TEST_F(FileIOTest, TheSameBytesReadAsSignedAndUnsignedTypes) {
  writeFile(path,
            "\xFF\xFE"
            "\xFF\xFE"
            "\xFF\xFF\xFF\xFE"
            "\xFF\xFF\xFF\xFE"
            "\xFF\xFF\xFF\xFE"
            "\xFF\xFF\xFF\xFE");
  FileIO in(path.c_str(), binaryIn);
  short s = 0;
  unsigned short us = 0;
  int i = 0;
  unsigned int ui = 0;
  long l = 0;
  unsigned long ul = 0;
  // The six reads consume 2 + 2 + 4 + 4 + 4 + 4 = 20 bytes, the whole file. Both longs read the
  // same pattern FF FF FF FE: the signed one is sign-extended to -2, the unsigned one becomes
  // 4294967294.
  in.readBigEndian(s);
  in.readBigEndian(us);
  in.readBigEndian(i);
  in.readBigEndian(ui);
  in.readBigEndian(l);
  in.readBigEndian(ul);
  EXPECT_EQ(s, -2);
  EXPECT_EQ(us, 65534);
  EXPECT_EQ(i, -2);
  EXPECT_EQ(ui, 4294967294u);
  EXPECT_EQ(l, -2L);
  EXPECT_EQ(ul, 4294967294UL);
  EXPECT_FALSE(in.fail());
  EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
}

TEST_F(FileIOTest, LongsTravelAsFourBytesWhateverTheirSizeInMemory) {
  {
    FileIO out(path.c_str(), binaryOut);
    out.writeBigEndian(0x123456789AL);  // only the low 32 bits fit a 4-byte field
    out.writeLittleEndian(0xFFFFFFFF00000006UL);
    out.writeMachineEndian(-1L);
    out.writeNotMachineEndian(7UL);
  }
  const std::string bytes = readFile(path);
  ASSERT_EQ(bytes.size(), 16u);
  // Only the low 32 bits are written: 0x123456789A leaves 34 56 78 9A, and the upper half of the
  // second value disappears, leaving 06 00 00 00.
  EXPECT_EQ(hex(bytes.substr(0, 8)), "34 56 78 9A 06 00 00 00");
  // All four bytes of -1 are equal, so this holds on either kind of host. The last field depends
  // on the host and is checked only by reading it back.
  EXPECT_EQ(hex(bytes.substr(8, 4)), "FF FF FF FF");

  FileIO in(path.c_str(), binaryIn);
  long first = 0;
  unsigned long second = 0;
  long third = 0;
  unsigned long fourth = 0;
  in.readBigEndian(first);
  // The position confirms that a long takes four bytes from the file even where it occupies eight
  // in memory.
  EXPECT_EQ(in.tellg(), 4);
  in.readLittleEndian(second);
  in.readMachineEndian(third);
  in.readNotMachineEndian(fourth);
  EXPECT_EQ(first, 0x3456789AL);
  EXPECT_EQ(second, 6UL);
  EXPECT_EQ(third, -1L);
  EXPECT_EQ(fourth, 7UL);
  EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
}

TEST_F(FileIOTest, OneByteOperationsNeverReorder) {
  {
    FileIO out(path.c_str(), binaryOut);
    for (Order order : allOrders) write(out, order, 'M');
    // The cast selects the unsigned char overload; a plain 0xF0 is an int and would write four
    // bytes.
    for (Order order : allOrders) write(out, order, static_cast<unsigned char>(0xF0));
  }
  EXPECT_EQ(hex(readFile(path)), "4D 4D 4D 4D F0 F0 F0 F0");
  FileIO in(path.c_str(), binaryIn);
  for (Order order : allOrders) {
    char c = 0;
    read(in, order, c);
    EXPECT_EQ(c, 'M') << nameOf(order);
  }
}

TEST_F(FileIOTest, AMidiHeaderWrittenFieldByField) {
  {
    FileIO out(path.c_str(), binaryOut);
    for (char c : std::string("MThd")) out.writeBigEndian(c);
    // Written as four bytes although the type is unsigned long. The value 6 is the length of the
    // three two-byte fields that follow, the last of which is 1000, or 03 E8.
    out.writeBigEndian(6UL);
    out.writeBigEndian(static_cast<short>(0));
    out.writeBigEndian(static_cast<short>(1));
    out.writeBigEndian(static_cast<short>(1000));
  }
  EXPECT_EQ(hex(readFile(path)), "4D 54 68 64 00 00 00 06 00 00 00 01 03 E8");
}

// flipBytes(flipBytes(x)) == x, checked on storage so that NaN patterns,
// negative zero and values whose reversal is a NaN are compared bit for bit.
TEST(FileIOFlipBytes, FlippingTwiceGivesBackEveryBit) {
  auto check = [](auto value) {
    using T = decltype(value);
    const T flipped = FileIO::flipBytes(value);
    // Leaves out eight-byte longs: only their low 32 bits are flipped, so their storage is not a
    // plain reversal. The round trip below is still checked for them.
    if constexpr (sizeof(T) == sizeof(int) || sizeof(T) <= 2 || std::is_same_v<T, double>) {
      EXPECT_EQ(hex(storageOf(flipped)), hex(reversed(storageOf(value))));
    }
    EXPECT_EQ(hex(storageOf(FileIO::flipBytes(flipped))), hex(storageOf(value)));
  };
  for (char v : {'\0', 'M', '\xFF'}) check(v);
  for (unsigned char v : {0, 0x7F, 0xFF}) check(static_cast<unsigned char>(v));
  for (short v : {0, 1, -2, 0x7FFF, -0x8000}) check(static_cast<short>(v));
  for (unsigned short v : {0, 1, 0xFFFE}) check(static_cast<unsigned short>(v));
  for (int v : {0, 1, -2, 0x7FFFFFFF, -0x7FFFFFFF - 1}) check(v);
  for (unsigned v : {0u, 6u, 0xFF000000u, 0xFFFFFFFFu}) check(v);
  // These values fit in 32 bits. A larger long would lose its upper half in the first flip and
  // could not come back.
  for (long v : {0L, 6L, -2L, 0xFFL, 0x7FFFFFFFL, -0x80000000L}) check(v);
  for (unsigned long v : {0UL, 6UL, 0x80UL, 0xFFFFFFFFUL}) check(v);
  for (std::uint32_t bits : {0x3F800000u, 0x80000000u, 0x7F800001u, 0xFFBFFFFFu, 0x7FC00000u,
                             0x0100807Fu, 0x0000C07Fu, 0x00000001u, 0x7F800000u})
    check(floatBits(bits));
  for (std::uint64_t bits :
       {0x3FF0000000000000ull, 0x8000000000000000ull, 0x7FF0000000000001ull, 0xFFF7FFFFFFFFFFFFull,
        0x7FF8000000000000ull, 0x010000000000F07Full, 0x0000000000000001ull, 0x7FF0000000000000ull})
    check(doubleBits(bits));
}

TEST(FileIOFlipBytes, ReversesTheOnFileBytes) {
  EXPECT_EQ(FileIO::flipBytes('M'), 'M');
  EXPECT_EQ(FileIO::flipBytes(static_cast<short>(0x0102)), 0x0201);
  EXPECT_EQ(FileIO::flipBytes(static_cast<unsigned short>(0xFF00)), 0x00FF);
  EXPECT_EQ(FileIO::flipBytes(0x01020304), 0x04030201);
  EXPECT_EQ(FileIO::flipBytes(6u), 0x06000000u);
  EXPECT_EQ(FileIO::flipBytes(6UL), 0x06000000UL);
  // A long is a 32-bit quantity: the reversed number is sign-extended.
  EXPECT_EQ(FileIO::flipBytes(0xFFL), -0x01000000L);
  // The same bits as in the signed case above, 0xFF000000, but without a sign to extend the value
  // stays positive.
  EXPECT_EQ(FileIO::flipBytes(0xFFUL), 0xFF000000UL);
  // Values whose reversal is a signalling NaN come out as exactly that pattern.
  EXPECT_EQ(hex(storageOf(FileIO::flipBytes(floatBits(0x0100807Fu)))),
            hex(storageOf(floatBits(0x7F800001u))));
  EXPECT_EQ(hex(storageOf(FileIO::flipBytes(doubleBits(0x010000000000F07Full)))),
            hex(storageOf(doubleBits(0x7FF0000000000001ull))));
  // On a little-endian host 1.0 is stored with 3F last, so the flipped value has its storage in
  // big-endian order.
  EXPECT_EQ(hex(storageOf(FileIO::flipBytes(1.0))), "3F F0 00 00 00 00 00 00");
}

// Reads meeting the end of the file: the bytes that remain land at the front
// of the variable's storage, the rest keeps its old bytes, and the reversing
// reads reverse the result.
TEST_F(FileIOTest, ShortReadsFillWhatRemainsAndSetEndOfFile) {
  // The initial double lies in memory as 88 77 66 55 44 33 22 11 on such a host. Three bytes read
  // give AA BB CC 55 44 33 22 11, and a reversing read then turns all eight bytes round, old ones
  // included.
  if (!littleEndianHost) GTEST_SKIP() << "storage layouts below are those of a little-endian host";
  struct Case {
    Order order;
    const char* expectedStorage;  // of the double 0x1122334455667788 after reading AA BB CC
  };
  const Case cases[] = {
      {Order::Machine, "AA BB CC 55 44 33 22 11"},
      {Order::Little, "AA BB CC 55 44 33 22 11"},
      {Order::NotMachine, "11 22 33 44 55 CC BB AA"},
      {Order::Big, "11 22 33 44 55 CC BB AA"},
  };
  writeFile(path, "\xAA\xBB\xCC");
  for (const Case& c : cases) {
    SCOPED_TRACE(nameOf(c.order));
    FileIO in(path.c_str(), binaryIn);
    double value = doubleBits(0x1122334455667788ull);
    read(in, c.order, value);
    EXPECT_TRUE(in.eof());
    // Fewer bytes than requested sets the fail bit together with the end-of-file bit, while gcount
    // still tells how many arrived.
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(in.gcount(), 3);
    EXPECT_EQ(hex(storageOf(value)), c.expectedStorage);
  }
}

// On a little-endian host the machine-order read leaves AA BB 22 11 in the field, which is
// 0x1122BBAA. The reversing read makes it 0xAABB2211; its top bit is set, so the signed long is
// extended to -0x5544DDEF while the unsigned one keeps the positive number.
TEST_F(FileIOTest, ShortReadsIntoLongsKeepThemThirtyTwoBitNumbers) {
  writeFile(path, "\xAA\xBB");
  struct Case {
    Order order;
    long expectedLong;
    unsigned long expectedUnsigned;
  };
  // The on-file image of 0x11223344 is 44 33 22 11; AA BB replace its first two bytes.
  const Case cases[] = {
      {littleEndianHost ? Order::Machine : Order::NotMachine, 0x1122BBAAL, 0x1122BBAAUL},
      {littleEndianHost ? Order::NotMachine : Order::Machine, -0x5544DDEFL, 0xAABB2211UL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(nameOf(c.order));
    FileIO first(path.c_str(), binaryIn);
    long l = 0x11223344L;
    read(first, c.order, l);
    EXPECT_TRUE(first.eof());
    EXPECT_EQ(l, c.expectedLong);

    FileIO second(path.c_str(), binaryIn);
    unsigned long ul = 0x11223344UL;
    read(second, c.order, ul);
    EXPECT_TRUE(second.eof());
    EXPECT_EQ(ul, c.expectedUnsigned);
  }
}

TEST_F(FileIOTest, AReadAtTheVeryEndChangesNothingButTheReversingReadsStillReverse) {
  writeFile(path, "");
  for (Order order : allOrders) {
    SCOPED_TRACE(nameOf(order));
    FileIO in(path.c_str(), binaryIn);
    int value = 0x01020304;
    read(in, order, value);
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(in.gcount(), 0);
    // The reversal happens even when no byte was read, so callers must check the stream before
    // using the value. On a little-endian host the reversing orders are Big and NotMachine, and
    // 0x01020304 comes back as 0x04030201.
    const bool reverses = order == Order::NotMachine || (order == Order::Big) == littleEndianHost;
    EXPECT_EQ(value, reverses ? 0x04030201 : 0x01020304);
  }
}

TEST_F(FileIOTest, WritesToAStreamThatFailedToOpenAreDropped) {
  const std::string missing = dir.file("no-such-folder/out.bin");
  // The folder does not exist, so the open cannot create the file. The stream stays failed, and
  // the writes below must neither clear that state nor make the file appear.
  FileIO out(missing.c_str(), binaryOut);
  EXPECT_FALSE(out.is_open());
  EXPECT_TRUE(out.fail());
  out.writeBigEndian(6UL);
  out.writeLittleEndian(1.0);
  EXPECT_TRUE(out.fail());
  EXPECT_NE(::access(missing.c_str(), F_OK), 0);

  FileIO unopened;
  EXPECT_FALSE(unopened.is_open());
  int value = 5;
  // Machine order involves no reversal, so a read that delivers nothing leaves the 5 as it was.
  unopened.readMachineEndian(value);
  EXPECT_TRUE(unopened.fail());
  EXPECT_EQ(value, 5);
}

TEST_F(FileIOTest, DestroyingThroughTheStreamBaseClosesAndFlushes) {
  std::unique_ptr<std::fstream> stream = std::make_unique<FileIO>(path.c_str(), binaryOut);
  // The typed writes belong to FileIO, so the base pointer has to be cast down; this is valid
  // because the object was made as a FileIO.
  static_cast<FileIO&>(*stream).writeBigEndian(0x01020304);
  // Deletes through std::fstream, whose virtual destructor leads to that of FileIO. The four bytes
  // may still be in the buffer until then.
  stream.reset();
  EXPECT_EQ(hex(readFile(path)), "01 02 03 04");
}

TEST_F(FileIOTest, ReadsAndWritesShareOneStream) {
  // With in and out alone the file would have to exist already; trunc makes the open create it.
  FileIO file(path.c_str(), std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
  ASSERT_TRUE(file.is_open());
  file.writeBigEndian(1.5f);
  file.writeLittleEndian(static_cast<unsigned short>(0xBEEF));
  // Goes back to the first byte. A file stream also needs a seek between writing and reading,
  // since both directions share one position.
  file.seekg(0);
  float f = 0;
  unsigned short us = 0;
  file.readBigEndian(f);
  file.readLittleEndian(us);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(us, 0xBEEF);
}

// ---- permissions of created files ----

mode_t permissionsOf(const std::string& path) {
  struct stat info {};
  // A failed stat returns 07777, which no test here expects, so a file that was not created shows
  // up as a mismatch.
  if (::stat(path.c_str(), &info) != 0) return 07777;
  // The mask drops the file type, which st_mode also holds, and keeps the permission and special
  // bits.
  return info.st_mode & 07777;
}

// Sets the process-wide umask for one scope. The destructor restores the old value even when a
// failed ASSERT leaves the test early; otherwise later tests would create their files under this
// mask.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : saved_(::umask(mask)) {}
  ~UmaskScope() { ::umask(saved_); }

 private:
  mode_t saved_;
};

TEST_F(FileIOTest, CreatedFilesGetReadWriteForOwnerAndGroupBeforeTheUmask) {
  struct Case {
    mode_t umask;
    mode_t expected;
  };
  // Each expected value is 0664 with the bits of the umask removed: 027 takes away group write and
  // the read for others, which leaves 0640.
  for (const Case& c : {Case{0, 0664}, Case{022, 0644}, Case{027, 0640}, Case{077, 0600}}) {
    SCOPED_TRACE(c.umask);
    UmaskScope mask(c.umask);
    // A new name for each mask, because an existing file would keep the permissions it got first.
    const std::string name = dir.file("created-" + std::to_string(c.umask));
    {
      FileIO out(name.c_str(), std::ios::out);
      ASSERT_TRUE(out.is_open());
      out.writeBigEndian(6UL);
    }
    EXPECT_EQ(permissionsOf(name), c.expected);
    EXPECT_EQ(hex(readFile(name)), "00 00 00 06");
  }
}

TEST_F(FileIOTest, EveryCreatingOpenGivesTheSamePermissions) {
  // With an empty umask the permissions requested by the open are seen unchanged.
  UmaskScope mask(0);
  const std::ios::openmode creating[] = {
      std::ios::out,
      std::ios::out | std::ios::trunc,
      std::ios::app,
      std::ios::out | std::ios::app | std::ios::binary,
      std::ios::in | std::ios::out | std::ios::trunc,
      std::ios::in | std::ios::app,
      std::ios::out | std::ios::ate,
      std::ios::out | std::ios::__noreplace,
  };
  int n = 0;
  for (std::ios::openmode mode : creating) {
    SCOPED_TRACE(static_cast<int>(mode));
    // The counter gives each mode a file that does not exist yet, so each open has to create it.
    const std::string name = dir.file("mode-" + std::to_string(n++));
    FileIO file;
    file.open(name, mode);
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(permissionsOf(name), 0664u);
    file.writeBigEndian(static_cast<short>(0x0102));
    file.close();
    EXPECT_EQ(hex(readFile(name)), "01 02");
  }
}

TEST_F(FileIOTest, ExistingFilesKeepTheirPermissions) {
  UmaskScope mask(0);
  writeFile(path, "old contents");
  // Differs from the 0664 that a new file would get, so a file that was replaced or had its mode
  // reset would be noticed.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  {
    FileIO out(path.c_str(), std::ios::out | std::ios::trunc);
    ASSERT_TRUE(out.is_open());
    out.writeBigEndian('x');
  }
  EXPECT_EQ(permissionsOf(path), 0600u);
  // The old text is gone, so the open did truncate the file while leaving its mode alone. The
  // append below then adds to this x.
  EXPECT_EQ(readFile(path), "x");
  {
    FileIO out(path.c_str(), std::ios::app);
    out.writeBigEndian('y');
  }
  EXPECT_EQ(permissionsOf(path), 0600u);
  EXPECT_EQ(readFile(path), "xy");
}

// The fixture only names the file and does not make it, so each mode must fail without creating
// it. A mode that did would also spoil the cases after it.
TEST_F(FileIOTest, OpensThatDoNotCreateLeaveNoFileBehind) {
  const std::ios::openmode modes[] = {
      std::ios::in,                  // reading only never creates
      std::ios::in | std::ios::out,  // nor does updating
      std::ios::trunc,               // modes the stream refuses
      std::ios::in | std::ios::out | std::ios::trunc | std::ios::app,
      std::ios::app | std::ios::__noreplace,
  };
  for (std::ios::openmode mode : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
    FileIO file(path.c_str(), mode);
    EXPECT_FALSE(file.is_open());
    EXPECT_TRUE(file.fail());
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
  }
}

TEST_F(FileIOTest, OpeningAnOpenStreamAgainFailsAndCreatesNothing) {
  UmaskScope mask(0);
  const std::string other = dir.file("other.bin");
  FileIO file(path.c_str(), binaryOut);
  ASSERT_TRUE(file.is_open());
  // Opening a stream that is already open fails. The refusal has to come before the new file is
  // created, or an empty one would be left behind.
  file.open(other, binaryOut);
  EXPECT_TRUE(file.fail());
  EXPECT_NE(::access(other.c_str(), F_OK), 0);
  // The first file stays open and usable.
  file.clear();
  // Works only after the clear above, since a stream skips writes while its fail bit is set.
  file.writeBigEndian(static_cast<short>(0x0102));
  file.close();
  EXPECT_EQ(hex(readFile(path)), "01 02");
  EXPECT_EQ(permissionsOf(path), 0664u);
}

TEST_F(FileIOTest, ExclusiveCreationRefusesAnExistingFile) {
  writeFile(path, "keep");
  // __noreplace is the exclusive-creation flag of libstdc++: the open fails if the name exists,
  // and it must fail before truncating, so the old contents remain.
  FileIO out(path.c_str(), std::ios::out | std::ios::__noreplace);
  EXPECT_FALSE(out.is_open());
  EXPECT_EQ(readFile(path), "keep");
}

// A creating open may write to the new file even when the umask takes the
// owner's write permission away; only the file's bits say read-only.
TEST_F(FileIOTest, ACreatedFileIsWritableEvenUnderAUmaskWithoutOwnerWrite) {
  // The child may switch to another user, who must still be able to create a file in this
  // directory.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string name = dir.file("read-only-by-umask");
  // The changes of user and umask are confined to the child, so the parent keeps its rights and
  // can read and remove the files.
  auto r = runInChild([&] {
    // Root could write anyway; an ordinary user shows the difference.
    if (::geteuid() == 0 && ::setuid(65534) != 0) return;
    ::umask(0222);
    FileIO out(name.c_str(), std::ios::out | std::ios::binary);
    out.writeBigEndian(0x0A0B0C0D);
    out.close();
    // Reports through standard output, because a failed assertion in the child would not reach the
    // parent's test result. If the change of user fails, nothing is printed and the comparison
    // below fails.
    std::cout << (out.fail() ? "failed" : "written");
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "written");
  // 0664 without the bits of 0222 leaves 0444, read permission only, although the open stream
  // could write.
  EXPECT_EQ(permissionsOf(name), 0444u);
  EXPECT_EQ(hex(readFile(name)), "0A 0B 0C 0D");
}

}  // namespace

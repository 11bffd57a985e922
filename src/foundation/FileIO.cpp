#include "FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "foundation/DiagnosticHook.h"

namespace {

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "float must be IEEE single");
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8,
              "double must be IEEE double");
static_assert(sizeof(short) == 2 && sizeof(int) == 4 && sizeof(long) >= 4,
              "unsupported integer sizes");

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kMachineIsLittleEndian = true;
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kMachineIsLittleEndian = false;
#else
#error "unknown byte order"
#endif

// The type whose bytes go to the file: long and unsigned long travel as
// 32-bit numbers even where the language's long is wider.
template <class T>
struct OnFile {
  using type = T;
};
template <>
struct OnFile<long> {
  using type = std::int32_t;
};
template <>
struct OnFile<unsigned long> {
  using type = std::uint32_t;
};

template <class T>
using OnFileType = typename OnFile<T>::type;

template <class T>
using Image = std::array<unsigned char, sizeof(OnFileType<T>)>;

// Where the on-file bytes sit inside the variable: its low-order end.
template <class T>
constexpr std::size_t kImageOffset = kMachineIsLittleEndian ? 0 : sizeof(T) - sizeof(OnFileType<T>);

// The variable's on-file bytes in machine order. Copied from its storage, so
// an uninitialized destination is never read as a value and a float is never
// loaded into a register that could quiet a signalling NaN.
template <class T>
Image<T> imageOf(const T& value) {
  Image<T> image;
  std::memcpy(image.data(), reinterpret_cast<const unsigned char*>(&value) + kImageOffset<T>,
              image.size());
  return image;
}

template <class T>
void store(const Image<T>& image, T& value) {
  if constexpr (std::is_same_v<OnFileType<T>, T>) {
    std::memcpy(&value, image.data(), image.size());
  } else {
    OnFileType<T> narrow;
    std::memcpy(&narrow, image.data(), image.size());
    value = narrow;  // sign- or zero-extends the 32-bit number
  }
}

// On a short read the stream fills only the leading bytes; the others keep
// what the variable held.
template <class T>
void readMachine(std::istream& stream, T& value) {
  Image<T> image = imageOf(value);
  stream.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
  store(image, value);
}

template <class T>
void readReversed(std::istream& stream, T& value) {
  Image<T> image = imageOf(value);
  stream.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
  std::reverse(image.begin(), image.end());
  store(image, value);
}

template <class T>
void writeMachine(std::ostream& stream, const T& value) {
  const Image<T> image = imageOf(value);
  stream.write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
}

template <class T>
void writeReversed(std::ostream& stream, const T& value) {
  Image<T> image = imageOf(value);
  std::reverse(image.begin(), image.end());
  stream.write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
}

template <class T>
T flip(const T& value) {
  Image<T> image = imageOf(value);
  std::reverse(image.begin(), image.end());
  T result{};
  store(image, result);
  return result;
}

// The open modes under which the stream's open creates a missing file: the
// "w", "a", "w+" and "a+" rows of the filebuf open table, and the exclusive
// forms of the "w" rows.
bool createsFile(std::ios_base::openmode mode) {
  using std::ios_base;
  const ios_base::openmode in = ios_base::in, out = ios_base::out, trunc = ios_base::trunc,
                           app = ios_base::app;
  const ios_base::openmode core = mode & (in | out | trunc | app);
  const bool writing = core == out || core == (out | trunc) || core == (in | out | trunc);
  const bool appending =
      core == app || core == (out | app) || core == (in | app) || core == (in | out | app);
  return writing || (appending && !(mode & ios_base::__noreplace));
}

// A creating open gets the access it asks for whatever the umask leaves of
// the permission bits; opening the file made here by name does not, so the
// owner is granted that access while the stream opens it.
class OwnerAccess {
 public:
  OwnerAccess(int descriptor, std::ios_base::openmode mode) : fd(descriptor) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return;
    created = info.st_mode & 07777;
    mode_t needed = 0;
    if (mode & std::ios_base::in) needed |= S_IRUSR;
    if (mode & (std::ios_base::out | std::ios_base::app)) needed |= S_IWUSR;
    changedQ = (created & needed) != needed && ::fchmod(fd, created | needed) == 0;
  }
  ~OwnerAccess() {
    if (changedQ) ::fchmod(fd, created);
  }
  OwnerAccess(const OwnerAccess&) = delete;
  OwnerAccess& operator=(const OwnerAccess&) = delete;

 private:
  int fd;
  mode_t created = 0;
  bool changedQ = false;
};

}  // namespace

namespace {

// What a stream still buffers reaches its file even when the process ends
// without running destructors.
void flushAtEnd(void* stream) { static_cast<FileIO*>(stream)->flush(); }

}  // namespace

FileIO::FileIO() { tamblo::detail::addEndFinish(this, flushAtEnd); }

FileIO::FileIO(const char* filename, int state) : FileIO() {
  open(filename, static_cast<std::ios_base::openmode>(state));
}

FileIO::~FileIO() { tamblo::detail::removeEndFinish(this); }

// The standard stream creates files with 0666, so a file this open would
// create is made here first, atomically, with 0664; the stream then opens
// the file that now exists. A file that was there already is left alone.
void FileIO::open(const char* filename, std::ios_base::openmode mode) {
  int fd = -1;
  // An open stream refuses another open; nothing may be created for it.
  if (filename != nullptr && !is_open() && createsFile(mode)) {
    fd = ::open(filename, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0664);
  }
  if (fd < 0) {
    std::fstream::open(filename, mode);
    return;
  }
  {
    OwnerAccess access(fd, mode);
    // The exclusive creation above already made sure the file is new.
    std::fstream::open(filename, mode & ~std::ios_base::__noreplace);
  }
  ::close(fd);
  // Leave nothing behind when the stream refuses the mode.
  if (!is_open()) ::unlink(filename);
}

void FileIO::open(const std::string& filename, std::ios_base::openmode mode) {
  open(filename.c_str(), mode);
}

#define TAMBLO_FILEIO_TYPED_OPERATIONS(T)                                              \
  void FileIO::readMachineEndian(T& value) { readMachine(*this, value); }              \
  void FileIO::readNotMachineEndian(T& value) { readReversed(*this, value); }          \
  void FileIO::writeMachineEndian(T value) { writeMachine(*this, value); }             \
  void FileIO::writeNotMachineEndian(T value) { writeReversed(*this, value); }         \
  void FileIO::readBigEndian(T& value) {                                               \
    kMachineIsLittleEndian ? readNotMachineEndian(value) : readMachineEndian(value);   \
  }                                                                                    \
  void FileIO::readLittleEndian(T& value) {                                            \
    kMachineIsLittleEndian ? readMachineEndian(value) : readNotMachineEndian(value);   \
  }                                                                                    \
  void FileIO::writeBigEndian(T value) {                                               \
    kMachineIsLittleEndian ? writeNotMachineEndian(value) : writeMachineEndian(value); \
  }                                                                                    \
  void FileIO::writeLittleEndian(T value) {                                            \
    kMachineIsLittleEndian ? writeMachineEndian(value) : writeNotMachineEndian(value); \
  }                                                                                    \
  T FileIO::flipBytes(T value) { return flip(value); }

TAMBLO_FILEIO_TYPED_OPERATIONS(char)
TAMBLO_FILEIO_TYPED_OPERATIONS(unsigned char)
TAMBLO_FILEIO_TYPED_OPERATIONS(short)
TAMBLO_FILEIO_TYPED_OPERATIONS(unsigned short)
TAMBLO_FILEIO_TYPED_OPERATIONS(int)
TAMBLO_FILEIO_TYPED_OPERATIONS(unsigned int)
TAMBLO_FILEIO_TYPED_OPERATIONS(long)
TAMBLO_FILEIO_TYPED_OPERATIONS(unsigned long)
TAMBLO_FILEIO_TYPED_OPERATIONS(float)
TAMBLO_FILEIO_TYPED_OPERATIONS(double)

#undef TAMBLO_FILEIO_TYPED_OPERATIONS

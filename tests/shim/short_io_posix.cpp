// A preload library for the tests: every read and write on a regular file or
// a pipe passes at most KELVORAN_SHORT_IO bytes (7 when unset), so that a
// program run with it sees nothing but short transfers. Terminals, devices
// and sockets are left alone.
//
// The library defines both names of each positioned call, pread and pread64,
// so that it catches a program built with 64-bit file offsets or without
// them; it is compiled without them itself, for with them the headers make
// pread another name of pread64.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr size_t kDefaultLimit = 7;

size_t Limit() {
  const char* text = std::getenv("KELVORAN_SHORT_IO");
  if (text == nullptr || *text == '\0') return kDefaultLimit;
  const unsigned long limit = std::strtoul(text, nullptr, 10);
  return limit == 0 ? kDefaultLimit : limit;
}

// The count to pass on for a transfer of `count` bytes on fd.
size_t Shortened(int fd, size_t count) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode))) return count;
  const size_t limit = Limit();
  return count > limit ? limit : count;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using ReadFunction = ssize_t (*)(int, void*, size_t);
using WriteFunction = ssize_t (*)(int, const void*, size_t);
using PreadFunction = ssize_t (*)(int, void*, size_t, off64_t);
using PwriteFunction = ssize_t (*)(int, const void*, size_t, off64_t);

}  // namespace

extern "C" {

ssize_t read(int fd, void* data, size_t count) {
  static const ReadFunction next = Next<ReadFunction>("read");
  return next(fd, data, Shortened(fd, count));
}

ssize_t write(int fd, const void* data, size_t count) {
  static const WriteFunction next = Next<WriteFunction>("write");
  return next(fd, data, Shortened(fd, count));
}

ssize_t pread64(int fd, void* data, size_t count, off64_t offset) {
  static const PreadFunction next = Next<PreadFunction>("pread64");
  return next(fd, data, Shortened(fd, count), offset);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset) {
  static const PwriteFunction next = Next<PwriteFunction>("pwrite64");
  return next(fd, data, Shortened(fd, count), offset);
}

// The calls with off_t offsets: 64 bits on a 64-bit system, 32 on armhf.
ssize_t pread(int fd, void* data, size_t count, off_t offset) { return pread64(fd, data, count, offset); }

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
  return pwrite64(fd, data, count, offset);
}

}  // extern "C"

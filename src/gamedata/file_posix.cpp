/*
 * Does positioned I/O on POSIX descriptors and turns each outcome into a 16-bit result code. A
 * descriptor comes from one of the two openers, which share Open, goes through the transfer and
 * counting functions, and ends in SyncAndClose. Every transfer carries its own offset, so the
 * calls depend on no shared file position. A negative descriptor is answered with 103 before any
 * system call on it.
 */
#include "gamedata/file_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "text/host_files_posix.h"

namespace kv {
namespace {

std::uint16_t Open(const Text& name, int flags, int& fd) {
  fd = -1;
  const HostPath host = ResolveHostPath(name);
  if (host.result != 0) return host.result;
  int opened;
  do {
    opened = open(host.path.c_str(), flags | O_RDWR | O_CLOEXEC, 0666);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return ResultOfMissing(host.path, errno, IoDirection::kOther);
  fd = opened;
  return 0;
}

}  // namespace

std::uint16_t OpenForUpdate(const Text& name, int& fd) { return Open(name, 0, fd); }

std::uint16_t OpenOrCreate(const Text& name, int& fd) { return Open(name, O_CREAT, fd); }

std::uint16_t CheckPositionable(int fd) { return fd >= 0 ? 0 : 103; }

std::uint16_t ReadAt(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t size) {
  if (fd < 0) return 103;
  std::size_t done = 0;
  // A short transfer resumes where it stopped: with 60 of 100 bytes read, the next pread asks for
  // 40 at offset + 60.
  while (done < size) {
    const ssize_t n = pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return 100;  // no whole record there
    } else if (errno != EINTR) {
      return ResultFromErrno(errno, IoDirection::kRead);
    }
  }
  return 0;
}

std::uint16_t WriteAt(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  if (fd < 0) return 103;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return 101;
    } else if (errno != EINTR) {
      return ResultFromErrno(errno, IoDirection::kWrite);
    }
  }
  return 0;
}

std::uint16_t CountWholeRecords(int fd, std::size_t recordLength, std::uint64_t& count) {
  count = 0;
  if (fd < 0) return 103;
  struct stat info;
  if (fstat(fd, &info) != 0) return ResultFromErrno(errno, IoDirection::kRead);
  // The division drops a partial record: 3000 bytes at a recordLength of 1426 count as 2.
  // recordLength must not be 0.
  count = static_cast<std::uint64_t>(info.st_size) / recordLength;
  return 0;
}

std::uint16_t SyncAndClose(int& fd) {
  if (fd < 0) return 103;
  std::uint16_t result = 0;
  // EINVAL and EROFS mean that this descriptor does not support syncing, so they are not counted
  // as lost data.
  if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
    result = ResultFromErrno(errno, IoDirection::kWrite);
  // An fsync failure takes precedence over one from close.
  if (close(fd) != 0 && result == 0 && errno != EINTR) result = ResultFromErrno(errno, IoDirection::kWrite);
  fd = -1;
  return result;
}

}  // namespace kv

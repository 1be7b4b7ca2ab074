/*
 * Carries DOS-style file names, open modes and result codes over to POSIX calls. Functions that
 * open, remove or rename by name go through ResolveHostPath first and return its code when it
 * fails; the rest work on a descriptor or on a finished host path. Failures come back as a
 * HostResult, a result code with the errno behind it, or errno 0 when no system call failed.
 * Interrupted opens and reads call StopIfSignalled before they try again, whereas WriteAll and
 * WriteAt carry on, so that a stop does not leave their data half written.
 */
#include "text/host_files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "program_exit.h"

namespace kv {
namespace {

// The game's files are read and written at 64-bit offsets; a 32-bit system
// needs the build's _FILE_OFFSET_BITS=64 for them.
static_assert(sizeof(off_t) == 8, "off_t must have 64 bits: build with -D_FILE_OFFSET_BITS=64");

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Independent of the locale: bytes above 127 are left alone, so accented letters match only when
// they are the same byte.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// lstat does not follow links, so a dangling link counts as existing and its name is kept; the
// later open reports what is wrong with it.
bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The first entry of `directory`, in byte order, that matches `component`
// ignoring ASCII case; empty when there is none.
std::string FindIgnoringCase(const std::string& directory, const std::string& component) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  // A directory that cannot be listed is treated like one without a match.
  if (dir == nullptr) return std::string();
  std::string best;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // readdir gives no fixed order, so the smallest name is taken to make the choice repeatable:
    // for "readme", "README" wins over "Readme" because 'E' sorts before 'e'.
    if (SameIgnoringCase(name, component) && (best.empty() || name < best)) best = name;
  }
  closedir(dir);
  return best;
}

std::string Join(const std::string& base, const std::string& component) {
  if (base.empty()) return component;
  if (base.back() == '/') return base + component;
  return base + "/" + component;
}

// The result code of a failed open of `hostPath` with `error`: ENOENT is 2
// when the directory holding the file exists, 3 when it does not.
std::uint16_t ResultOfMissing(const std::string& hostPath, int error) {
  // Only ENOENT is ambiguous; other errors have one code each.
  if (error != ENOENT) return ResultFromErrno(error, IoDirection::kOther);
  const std::size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return 2;
  // For "/x" the slash is at 0 and the part before it is empty, so the root is named outright.
  const std::string parent = slash == 0 ? "/" : hostPath.substr(0, slash);
  struct stat info;
  if (stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 2;
  return 3;
}

HostResult FromErrno(int error, IoDirection direction) {
  return HostResult{ResultFromErrno(error, direction), error};
}

// The directory part of a host path ("." for a bare name).
std::string DirectoryOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

// kAppend has no O_CREAT and fails on a missing file; kCreateEmptyAppend creates it but also
// empties one that is there.
int FlagsOf(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead: return O_RDONLY;
    case OpenMode::kUpdate: return O_RDWR;
    case OpenMode::kUpdateOrCreate: return O_RDWR | O_CREAT;
    case OpenMode::kAppend: return O_WRONLY | O_APPEND;
    case OpenMode::kCreateEmptyAppend: return O_WRONLY | O_CREAT | O_TRUNC | O_APPEND;
  }
  return O_RDONLY;
}

}  // namespace

// With KELVORAN_DRIVE_C set to /srv/game, "c:\tw\new.dat" gives the base /srv/game and the
// components "tw" and "new.dat". If the directory holds "TW" and that has no such file, the result
// is /srv/game/TW/new.dat. "c:tw" resolves the same way as "c:\tw", as no current directory is
// kept per drive.
HostPath ResolveHostPath(const std::string& name) {
  std::string rest = name;
  std::string base;  // empty: the current directory
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    const char drive = rest[0] >= 'a' ? static_cast<char>(rest[0] - 'a' + 'A') : rest[0];
    const char* mapped = std::getenv((std::string("KELVORAN_DRIVE_") + drive).c_str());
    // A drive without a mapping is refused with code 3 and does not fall back to the current
    // directory.
    if (mapped == nullptr || *mapped == '\0') return HostPath{std::string(), 3};
    base = mapped;
    rest = rest.substr(2);
  } else if (!rest.empty() && IsSeparator(rest[0])) {
    base = "/";
  }

  // Nothing can exist below a missing component, so the search ends there and the remaining names
  // keep the caller's spelling, which is what a newly created file gets.
  bool searching = true;  // false once a component does not exist
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    std::size_t end = i;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    // Reached after trailing separators; repeated ones are skipped as well, so "a//b\" becomes
    // "a/b".
    if (end == i) break;
    std::string component = rest.substr(i, end - i);
    i = end;
    // An exact match is taken first, so a directory listing is needed only when the spelling
    // differs.
    if (searching && !Exists(Join(base, component))) {
      const std::string found = FindIgnoringCase(base, component);
      if (found.empty())
        searching = false;
      else
        component = found;
    }
    base = Join(base, component);
  }
  // An empty name gives ".", so the path handed back is not empty on success.
  return HostPath{base.empty() ? std::string(".") : base, 0};
}

// The direction matters for EIO alone, which is 100 on a read and 101 otherwise.
std::uint16_t ResultFromErrno(int error, IoDirection direction) {
  switch (error) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return 5;
    case EBADF: return 6;
    case EROFS: return 150;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 101;
    case EIO: return direction == IoDirection::kRead ? 100 : 101;
    // An error not listed still gets a nonzero code, as 0 is kept for no error: EEXIST, for one,
    // becomes 5.
    default: return 5;
  }
}

std::string HostErrorText(const HostResult& r) {
  // The errno says more than the code, so it comes first. The codes below serve results made
  // without one, such as 100 from ReadAt at the end of a file; an unmapped drive reads "result
  // code 3".
  if (r.error != 0) return std::strerror(r.error);
  switch (r.code) {
    case 5: return "not a regular file";
    case 100: return "no whole record there";
    case 101: return "not all of it could be written";
    default: return "result code " + std::to_string(r.code);
  }
}

HostResult OpenHostFile(const std::string& name, OpenMode mode, int& fd, FileKind kind) {
  fd = -1;
  const HostPath host = ResolveHostPath(name);
  if (host.result != 0) return HostResult{host.result, 0};
  // For a regular file the open is non-blocking, because opening a FIFO could otherwise wait for
  // its other end before the type check below is reached.
  const bool regular = kind == FileKind::kRegular;
  int opened;
  for (;;) {
    // O_NOCTTY: a terminal given as a file never becomes the controlling one.
    opened = open(host.path.c_str(), FlagsOf(mode) | O_CLOEXEC | O_NOCTTY | (regular ? O_NONBLOCK : 0), 0666);
    if (opened >= 0 || errno != EINTR) break;
    StopIfSignalled();  // else the call is tried again
  }
  if (opened < 0) {
    // Saved first, since the stat in ResultOfMissing can overwrite errno.
    const int error = errno;
    return HostResult{ResultOfMissing(host.path, error), error};
  }
  if (regular) {
    struct stat info;
    // The type is checked on the open descriptor and not on the path, so it holds for the very
    // file that will be used. On refusal `fd` is still -1.
    if (fstat(opened, &info) != 0 || !S_ISREG(info.st_mode)) {
      close(opened);
      return kNotARegularFile;
    }
    // O_NONBLOCK was wanted for the open only.
    fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK);
  }
  fd = opened;
  return HostResult{};
}

HostResult CreateFreshFile(const std::string& name, int& fd) {
  fd = -1;
  const HostPath host = ResolveHostPath(name);
  if (host.result != 0) return HostResult{host.result, 0};
  // The old entry is removed, not emptied: a link goes without its target being touched, and
  // anyone holding the old file open keeps its contents. A missing file is fine here.
  if (unlink(host.path.c_str()) != 0 && errno != ENOENT) return FromErrno(errno, IoDirection::kWrite);
  int opened;
  for (;;) {
    // O_EXCL makes the open fail if the name has come back since the unlink, so a success means a
    // new file.
    opened = open(host.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (opened >= 0 || errno != EINTR) break;
    StopIfSignalled();  // else the call is tried again
  }
  if (opened < 0) {
    const int error = errno;
    return HostResult{ResultOfMissing(host.path, error), error};
  }
  fd = opened;
  return HostResult{};
}

// One successful read, which may return fewer bytes than asked for; success with `got` 0 is the
// end of the file.
HostResult ReadSome(int fd, char* data, std::size_t size, std::size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t n = read(fd, data, size);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return HostResult{};
    }
    if (errno != EINTR) return FromErrno(errno, IoDirection::kRead);
    StopIfSignalled();  // else the call is tried again
  }
}

HostResult WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      // A write may take only part: of 10 bytes with 4 taken, the next round offers the 6 from
      // offset 4.
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      // A non-blocking descriptor that is full is waited on without a time limit. The result of
      // poll can be ignored, as the next write shows the state anyway.
      poll(&p, 1, -1);
      continue;
    }
    // A write that takes nothing without an error is reported as a full disk; trying again could
    // loop for ever.
    return FromErrno(n < 0 ? errno : ENOSPC, IoDirection::kWrite);
  }
  return HostResult{};
}

// Writes from the front of `bytes` and leaves there what did not go out. A pending stop can end it
// early with a success result, so the caller must look at `bytes` to know whether all was written.
HostResult WriteFront(int fd, std::string& bytes) {
  std::size_t done = 0;
  HostResult result;
  while (done < bytes.size()) {
    std::size_t size = bytes.size() - done;
    if (StopPending()) {
      // The run is to stop: a write may go out only as far as it cannot
      // block (PIPE_BUF bytes when the pipe or terminal has room), so that
      // a reader that has stalled never holds the stop up.
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 0) <= 0 || (p.revents & POLLOUT) == 0) break;
      // With PIPE_BUF at 4096, 10000 bytes go out as 4096, 4096 and 1808, with a fresh poll before
      // each.
      if (size > PIPE_BUF) size = PIPE_BUF;
    }
    const ssize_t n = write(fd, bytes.data() + done, size);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      if (StopPending()) break;  // the stop comes first; the rest waits
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, -1) < 0 && errno == EINTR && StopPending()) break;
      continue;
    }
    result = FromErrno(n < 0 ? errno : ENOSPC, IoDirection::kWrite);
    break;
  }
  // Done on failure as well, so that a later call does not repeat bytes already written.
  bytes.erase(0, done);
  return result;
}

// Fills the whole buffer or fails. The end of the file gives 100 even after some bytes were read,
// so `data` may be partly overwritten then. pread leaves the file position alone.
HostResult ReadAt(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return HostResult{100, 0};  // no whole record there
    } else if (errno != EINTR) {
      return FromErrno(errno, IoDirection::kRead);
    } else {
      StopIfSignalled();  // else the call is tried again
    }
  }
  return HostResult{};
}

HostResult WriteAt(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      // No errno belongs to this case, so HostErrorText falls back on the text for 101.
      return HostResult{101, 0};
    } else if (errno != EINTR) {
      return FromErrno(errno, IoDirection::kWrite);
    }
  }
  return HostResult{};
}

HostResult FileSize(int fd, std::uint64_t& size) {
  size = 0;
  struct stat info;
  if (fstat(fd, &info) != 0) return FromErrno(errno, IoDirection::kRead);
  size = static_cast<std::uint64_t>(info.st_size);
  return HostResult{};
}

HostResult TruncateFile(int fd, std::uint64_t size) {
  while (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return FromErrno(errno, IoDirection::kWrite);
  }
  return HostResult{};
}

HostResult ReserveSpace(int fd, std::uint64_t offset, std::uint64_t length) {
  // FALLOC_FL_KEEP_SIZE leaves the file size as it is, so readers see no added bytes, while a lack
  // of space shows before the data is written.
  while (fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length)) != 0) {
    // Success is therefore no promise that space was reserved; later writes must still be checked.
    if (errno == EOPNOTSUPP || errno == ENOSYS) return HostResult{};  // go on without
    if (errno != EINTR) return FromErrno(errno, IoDirection::kWrite);
  }
  return HostResult{};
}

HostResult SyncFile(int fd) {
  // A file system that cannot sync (a pipe, a read-only mount) has nothing
  // to flush; an interrupted fsync counts as done.
  if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != EINTR)
    return FromErrno(errno, IoDirection::kWrite);
  return HostResult{};
}

// A lock held elsewhere is not a failure: the result is a success with `busy` set, so callers must
// test both. LOCK_NB makes the call return at once instead of waiting.
HostResult LockFile(int fd, bool exclusive, bool& busy) {
  busy = false;
  while (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      busy = true;
      return HostResult{};
    }
    if (errno != EINTR) return FromErrno(errno, IoDirection::kOther);
  }
  return HostResult{};
}

void UnlockFile(int fd) {
  while (flock(fd, LOCK_UN) != 0 && errno == EINTR) {
  }
}

// The descriptor is closed even when the sync failed, and the sync's error is the one reported,
// since it tells of data that may not be on disk.
HostResult SyncAndClose(int& fd) {
  const HostResult result = SyncFile(fd);
  const HostResult closed = CloseHostFile(fd);
  return Failed(result) ? result : closed;
}

HostResult CloseHostFile(int& fd) {
  const int closing = fd;
  // Cleared before the close, so that after a failure too the caller cannot close the number again
  // when another file may have taken it.
  fd = -1;
  // An interrupted close has freed the descriptor on Linux: it counts as done.
  if (close(closing) != 0 && errno != EINTR) return FromErrno(errno, IoDirection::kWrite);
  return HostResult{};
}

HostResult RemoveHostFile(const std::string& name) {
  const HostPath host = ResolveHostPath(name);
  if (host.result != 0) return HostResult{host.result, 0};
  // A missing file gives 2 here even when its directory is missing, as ResultOfMissing is not
  // asked.
  if (unlink(host.path.c_str()) != 0) return FromErrno(errno, IoDirection::kWrite);
  return HostResult{};
}

HostResult RenameHostFile(const std::string& from, const std::string& to) {
  const HostPath source = ResolveHostPath(from);
  // The target is matched ignoring case too: renaming to "a.dat" where only "A.DAT" exists
  // replaces that file and keeps its spelling.
  const HostPath target = ResolveHostPath(to);
  if (source.result != 0) return HostResult{source.result, 0};
  if (target.result != 0) return HostResult{target.result, 0};
  if (rename(source.path.c_str(), target.path.c_str()) != 0) return FromErrno(errno, IoDirection::kWrite);
  return HostResult{};
}

// Syncing a file does not by itself make its directory entry durable, so a creation, rename or
// removal that must survive a crash needs this as well.
HostResult SyncDirectoryOf(const std::string& name) {
  const HostPath host = ResolveHostPath(name);
  if (host.result != 0) return HostResult{host.result, 0};
  const int dir = open(DirectoryOf(host.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return FromErrno(errno, IoDirection::kWrite);
  int closing = dir;
  return SyncAndClose(closing);
}

// Fills closed descriptors 0 to 2 with /dev/null; otherwise a file opened later could get number 1
// and receive the console's output.
HostResult GuardStandardDescriptors(int& closed) {
  closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, as the lower ones are open.
    const int opened = open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened < 0) return FromErrno(errno, IoDirection::kOther);
    if (opened != fd) {
      close(opened);
      return HostResult{6, EBADF};
    }
    // One bit for each descriptor: with 0 and 2 found closed the value is 1 + 4 = 5.
    closed |= 1 << fd;
  }
  return HostResult{};
}

// Takes the path as it stands, without drive or case matching. stat follows links, so a link to a
// regular file counts, and a missing file is false.
bool IsRegularFile(const std::string& hostPath) {
  struct stat info;
  return stat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace kv

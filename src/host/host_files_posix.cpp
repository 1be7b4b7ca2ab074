// The POSIX side of the host file layer: names resolved ignoring case, files
// opened relative to their directory's descriptor with their type checked
// first, and every call retried or stopped as the header says, each through
// Uninterrupted (signals/interrupted.h).
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/host_files.h"
#include "program_exit.h"
#include "signals/interrupted.h"

namespace kv {
namespace {

// The game's files are read and written at 64-bit offsets; a 32-bit system
// needs the build's _FILE_OFFSET_BITS=64 for them.
static_assert(sizeof(off_t) == 8, "off_t must have 64 bits: build with -D_FILE_OFFSET_BITS=64");

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// The status of a name (lstat: a link itself) or of an open descriptor.
int StatName(int dir, const std::string& name, struct stat& info) {
  return Uninterrupted([&] { return fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW); });
}
int StatFd(int fd, struct stat& info) {
  return Uninterrupted([&] { return fstat(fd, &info); });
}

bool Exists(const std::string& path) {
  struct stat info;
  return StatName(AT_FDCWD, path, info) == 0;
}

// openat, tried again when a signal interrupts it (the run stops there when
// the signal is a stop).
int OpenRetrying(int dir, const std::string& name, int flags, mode_t mode) {
  return Uninterrupted([&] { return openat(dir, name.c_str(), flags, mode); }, OnInterrupt::kStopIfSignalled);
}

// fcntl of a command that takes a number (or none).
int FcntlRetrying(int fd, int command, int value = 0) {
  return Uninterrupted([&] { return fcntl(fd, command, value); });
}

// The text of the symbolic link that the path descriptor `link` stands for.
ssize_t ReadLinkRetrying(int link, char* target, std::size_t size) {
  return Uninterrupted([&] { return readlinkat(link, "", target, size); });
}

// The first entry of the directory, in byte order, that matches `component`
// ignoring ASCII case; empty when there is none. `at` and `directory` name
// the directory as openat takes them.
std::string FindIgnoringCase(int at, const std::string& directory, const std::string& component) {
  const int listing =
      OpenRetrying(at, directory.empty() ? "." : directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (listing < 0) return std::string();
  DIR* dir = Uninterrupted([&] { return fdopendir(listing); });
  if (dir == nullptr) {
    close(listing);
    return std::string();
  }
  std::string best;
  // An interrupted read of the entries has read nothing: it is made again
  // from the same place.
  while (const dirent* entry = Uninterrupted([&] { return readdir(dir); })) {
    const std::string name = entry->d_name;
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

// The result code of a failed open of `hostPath` with `error`: ENOENT is kFileNotFound
// when the directory holding the file exists, kPathNotFound when it does not.
std::uint16_t ResultOfMissing(const std::string& hostPath, int error) {
  if (error != ENOENT) return ResultFromErrno(error, IoDirection::kOther);
  const std::size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return kFileNotFound;
  const std::string parent = slash == 0 ? "/" : hostPath.substr(0, slash);
  struct stat info;
  if (Uninterrupted([&] { return stat(parent.c_str(), &info); }) == 0 && S_ISDIR(info.st_mode))
    return kFileNotFound;
  return kPathNotFound;
}

HostResult FromErrno(int error, IoDirection direction) {
  return HostResult{ResultFromErrno(error, direction), error};
}

int FlagsOf(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead: return O_RDONLY;
    case OpenMode::kUpdate: return O_RDWR;
    case OpenMode::kUpdateOrCreate: return O_RDWR;
    case OpenMode::kAppend: return O_WRONLY | O_APPEND;
    case OpenMode::kAppendOrCreate: return O_WRONLY | O_APPEND;
  }
  return O_RDONLY;
}

bool Creates(OpenMode mode) { return mode == OpenMode::kUpdateOrCreate || mode == OpenMode::kAppendOrCreate; }

// The name a file has in the directory: the name itself when anything stands
// under it, else the first entry (in byte order) that matches it ignoring
// ASCII case, else the name as written.
std::string NameInDir(int dir, const std::string& name) {
  struct stat info;
  if (StatName(dir, name, info) == 0 || errno != ENOENT) return name;
  const std::string found = FindIgnoringCase(dir, ".", name);
  return found.empty() ? name : found;
}

// Who may have made a link that the text of a followed link leads through.
enum class LinkTrust {
  kRunsUserOrRoot,        // the run's user, or root (the system's own links)
  kRootOrDirectoryOwner,  // root, or the owner of the directory holding it
};

bool Trusted(LinkTrust trust, const struct stat& link, int directory) {
  if (link.st_uid == 0) return true;
  if (trust == LinkTrust::kRunsUserOrRoot) return link.st_uid == geteuid();
  struct stat where;
  return StatFd(directory, where) == 0 && link.st_uid == where.st_uid;
}

// Adds the names of a path to `names`, the first one last, so that the next
// name to walk is always at the back. A path that ends in "/" must end at a
// directory, so a final "." stands for that.
void PushNames(std::vector<std::string>& names, const std::string& text) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t end = std::min(text.find('/', i), text.size());
    const std::string name = text.substr(i, end - i);
    if (!name.empty() && name != ".") parts.push_back(name);
    i = end + 1;
  }
  if (!text.empty() && text.back() == '/') parts.push_back(".");
  names.insert(names.end(), parts.rbegin(), parts.rend());
}

// Follows the text of a link that stands in the directory `from`, one name at
// a time, each opened as a path only and without following it, so that every
// further link on the way (a directory of the path, or the link the path
// ends at) is seen and followed only when `trust` allows the user who made
// it; at most 40 links, as the kernel allows. `path` becomes a path
// descriptor of where the text leads (the caller closes it).
HostResult FollowLinkText(int from, const std::string& text, LinkTrust trust, int& path) {
  path = -1;
  std::vector<std::string> names;
  PushNames(names, text);
  int at = !text.empty() && text[0] == '/' ? OpenRetrying(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC, 0)
                                           : FcntlRetrying(from, F_DUPFD_CLOEXEC, 0);
  if (at < 0) return FromErrno(errno, IoDirection::kOther);
  int links = 0;
  HostResult result;
  while (!names.empty() && !Failed(result)) {
    const std::string name = names.back();
    names.pop_back();
    const int next = OpenRetrying(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    struct stat info;
    if (next < 0 || StatFd(next, info) != 0) {
      result = FromErrno(errno, IoDirection::kOther);
    } else if (!S_ISLNK(info.st_mode)) {
      close(at);
      at = next;
      continue;
    } else if (!Trusted(trust, info, at)) {
      result = HostResult{kAccessDenied, 0, HostResult::Refusal::kForeignLink};
    } else if (++links > 40) {
      result = FromErrno(ELOOP, IoDirection::kOther);
    } else {
      char target[PATH_MAX];
      const ssize_t length = ReadLinkRetrying(next, target, sizeof target - 1);
      if (length < 0) {
        result = FromErrno(errno, IoDirection::kOther);
      } else if (length > 0 && target[0] == '/') {
        close(at);
        at = OpenRetrying(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        if (at < 0) result = FromErrno(errno, IoDirection::kOther);
      }
      if (!Failed(result)) PushNames(names, std::string(target, static_cast<std::size_t>(length)));
    }
    if (next >= 0) close(next);
  }
  if (Failed(result)) {
    if (at >= 0) close(at);
    return result;
  }
  path = at;
  return HostResult{};
}

// Checks what the path descriptor `path` (opened O_PATH | O_NOFOLLOW on a
// name of the directory) stands for. A regular file passes. A symbolic link
// passes, for a game file only, when the run's user owns it and its text
// leads, through no link but the run's user's or root's, to a regular file:
// `path` then becomes a path descriptor of that file (a new descriptor, which
// the caller closes), and `reached` the link's text. Nothing is opened for
// reading or writing here.
HostResult CheckPathDescriptor(int dir, FileKind kind, int& path, std::string& reached) {
  struct stat info;
  if (StatFd(path, info) != 0) return FromErrno(errno, IoDirection::kOther);
  if (S_ISREG(info.st_mode)) return HostResult{};
  if (!S_ISLNK(info.st_mode)) return kNotARegularFile;
  if (kind == FileKind::kOwnFile) return HostResult{kAccessDenied, 0, HostResult::Refusal::kSymbolicLink};
  if (info.st_uid != geteuid()) return HostResult{kAccessDenied, 0, HostResult::Refusal::kForeignLink};
  // The link's own text, read through the descriptor of the very link that
  // was checked, so that a link swapped in meanwhile is never followed.
  char target[PATH_MAX];
  const ssize_t length = ReadLinkRetrying(path, target, sizeof target - 1);
  if (length < 0) return FromErrno(errno, IoDirection::kOther);
  reached.assign(target, static_cast<std::size_t>(length));
  int followed = -1;
  const HostResult walked = FollowLinkText(dir, reached, LinkTrust::kRunsUserOrRoot, followed);
  if (Failed(walked)) return walked;
  path = followed;
  if (StatFd(path, info) != 0) return FromErrno(errno, IoDirection::kOther);
  if (!S_ISREG(info.st_mode)) return kNotARegularFile;
  return HostResult{};
}

// Opens `name` in the directory again, where /proc cannot reach a file by
// its descriptor, and checks that it is the very file `expected` (its device
// and inode). The open does not block, and follows no link unless one was
// followed to reach `expected` (a game file's link of the run's user): a link
// put in its place meanwhile is refused as a replaced file.
HostResult OpenAgainByName(int dir, const std::string& name, bool followed, int flags,
                           const struct stat& expected, int& fd) {
  const int opened = OpenRetrying(dir, name, flags | O_NONBLOCK | (followed ? 0 : O_NOFOLLOW), 0);
  if (opened < 0) {
    if (errno == ELOOP && !followed) return HostResult{kAccessDenied, 0, HostResult::Refusal::kReplaced};
    return FromErrno(errno, IoDirection::kOther);
  }
  struct stat got;
  if (StatFd(opened, got) != 0 || got.st_dev != expected.st_dev || got.st_ino != expected.st_ino) {
    close(opened);
    return HostResult{kAccessDenied, 0, HostResult::Refusal::kReplaced};
  }
  FcntlRetrying(opened, F_SETFL, FcntlRetrying(opened, F_GETFL) & ~O_NONBLOCK);
  fd = opened;
  return HostResult{};
}

// Opens the very file that the path descriptor `path` stands for, with
// `flags`: through /proc/self/fd, which reaches that file and no other. Where
// /proc is not mounted, the name it was reached by is opened again and must
// turn out to be the same file; `followed` tells whether that name is a link
// that was followed.
HostResult ReopenChecked(int dir, int path, const std::string& reached, bool followed, int flags, int& fd) {
  const int reopenFlags = flags | O_CLOEXEC | O_NOCTTY;
  const std::string proc = "/proc/self/fd/" + std::to_string(path);
  const int opened = OpenRetrying(AT_FDCWD, proc, reopenFlags, 0);
  if (opened >= 0) {
    fd = opened;
    return HostResult{};
  }
  if (errno != ENOENT) return FromErrno(errno, IoDirection::kOther);
  struct stat checked;
  if (StatFd(path, checked) != 0) return FromErrno(errno, IoDirection::kOther);
  return OpenAgainByName(dir, reached, followed, reopenFlags, checked, fd);
}

// True when the directory is one of the kernel's /proc, whose links (as
// /dev/fd/N of a pipe) only the kernel makes and are followed by name.
bool InProc(int dir) {
  struct statfs where;
  return Uninterrupted([&] { return fstatfs(dir, &where); }) == 0 && where.f_type == PROC_SUPER_MAGIC;
}

// Opens a file by its path for reading in a run as root. A symbolic link as
// its last name is followed only when root or the owner of the directory
// holding it made it, as the kernel's protected_symlinks rule follows one in
// a shared directory: a link that another user made could lead root's read
// to any file; so is every further link its text leads through. The text of
// the very link that was checked is followed, from its directory, so that a
// link swapped in meanwhile never is.
HostResult OpenForReadingAsRoot(const std::string& hostPath, int& fd) {
  const std::size_t slash = hostPath.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
  const std::string last = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
  const int dir = last.empty() ? -1 : OpenRetrying(AT_FDCWD, parent, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  const int link = dir < 0 ? -1 : OpenRetrying(dir, last, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  HostResult result;
  struct stat info, where;
  if (last.empty()) {
    fd = OpenRetrying(AT_FDCWD, hostPath, flags, 0);  // "/": no link to look at
  } else if (link < 0 || StatFd(link, info) != 0 || StatFd(dir, where) != 0) {
    fd = -1;
  } else if (!S_ISLNK(info.st_mode)) {
    fd = OpenRetrying(dir, last, flags | O_NOFOLLOW, 0);
    if (fd < 0 && errno == ELOOP) result = HostResult{kAccessDenied, 0, HostResult::Refusal::kReplaced};
  } else if (info.st_uid != 0 && info.st_uid != where.st_uid) {
    result = HostResult{kAccessDenied, 0, HostResult::Refusal::kForeignLink};
  } else if (InProc(dir)) {
    fd = OpenRetrying(dir, last, flags, 0);
  } else {
    char target[PATH_MAX];
    const ssize_t length = ReadLinkRetrying(link, target, sizeof target - 1);
    const std::string text(target, static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
    int reached = -1;
    fd = -1;
    if (length >= 0) result = FollowLinkText(dir, text, LinkTrust::kRootOrDirectoryOwner, reached);
    if (reached >= 0) {
      result = ReopenChecked(dir, reached, text, true, flags, fd);
      close(reached);
    }
    // A path that leads nowhere is reported as a missing file is.
    if (Failed(result) && result.refusal == HostResult::Refusal::kNone) {
      errno = result.error;
      result = HostResult{};
    }
  }
  const int error = errno;
  if (link >= 0) close(link);
  if (dir >= 0) close(dir);
  if (Failed(result) || fd >= 0) return result;
  return HostResult{ResultOfMissing(hostPath, error), error};
}

// The range of a record lock of `type`, from `start` for `length` bytes (0:
// to any end).
struct flock RangeLock(short type, std::uint64_t start, std::uint64_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(start);
  range.l_len = static_cast<off_t>(length);
  return range;  // l_pid stays 0, as an open file's lock requires
}

}  // namespace

bool DrivesAreMapped() { return true; }

std::string DriveDirectory(char drive) {
  const char* mapped = std::getenv(DriveVariable(drive).c_str());
  return mapped != nullptr ? std::string(mapped) : std::string();
}

HostPath ResolveHostPath(const std::string& name) {
  std::string rest = name;
  std::string base;  // empty: the current directory
  if (const char drive = DriveLetterOf(rest); drive != '\0') {
    base = DriveDirectory(drive);
    if (base.empty()) return HostPath{std::string(), kPathNotFound};
    rest = rest.substr(2);
  } else if (!rest.empty() && IsSeparator(rest[0])) {
    base = "/";
  }

  bool searching = true;  // false once a component does not exist
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    std::size_t end = i;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end == i) break;
    std::string component = rest.substr(i, end - i);
    i = end;
    if (searching && !Exists(Join(base, component))) {
      const std::string found = FindIgnoringCase(AT_FDCWD, base, component);
      if (found.empty())
        searching = false;
      else
        component = found;
    }
    base = Join(base, component);
  }
  return HostPath{base.empty() ? std::string(".") : base, 0};
}

std::string DirectoryPathOf(const std::string& name) {
  if (!name.empty()) return ResolveHostPath(name).path;
  char here[PATH_MAX];
  return Uninterrupted([&] { return getcwd(here, sizeof here); }) != nullptr ? std::string(here)
                                                                             : std::string(".");
}

std::string FullHostPath(const std::string& name) {
  const HostPath host = ResolveHostPath(name);
  if (host.result != 0 || (!host.path.empty() && host.path[0] == '/'))
    return host.result != 0 ? name : host.path;
  return DirectoryPathOf("") + "/" + host.path;
}

std::uint16_t ResultFromErrno(int error, IoDirection direction) {
  switch (error) {
    case 0: return 0;
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return kAccessDenied;
    case EBADF: return kInvalidFileHandle;
    case EROFS: return kWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskWriteError;
    case EIO: return direction == IoDirection::kRead ? kDiskReadError : kDiskWriteError;
    default: return kAccessDenied;
  }
}

bool DiskFull(const HostResult& r) { return r.error == ENOSPC || r.error == EDQUOT; }

const char* const kLinkText = "a symbolic link";

std::string SystemErrorText(const HostResult& r) { return r.error != 0 ? std::strerror(r.error) : ""; }

HostResult OpenHostDir(const std::string& name, HostDir& dir) {
  CloseHostDir(dir);
  std::string path = ".";
  if (!name.empty()) {
    const HostPath host = ResolveHostPath(name);
    if (host.result != 0) {
      dir.failure = HostResult{host.result, 0};
      return dir.failure;
    }
    path = host.path;
  }
  const int opened = OpenRetrying(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY, 0);
  if (opened < 0) {
    const int error = errno;
    // A directory that is not there is a path not found, whatever is missing.
    dir.failure = HostResult{
        error == ENOENT || error == ENOTDIR ? kPathNotFound : ResultFromErrno(error, IoDirection::kOther),
        error};
    return dir.failure;
  }
  dir.fd = opened;
  dir.failure = HostResult{};
  return HostResult{};
}

void CloseHostDir(HostDir& dir) {
  if (dir.fd >= 0) CloseHostFile(dir.fd);
  dir.failure = HostResult{kPathNotFound, 0};
}

HostResult SyncHostDir(const HostDir& dir) {
  if (dir.fd < 0) return dir.failure;
  return SyncFile(dir.fd);
}

HostResult OwnerOf(const HostDir& dir, HostOwner& owner) {
  owner = HostOwner{};
  if (dir.fd < 0) return dir.failure;
  struct stat info;
  if (StatFd(dir.fd, info) != 0) return FromErrno(errno, IoDirection::kOther);
  owner.uid = info.st_uid;
  owner.gid = info.st_gid;
  owner.othersMayWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return HostResult{};
}

HostResult ModeOf(const HostDir& dir, const std::string& name, HostFileMode& mode) {
  mode = HostFileMode{};
  if (dir.fd < 0) return dir.failure;
  struct stat info;
  const std::string found = NameInDir(dir.fd, name);
  if (Uninterrupted([&] { return fstatat(dir.fd, found.c_str(), &info, 0); }) != 0)
    return FromErrno(errno, IoDirection::kOther);
  mode.uid = info.st_uid;
  mode.gid = info.st_gid;
  mode.mode = info.st_mode & 07777;
  return HostResult{};
}

HostResult OpenInDir(const HostDir& dir, const std::string& name, OpenMode mode, FileKind kind, int& fd) {
  fd = -1;
  if (dir.fd < 0) return dir.failure;
  // A name that appears between the look and the creation is looked at again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string found = NameInDir(dir.fd, name);
    const int path = OpenRetrying(dir.fd, found, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (path < 0) {
      const int error = errno;
      if (error != ENOENT || !Creates(mode)) return FromErrno(error, IoDirection::kOther);
      const int made = OpenRetrying(
          dir.fd, name, FlagsOf(mode) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
      if (made >= 0) {
        fd = made;
        return HostResult{};
      }
      if (errno == EEXIST) continue;
      return FromErrno(errno, IoDirection::kOther);
    }
    int checked = path;
    std::string reached = found;  // the name the checked file is reached by
    const HostResult looked = CheckPathDescriptor(dir.fd, kind, checked, reached);
    if (Failed(looked)) {
      if (checked != path) close(checked);
      close(path);
      return looked;
    }
    const HostResult reopened = ReopenChecked(dir.fd, checked, reached, checked != path, FlagsOf(mode), fd);
    if (checked != path) close(checked);
    close(path);
    return reopened;
  }
  return HostResult{kAccessDenied, EEXIST};
}

HostResult CreateFreshInDir(const HostDir& dir, const std::string& name, int& fd) {
  fd = -1;
  if (dir.fd < 0) return dir.failure;
  // unlinkat never follows a link, and refuses a directory (EISDIR).
  const std::string found = NameInDir(dir.fd, name);
  if (Uninterrupted([&] { return unlinkat(dir.fd, found.c_str(), 0); }) != 0 && errno != ENOENT)
    return FromErrno(errno, IoDirection::kWrite);
  const int opened =
      OpenRetrying(dir.fd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (opened < 0) return FromErrno(errno, IoDirection::kWrite);
  fd = opened;
  return HostResult{};
}

HostResult RemoveInDir(const HostDir& dir, const std::string& name) {
  if (dir.fd < 0) return dir.failure;
  const std::string found = NameInDir(dir.fd, name);
  if (Uninterrupted([&] { return unlinkat(dir.fd, found.c_str(), 0); }) != 0)
    return FromErrno(errno, IoDirection::kWrite);
  return HostResult{};
}

HostResult RenameInDir(const HostDir& dir, const std::string& from, const std::string& to, int fd) {
  if (dir.fd < 0) return dir.failure;
  const std::string target = NameInDir(dir.fd, to);
  const std::string source = NameInDir(dir.fd, from);
  if (Uninterrupted([&] { return renameat(dir.fd, source.c_str(), dir.fd, target.c_str()); }) != 0)
    return FromErrno(errno, IoDirection::kWrite);
  if (fd < 0) return HostResult{};
  struct stat named, held;
  if (StatName(dir.fd, target, named) != 0) return FromErrno(errno, IoDirection::kWrite);
  if (StatFd(fd, held) != 0) return FromErrno(errno, IoDirection::kWrite);
  if (named.st_dev != held.st_dev || named.st_ino != held.st_ino)
    return HostResult{kAccessDenied, 0, HostResult::Refusal::kReplaced};
  return HostResult{};
}

HostResult CheckAccess(const HostDir& dir, const std::string& name, bool write) {
  if (dir.fd < 0) return dir.failure;
  const std::string found = NameInDir(dir.fd, name);
  const auto mayAccess = [&](const char* at, int mode) {
    return Uninterrupted([&] { return faccessat(dir.fd, at, mode, AT_EACCESS); }) == 0;
  };
  if (mayAccess(found.c_str(), write ? W_OK : R_OK)) return HostResult{};
  const int error = errno;
  struct stat info;
  if (error != ENOENT || StatName(dir.fd, found, info) == 0)
    return FromErrno(error, IoDirection::kOther);  // a dangling link is no file to create either
  if (mayAccess(".", W_OK | X_OK)) return HostResult{};
  return FromErrno(errno, IoDirection::kOther);
}

HostResult ReopenForUpdate(const HostDir& dir, const std::string& name, FileKind kind, int fd, int& updated) {
  updated = -1;
  const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY;
  const int opened = OpenRetrying(AT_FDCWD, "/proc/self/fd/" + std::to_string(fd), flags, 0);
  if (opened >= 0) {
    updated = opened;
    return HostResult{};
  }
  if (errno != ENOENT) return FromErrno(errno, IoDirection::kOther);
  // No /proc: the name is looked at as OpenInDir looks at it, then opened
  // again and checked to be the file that is open.
  if (dir.fd < 0) return dir.failure;
  struct stat held;
  if (StatFd(fd, held) != 0) return FromErrno(errno, IoDirection::kOther);
  const std::string found = NameInDir(dir.fd, name);
  const int path = OpenRetrying(dir.fd, found, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  if (path < 0) return FromErrno(errno, IoDirection::kOther);
  int checked = path;
  std::string reached = found;
  HostResult result = CheckPathDescriptor(dir.fd, kind, checked, reached);
  // The file was open under that name: whatever else stands there now has
  // taken its place.
  if (result.refusal != HostResult::Refusal::kNone)
    result = HostResult{kAccessDenied, 0, HostResult::Refusal::kReplaced};
  if (!Failed(result)) result = OpenAgainByName(dir.fd, reached, checked != path, flags, held, updated);
  if (checked != path) close(checked);
  close(path);
  return result;
}

HostResult LookAtName(const HostDir& dir, const std::string& name, NameState& state) {
  state = NameState::kMissing;
  if (dir.fd < 0) return dir.failure;
  struct stat info;
  if (StatName(dir.fd, NameInDir(dir.fd, name), info) != 0)
    return errno == ENOENT ? HostResult{} : FromErrno(errno, IoDirection::kOther);
  state = S_ISREG(info.st_mode)   ? NameState::kRegularFile
          : S_ISLNK(info.st_mode) ? NameState::kSymbolicLink
                                  : NameState::kOther;
  return HostResult{};
}

HostResult OpenHostPathForReading(const std::string& name, int& fd) {
  fd = -1;
  const HostPath host = ResolveHostPath(name);
  if (host.result != 0) return HostResult{host.result, 0};
  // A pipe may block here: a stop signal that interrupts the open ends the run.
  if (geteuid() == 0) return OpenForReadingAsRoot(host.path, fd);
  const int opened = OpenRetrying(AT_FDCWD, host.path, O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (opened < 0) {
    const int error = errno;
    return HostResult{ResultOfMissing(host.path, error), error};
  }
  fd = opened;
  return HostResult{};
}

HostResult ReadSome(int fd, char* data, std::size_t size, std::size_t& got) {
  got = 0;
  const ssize_t n = Uninterrupted([&] { return read(fd, data, size); }, OnInterrupt::kStopIfSignalled);
  if (n < 0) return FromErrno(errno, IoDirection::kRead);
  got = static_cast<std::size_t>(n);
  return HostResult{};
}

HostResult WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = Uninterrupted([&] { return write(fd, bytes.data() + done, bytes.size() - done); });
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);  // an interrupted wait ends in the write made again
      continue;
    }
    return FromErrno(n < 0 ? errno : ENOSPC, IoDirection::kWrite);
  }
  return HostResult{};
}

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
  bytes.erase(0, done);
  return result;
}

HostResult ReadAt(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        Uninterrupted([&] { return pread(fd, data + done, size - done, static_cast<off_t>(offset + done)); },
                      OnInterrupt::kStopIfSignalled);
    if (n < 0) return FromErrno(errno, IoDirection::kRead);
    if (n == 0) return HostResult{kDiskReadError, 0};  // no whole record there
    done += static_cast<std::size_t>(n);
  }
  return HostResult{};
}

HostResult ReadAtMost(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t n =
        Uninterrupted([&] { return pread(fd, data + got, size - got, static_cast<off_t>(offset + got)); },
                      OnInterrupt::kStopIfSignalled);
    if (n < 0) return FromErrno(errno, IoDirection::kRead);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return HostResult{};
}

HostResult WriteAt(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size,
                   std::size_t* written) {
  std::size_t done = 0;
  HostResult result;
  while (done < size) {
    const ssize_t n = Uninterrupted(
        [&] { return pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done)); });
    if (n <= 0) {
      result = n == 0 ? HostResult{kDiskWriteError, 0} : FromErrno(errno, IoDirection::kWrite);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (written != nullptr) *written = done;
  return result;
}

HostResult AppendFromNowOn(int fd) {
  const int flags = FcntlRetrying(fd, F_GETFL);
  if (flags < 0 || FcntlRetrying(fd, F_SETFL, flags | O_APPEND) != 0)
    return FromErrno(errno, IoDirection::kWrite);
  return HostResult{};
}

HostResult WriteInPlace(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  // Linux writes at the end whatever the offset where a file appends.
  const int flags = FcntlRetrying(fd, F_GETFL);
  if (flags < 0) return FromErrno(errno, IoDirection::kWrite);
  if ((flags & O_APPEND) != 0 && FcntlRetrying(fd, F_SETFL, flags & ~O_APPEND) != 0)
    return FromErrno(errno, IoDirection::kWrite);
  const HostResult written = WriteAt(fd, offset, data, size);
  if ((flags & O_APPEND) != 0 && FcntlRetrying(fd, F_SETFL, flags) != 0 && !Failed(written))
    return FromErrno(errno, IoDirection::kWrite);
  return written;
}

HostResult FilePosition(int fd, std::uint64_t& position) {
  position = 0;
  const off_t at = Uninterrupted([&] { return lseek(fd, 0, SEEK_CUR); });
  if (at < 0) return FromErrno(errno, IoDirection::kOther);
  position = static_cast<std::uint64_t>(at);
  return HostResult{};
}

HostResult FileSize(int fd, std::uint64_t& size) {
  size = 0;
  struct stat info;
  if (StatFd(fd, info) != 0) return FromErrno(errno, IoDirection::kRead);
  size = static_cast<std::uint64_t>(info.st_size);
  return HostResult{};
}

HostResult TruncateFile(int fd, std::uint64_t size) {
  if (Uninterrupted([&] { return ftruncate(fd, static_cast<off_t>(size)); }) != 0)
    return FromErrno(errno, IoDirection::kWrite);
  return HostResult{};
}

HostResult ReserveSpace(int fd, std::uint64_t offset, std::uint64_t length) {
  if (Uninterrupted([&] {
        return fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length));
      }) != 0) {
    if (errno == EOPNOTSUPP || errno == ENOSYS) return HostResult{};  // go on without
    return FromErrno(errno, IoDirection::kWrite);
  }
  return HostResult{};
}

HostResult MissingRoom(int fd, std::uint64_t length, std::uint64_t& missing) {
  missing = 0;
  struct statvfs fs;
  struct stat info;
  if (Uninterrupted([&] { return fstatvfs(fd, &fs); }) != 0 || StatFd(fd, info) != 0)
    return FromErrno(errno, IoDirection::kOther);
  const std::uint64_t blocks = geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
  std::uint64_t room = blocks * std::uint64_t{fs.f_frsize};
  if (S_ISREG(info.st_mode)) {
    constexpr std::uint64_t kStatBlock = 512;  // st_blocks counts these
    const std::uint64_t allocated = static_cast<std::uint64_t>(info.st_blocks) * kStatBlock;
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    if (allocated > size) room += allocated - size;
  }
  if (length > room) missing = length - room;
  return HostResult{};
}

HostResult NoRoomResult() { return FromErrno(ENOSPC, IoDirection::kWrite); }

// A file system that cannot sync (a pipe, a read-only mount) has nothing to
// flush. An interrupted sync may have flushed nothing: it is made again (the
// stop a signal asks for comes at the next safe point).
bool SyncFailed(int synced) { return synced != 0 && errno != EINVAL && errno != EROFS; }

HostResult SyncFile(int fd) {
  if (SyncFailed(Uninterrupted([&] { return fsync(fd); }))) return FromErrno(errno, IoDirection::kWrite);
  return HostResult{};
}

HostResult SyncFileData(int fd) {
  if (SyncFailed(Uninterrupted([&] { return fdatasync(fd); }))) return FromErrno(errno, IoDirection::kWrite);
  return HostResult{};
}

HostResult LockFile(int fd, bool exclusive, bool& busy) {
  busy = false;
  if (Uninterrupted([&] { return flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB); }) == 0)
    return HostResult{};
  if (errno == EWOULDBLOCK) {
    busy = true;
    return HostResult{};
  }
  return FromErrno(errno, IoDirection::kOther);
}

void UnlockFile(int fd) {
  Uninterrupted([&] { return flock(fd, LOCK_UN); });
}

HostResult LockRangeForWriting(int fd, std::uint64_t start, std::uint64_t length, bool& busy) {
  busy = false;
  struct flock range = RangeLock(F_WRLCK, start, length);
  if (Uninterrupted([&] { return fcntl(fd, F_OFD_SETLK, &range); }) == 0) return HostResult{};
  // A lock in the way is either, as the system chooses.
  if (errno == EAGAIN || errno == EACCES) {
    busy = true;
    return HostResult{};
  }
  return FromErrno(errno, IoDirection::kOther);
}

HostResult ProbeRange(int fd, std::uint64_t start, std::uint64_t length, RangeProbe& probe) {
  probe = RangeProbe{};
  struct flock range = RangeLock(F_WRLCK, start, length);
  if (Uninterrupted([&] {
        range = RangeLock(F_WRLCK, start, length);
        return fcntl(fd, F_OFD_GETLK, &range);
      }) != 0)
    return FromErrno(errno, IoDirection::kOther);
  if (range.l_type == F_UNLCK) return HostResult{};
  // An open file's lock names no process: the system gives -1 for it.
  probe.holder = range.l_pid == -1 ? RangeHolder::kOpenFile : RangeHolder::kProcess;
  probe.writeLock = range.l_type == F_WRLCK;
  probe.pid = range.l_pid == -1 ? 0 : range.l_pid;
  probe.start = static_cast<std::uint64_t>(range.l_start);
  probe.length = static_cast<std::uint64_t>(range.l_len);
  return HostResult{};
}

HostResult CloseHostFile(int& fd) {
  const int closing = fd;
  fd = -1;
  // An interrupted close has freed the descriptor on Linux: it counts as done.
  if (close(closing) != 0 && errno != EINTR) return FromErrno(errno, IoDirection::kWrite);
  return HostResult{};
}

HostResult GuardStandardDescriptors(int& closed) {
  closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (FcntlRetrying(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, as the lower ones are open. (No
    // stop is acted on yet: the run has not begun.)
    const int opened = Uninterrupted([] { return open("/dev/null", O_RDWR | O_NOCTTY); });
    if (opened < 0) return FromErrno(errno, IoDirection::kOther);
    if (opened != fd) {
      close(opened);
      return HostResult{kInvalidFileHandle, EBADF};
    }
    closed |= 1 << fd;
  }
  return HostResult{};
}

}  // namespace kv

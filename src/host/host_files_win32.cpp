// The Windows side of the host file layer. The descriptors of
// host/host_files.h are the C runtime's: each wraps a Win32 HANDLE
// (_open_osfhandle), taken back with _get_osfhandle. Names are UTF-8,
// handed to the system as UTF-16 full paths under "\\?\", so that no length
// limit or DOS device name applies.
//
// A directory held open for the run is opened without FILE_SHARE_DELETE: no
// one may rename or remove it while the run holds it, so the full path of
// its handle goes on naming that very directory, and every file in it is
// opened by that path (as openat opens a name relative to a directory).
//
// Every name is opened with FILE_FLAG_OPEN_REPARSE_POINT: a reparse point (a
// symbolic link, a junction) is looked at, never followed. Where the POSIX
// build follows a game file's link of the run's user, this layer refuses
// every reparse point (kSymbolicLink): the simple safe form, as Windows links
// have no owner that the run could trust.
//
// The run's hold against the game is the share mode of its open: once the
// run holds a file (LockRangeForWriting), its only handle is one opened with
// share mode 0, and no other program may open the file at all until the run
// closes it. A file that another program holds so is opened as a stand-in
// (for reading where the other shares reading, else attributes only, which
// no share mode refuses), so that the run reaches its hold and reports the
// file as in use, with nothing written.
//
// Windows calls are not interrupted by signals: nothing is made again here.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_files.h"
#include "program_exit.h"

extern "C" NTSTATUS NTAPI NtQueryInformationFile(HANDLE file, PIO_STATUS_BLOCK status, PVOID information,
                                                 ULONG length, FILE_INFORMATION_CLASS kind);

namespace kv {
namespace {

// FileAccessInformation of NtQueryInformationFile: the rights a handle was
// granted.
constexpr ULONG kFileAccessInformation = 8;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kDataRights = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA;
// SetFileInformationByHandle's rename with flags (FileRenameInfoEx), which
// the headers name only for a Windows 10 target, and its flags.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;
// The byte the program's own lock (LockFile) takes: far past any data, so
// that the lock never stands in the way of a read or a write of the file.
constexpr std::uint64_t kOwnLockOffset = std::uint64_t{1} << 62;
// One ReadFile or WriteFile moves at most this much.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;
// ERROR_DISK_QUOTA_EXCEEDED, which mingw's headers lack.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string Narrow(const wchar_t* text, std::size_t size) {
  if (size == 0) return std::string();
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), narrow.data(), length, nullptr, nullptr);
  return narrow;
}
std::string Narrow(const std::wstring& text) { return Narrow(text.data(), text.size()); }

// The full path of a name, as the system completes it against the current
// directory.
std::wstring FullPathOf(const std::wstring& name) {
  const DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (length == 0) return name;
  std::wstring full(length, L'\0');
  const DWORD got = GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
  full.resize(got < length ? got : 0);
  return full.empty() ? name : full;
}

// A name as CreateFileW takes it whatever its length: its full path under
// "\\?\" ("\\?\UNC\" for a share). A device's name ("\\.\pipe\NAME")
// is taken as it is: it is no share.
std::wstring LongPath(const std::string& name) {
  std::wstring full = FullPathOf(Widen(name.empty() ? std::string(".") : name));
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The errno that a Win32 error stands for, so that ResultFromErrno stays the
// one table of result codes and the errno-based checks (DiskFull) hold on
// both systems. A read or write on a handle that lacks the right to it is a
// bad descriptor for that use, as on POSIX.
int ErrnoOf(DWORD error, IoDirection direction) {
  switch (error) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND: return ENOENT;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_ACCESS_DENIED: return direction == IoDirection::kOther ? EACCES : EBADF;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NOT_SAME_DEVICE: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kErrorDiskQuotaExceeded: return ENOSPC;  // (the C runtime has no EDQUOT)
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_DEVICE_NOT_CONNECTED:
    // A game on a network share or a removable disk that went away while
    // the run read or wrote it: an input/output error, as on POSIX.
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NET_RESP:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETNAME_DELETED:
    case ERROR_NET_WRITE_FAULT:
    case ERROR_SEM_TIMEOUT:
    case ERROR_FILE_INVALID: return EIO;
    case ERROR_DELETE_PENDING: return ENOENT;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_INVALID_FUNCTION: return EOPNOTSUPP;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    default: return EACCES;
  }
}

HostResult FromWin32(DWORD error, IoDirection direction) {
  const int mapped = ErrnoOf(error, direction);
  return HostResult{ResultFromErrno(mapped, direction), mapped, HostResult::Refusal::kNone,
                    static_cast<std::uint32_t>(error)};
}
HostResult LastError(IoDirection direction) { return FromWin32(GetLastError(), direction); }

HANDLE HandleOf(int fd) {
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// A descriptor for the handle, which it then owns; the handle is closed when
// no descriptor is left for it.
HostResult DescriptorFor(HANDLE handle, int& fd) {
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd >= 0) return HostResult{};
  CloseHandle(handle);
  return HostResult{ResultFromErrno(EMFILE, IoDirection::kOther), EMFILE};
}

// The rights the handle was granted; 0 when the system cannot tell.
ACCESS_MASK RightsOf(HANDLE handle) {
  IO_STATUS_BLOCK status{};
  ACCESS_MASK rights = 0;
  if (NtQueryInformationFile(handle, &status, &rights, sizeof rights,
                             static_cast<FILE_INFORMATION_CLASS>(kFileAccessInformation)) != 0)
    return 0;
  return rights;
}

// A stand-in: a handle with no right to the file's data (see above).
bool IsStandIn(HANDLE handle) { return (RightsOf(handle) & kDataRights) == 0; }

// The system's identity of an open file: its volume and its index there.
struct FileIdentity {
  DWORD volume = 0;
  std::uint64_t index = 0;
  DWORD attributes = 0;
};
bool IdentityOf(HANDLE handle, FileIdentity& id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  id.volume = info.dwVolumeSerialNumber;
  id.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  id.attributes = info.dwFileAttributes;
  return true;
}
bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.index == b.index;
}

// The full path of an open file or directory ("\\?\C:\TW\TWUSER.DAT").
bool PathOfHandle(HANDLE handle, std::wstring& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return false;
    if (length < buffer.size()) {
      buffer.resize(length);
      path = buffer;
      return true;
    }
    buffer.resize(length + 1);
  }
}

// The name of the directory held as `dir`, for the names in it.
bool DirPath(const HostDir& dir, std::wstring& path) {
  if (!PathOfHandle(HandleOf(dir.fd), path)) return false;
  if (path.empty() || path.back() != L'\\') path += L'\\';
  return true;
}

// The entries of a directory whose names match `component` ignoring ASCII
// case: the exact name when it is there, else the first in byte order; empty
// when there is none.
std::string FindIgnoringCase(const std::wstring& directory, const std::string& component) {
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileExW((directory + L"*").c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return std::string();
  std::string best;
  bool exact = false;
  do {
    const std::string name = Narrow(entry.cFileName, std::wcslen(entry.cFileName));
    if (name == component) exact = true;
    if (SameIgnoringCase(name, component) && (best.empty() || name < best)) best = name;
  } while (!exact && FindNextFileW(find, &entry));
  FindClose(find);
  return exact ? component : best;
}

// The name a file has in the directory, as ResolveHostPath's rule finds it;
// the name as written when nothing matches.
std::string NameInDir(const std::wstring& directory, const std::string& name) {
  const std::string found = FindIgnoringCase(directory, name);
  return found.empty() ? name : found;
}

DWORD RightsFor(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead: return GENERIC_READ;
    case OpenMode::kUpdate:
    case OpenMode::kUpdateOrCreate: return GENERIC_READ | GENERIC_WRITE;
    case OpenMode::kAppend:
    case OpenMode::kAppendOrCreate: return FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  }
  return GENERIC_READ;
}

bool Creates(OpenMode mode) { return mode == OpenMode::kUpdateOrCreate || mode == OpenMode::kAppendOrCreate; }

HANDLE OpenPath(const std::wstring& path, DWORD rights, DWORD share, DWORD disposition, DWORD flags = 0) {
  return CreateFileW(path.c_str(), rights, share, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr);
}

// A look at a name without opening its data: a handle with no rights but its
// attributes, which no share mode refuses.
HANDLE OpenAttributes(const std::wstring& path) {
  return OpenPath(path, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS);
}

// What stands under an open name: a regular file passes; a reparse point,
// a directory or a device is refused.
HostResult CheckKind(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return kNotARegularFile;
  FileIdentity id;
  if (!IdentityOf(handle, id)) return LastError(IoDirection::kOther);
  if ((id.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return HostResult{kAccessDenied, 0, HostResult::Refusal::kSymbolicLink};  // either kind (see above)
  if ((id.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kNotARegularFile;
  return HostResult{};
}

// The result code of a failed open of a path: a missing file is 2 when the
// directory that should hold it exists, 3 when it does not.
HostResult MissingOrFailed(const std::wstring& path, DWORD error) {
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    const std::size_t slash = path.find_last_of(L'\\');
    const std::wstring parent = slash == std::wstring::npos ? L"." : path.substr(0, slash + 1);
    const DWORD attributes = GetFileAttributesW(parent.c_str());
    const bool there = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    HostResult r = FromWin32(error, IoDirection::kOther);
    r.code = there ? 2 : 3;
    r.error = there ? ENOENT : ENOTDIR;
    return r;
  }
  return FromWin32(error, IoDirection::kOther);
}

LARGE_INTEGER Large(std::uint64_t n) {
  LARGE_INTEGER l;
  l.QuadPart = static_cast<LONGLONG>(n);
  return l;
}

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset & 0xffffffffu);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

// Where the handle's file pointer is; a read or write at an offset leaves it
// there, as pread and pwrite leave a descriptor's position.
struct KeptPosition {
  explicit KeptPosition(HANDLE h) : handle(h) {
    kept = SetFilePointerEx(handle, Large(0), &at, FILE_CURRENT);
  }
  ~KeptPosition() {
    if (kept) SetFilePointerEx(handle, at, nullptr, FILE_BEGIN);
  }
  KeptPosition(const KeptPosition&) = delete;
  KeptPosition& operator=(const KeptPosition&) = delete;
  HANDLE handle;
  LARGE_INTEGER at{};
  BOOL kept = FALSE;
};

// Puts `handle` under the descriptor `fd` in place of the handle it had,
// which is closed; `fd` keeps its number. The C runtime's _dup2 makes its
// copy inheritable: the copy is made private again, as every handle of the
// run is, so that no program started meanwhile holds a game file open.
HostResult ReplaceHandle(int fd, HANDLE handle) {
  int fresh = -1;
  const HostResult made = DescriptorFor(handle, fresh);
  if (Failed(made)) return made;
  const int moved = _dup2(fresh, fd);
  _close(fresh);
  if (moved != 0) return HostResult{ResultFromErrno(EBADF, IoDirection::kOther), EBADF};
  SetHandleInformation(HandleOf(fd), HANDLE_FLAG_INHERIT, 0);
  return HostResult{};
}

// Whether the run's handle could be the file's only one: the descriptor's
// handle is closed (the descriptor parked on a stand-in meanwhile, as an open with
// share mode 0 fails against the run's own handle too), the file opened with
// share mode 0, and that handle kept (`keep`: the hold) or closed again and
// the file opened as before. Another program's open found there, or in the
// moment between, is `busy`. The descriptor keeps its number and its
// position (at the new end for a file that appends, which may have grown
// meanwhile). Where the file cannot be opened again (another program has
// deleted it, or put another in its place) the descriptor stays the
// stand-in, and the failure is returned.
HostResult TryAlone(int fd, bool keep, bool& busy) {
  busy = false;
  const HANDLE own = HandleOf(fd);
  if (own == INVALID_HANDLE_VALUE) return HostResult{kInvalidFileHandle, EBADF};
  if (IsStandIn(own)) {
    busy = true;
    return HostResult{};
  }
  std::wstring path;
  FileIdentity was;
  if (!PathOfHandle(own, path) || !IdentityOf(own, was)) return LastError(IoDirection::kOther);
  const ACCESS_MASK rights = RightsOf(own);
  std::uint64_t position = 0, size = 0;
  FilePosition(fd, position);
  FileSize(fd, size);
  const bool atEnd = position == size;
  // Parked on a stand-in of the very same file, so that whatever goes wrong
  // from here the descriptor never stands for another file, nor for a device
  // that would take every write and give nothing back: at worst its reads
  // and writes fail.
  const HANDLE standIn = OpenAttributes(path);
  if (standIn == INVALID_HANDLE_VALUE) return LastError(IoDirection::kOther);
  FileIdentity parkedOn;
  if (!IdentityOf(standIn, parkedOn) || !SameFile(was, parkedOn)) {
    CloseHandle(standIn);
    return HostResult{kAccessDenied, 0, HostResult::Refusal::kReplaced};
  }
  const HostResult parked = ReplaceHandle(fd, standIn);
  if (Failed(parked)) return parked;
  HostResult result;
  const DWORD aloneRights = keep ? rights : (GENERIC_READ | GENERIC_WRITE);
  HANDLE handle = OpenPath(path, aloneRights, 0, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE && !keep && GetLastError() == ERROR_ACCESS_DENIED)
    handle = OpenPath(path, GENERIC_READ, 0, OPEN_EXISTING);  // a read-only file
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    busy = error == ERROR_SHARING_VIOLATION;
    if (!busy) result = FromWin32(error, IoDirection::kOther);
  } else if (!keep) {
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    // The descriptor stands for the file again, shared as before (or as a
    // stand-in, where the other program shares nothing).
    handle = OpenPath(path, rights, kShareAll, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) handle = OpenAttributes(path);
    if (handle == INVALID_HANDLE_VALUE) return Failed(result) ? result : LastError(IoDirection::kOther);
  }
  FileIdentity now;
  if (!IdentityOf(handle, now) || !SameFile(was, now)) {
    CloseHandle(handle);
    return HostResult{kAccessDenied, 0, HostResult::Refusal::kReplaced};
  }
  const HostResult replaced = ReplaceHandle(fd, handle);
  if (Failed(replaced)) return replaced;
  if (atEnd)
    SetFilePointerEx(HandleOf(fd), Large(0), nullptr, FILE_END);
  else
    SetFilePointerEx(HandleOf(fd), Large(position), nullptr, FILE_BEGIN);
  return result;
}

}  // namespace

bool DrivesAreMapped() { return false; }

// On Windows a drive letter is the system's own: "X:\" is that drive.
std::string DriveDirectory(char drive) { return std::string(1, drive) + ":\\"; }

HostPath ResolveHostPath(const std::string& name) {
  std::string rest = name;
  std::string base;  // empty: the current directory
  if (const char drive = DriveLetterOf(rest); drive != '\0') {
    base = std::string(1, drive) + ":";
    rest = rest.substr(2);
    if (rest.empty() || !IsSeparator(rest[0])) base += ".";  // "C:TW" is relative to C:'s directory
  }
  // \\server\share: the share is the root, its two names taken as written
  // (no directory lists them), as are those of "\\.\pipe\NAME" and
  // "\\?\C:\TW".
  std::size_t asWritten = 0;
  if (base.empty() && rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1])) {
    base = "\\\\";
    rest = rest.substr(2);
    asWritten = 2;
  }
  bool searching = true;  // false once a component does not exist
  std::size_t i = 0;
  const bool rooted = !rest.empty() && IsSeparator(rest[0]);
  if (rooted && asWritten == 0) base += "\\";
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    std::size_t end = i;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end == i) break;
    std::string component = rest.substr(i, end - i);
    i = end;
    if (asWritten > 0) {
      --asWritten;
    } else if (searching && component != "." && component != "..") {
      std::wstring directory = Widen(base.empty() ? std::string(".\\") : base);
      if (directory.back() != L'\\' && directory.back() != L':') directory += L'\\';
      const std::string found = FindIgnoringCase(directory, component);
      if (found.empty())
        searching = false;
      else
        component = found;
    }
    if (!base.empty() && base.back() != '\\' && base.back() != ':') base += "\\";
    base += component;
  }
  return HostPath{base.empty() ? std::string(".") : base, 0};
}

std::string DirectoryPathOf(const std::string& name) {
  if (!name.empty()) return ResolveHostPath(name).path;
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring here(length, L'\0');
  const DWORD got = GetCurrentDirectoryW(length, here.data());
  if (got == 0 || got >= length) return ".";
  here.resize(got);
  return Narrow(here);
}

std::string FullHostPath(const std::string& name) {
  const HostPath host = ResolveHostPath(name);
  if (host.result != 0) return name;
  return Narrow(FullPathOf(Widen(host.path)));
}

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
    case EFBIG: return 101;
    case EIO: return direction == IoDirection::kRead ? 100 : 101;
    default: return 5;
  }
}

bool DiskFull(const HostResult& r) { return r.error == ENOSPC; }

const char* const kLinkText = "a symbolic link or junction";

std::string SystemErrorText(const HostResult& r) {
  if (r.native != 0) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        r.native, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length > 0 ? Narrow(text, length) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.'))
      message.pop_back();
    if (!message.empty()) return message;
  }
  return r.error != 0 ? std::strerror(r.error) : "";
}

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
  // No FILE_SHARE_DELETE: the directory stays where it is while it is held.
  // No right to add files to it either: the handle names the directory, and
  // a preview or a status report in a directory the run may not write is
  // held as well (CheckAccess asks for that right where it is needed).
  const HANDLE handle =
      OpenPath(LongPath(path), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
               FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  HostResult failure;
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    failure = FromWin32(error, IoDirection::kOther);
    // A directory that is not there is a path not found, whatever is missing.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY ||
        error == ERROR_INVALID_NAME)
      failure.code = 3;
  } else {
    FileIdentity id;
    if (!IdentityOf(handle, id) || (id.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      CloseHandle(handle);
      failure = FromWin32(ERROR_DIRECTORY, IoDirection::kOther);
      failure.code = 3;
    } else {
      failure = DescriptorFor(handle, dir.fd);
    }
  }
  dir.failure = failure;
  return failure;
}

void CloseHostDir(HostDir& dir) {
  if (dir.fd >= 0) CloseHostFile(dir.fd);
  dir.failure = HostResult{kPathNotFound, 0};
}

// NTFS journals its own metadata: a file created, renamed or removed is on
// disk once the system has done it, and a directory has nothing to flush.
HostResult SyncHostDir(const HostDir& dir) {
  if (dir.fd < 0) return dir.failure;
  return HostResult{};
}

// Windows has no owner ids that the run compares: the owner is the run's
// user, and others' rights come from the directory's access list, which the
// run does not read (it runs as no other user).
HostResult OwnerOf(const HostDir& dir, HostOwner& owner) {
  owner = HostOwner{};
  if (dir.fd < 0) return dir.failure;
  return HostResult{};
}

// The read-only attribute, as permission bits: 0444 for a read-only file,
// 0666 otherwise.
HostResult ModeOf(const HostDir& dir, const std::string& name, HostFileMode& mode) {
  mode = HostFileMode{};
  if (dir.fd < 0) return dir.failure;
  std::wstring directory;
  if (!DirPath(dir, directory)) return LastError(IoDirection::kOther);
  const DWORD attributes = GetFileAttributesW((directory + Widen(NameInDir(directory, name))).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError(IoDirection::kOther);
  mode.mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  return HostResult{};
}

HostResult OpenInDir(const HostDir& dir, const std::string& name, OpenMode mode, FileKind kind, int& fd) {
  fd = -1;
  if (dir.fd < 0) return dir.failure;
  std::wstring directory;
  if (!DirPath(dir, directory)) return LastError(IoDirection::kOther);
  const std::wstring found = directory + Widen(NameInDir(directory, name));
  HANDLE handle = OpenPath(found, RightsFor(mode), kShareAll, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION && kind == FileKind::kGameFile) {
      // Another program holds the file: a stand-in, for the hold to report
      // if the run comes to write it. Where the other program shares
      // reading, the stand-in reads (TWCFIG.DAT is read at start-up and
      // written only when its game day is unset); else it has attributes
      // only.
      handle = OpenPath(found, GENERIC_READ, kShareAll, OPEN_EXISTING);
      if (handle == INVALID_HANDLE_VALUE) handle = OpenAttributes(found);
      if (handle == INVALID_HANDLE_VALUE) return LastError(IoDirection::kOther);
    } else if (error == ERROR_FILE_NOT_FOUND && Creates(mode)) {
      // Made new under the name as written; CREATE_NEW refuses a name that
      // has appeared meanwhile (a link among them).
      handle = OpenPath(directory + Widen(name), RightsFor(mode), kShareAll, CREATE_NEW);
      if (handle == INVALID_HANDLE_VALUE) return LastError(IoDirection::kOther);
      return DescriptorFor(handle, fd);
    } else {
      return MissingOrFailed(found, error);
    }
  }
  const HostResult looked = CheckKind(handle);
  if (Failed(looked)) {
    CloseHandle(handle);
    return looked;
  }
  return DescriptorFor(handle, fd);
}

HostResult CreateFreshInDir(const HostDir& dir, const std::string& name, int& fd) {
  fd = -1;
  if (dir.fd < 0) return dir.failure;
  std::wstring directory;
  if (!DirPath(dir, directory)) return LastError(IoDirection::kOther);
  // DeleteFileW removes a link itself, and refuses a directory.
  const std::wstring found = directory + Widen(NameInDir(directory, name));
  if (!DeleteFileW(found.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
    return LastError(IoDirection::kWrite);
  const HANDLE handle =
      OpenPath(directory + Widen(name), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, CREATE_NEW);
  if (handle == INVALID_HANDLE_VALUE) return LastError(IoDirection::kWrite);
  return DescriptorFor(handle, fd);
}

HostResult RemoveInDir(const HostDir& dir, const std::string& name) {
  if (dir.fd < 0) return dir.failure;
  std::wstring directory;
  if (!DirPath(dir, directory)) return LastError(IoDirection::kOther);
  const std::wstring found = directory + Widen(NameInDir(directory, name));
  // A read-only file is removed as POSIX removes it, by the right to the
  // directory alone: its read-only attribute is taken off first.
  const DWORD attributes = GetFileAttributesW(found.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    SetFileAttributesW(found.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  if (!DeleteFileW(found.c_str())) {
    const DWORD error = GetLastError();
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(found.c_str(), attributes);
    HostResult r = FromWin32(error, IoDirection::kWrite);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) r.code = kFileNotFound;
    return r;
  }
  return HostResult{};
}

HostResult RenameInDir(const HostDir& dir, const std::string& from, const std::string& to, int fd) {
  if (dir.fd < 0) return dir.failure;
  std::wstring directory;
  if (!DirPath(dir, directory)) return LastError(IoDirection::kOther);
  const std::wstring target = directory + Widen(NameInDir(directory, to));
  if (fd < 0) {
    const std::wstring source = directory + Widen(NameInDir(directory, from));
    if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return LastError(IoDirection::kWrite);
    return HostResult{};
  }
  // Renamed through the open handle: the very file that was written takes
  // the name, whatever stands under `from` now.
  // With POSIX semantics (Windows 10 1607 and later), a file that another
  // program has open (an indexer, a virus scanner) is replaced as on POSIX;
  // a system without them is asked for the plain replacing rename.
  const HANDLE handle = HandleOf(fd);
  const std::size_t bytes = target.size() * sizeof(wchar_t);
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + bytes, 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(rename->FileName, target.data(), bytes);
  // The Ex form's flags stand where ReplaceIfExists stands, at the start.
  const DWORD flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  std::memcpy(buffer.data(), &flags, sizeof flags);
  if (!SetFileInformationByHandle(handle, kFileRenameInfoEx, rename, static_cast<DWORD>(buffer.size()))) {
    std::memset(buffer.data(), 0, sizeof flags);
    rename->ReplaceIfExists = TRUE;
    if (!SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())))
      return LastError(IoDirection::kWrite);
  }
  // The new name made stable as a directory's sync makes it on POSIX: NTFS
  // commits its log of the rename with the file's flush.
  if (!FlushFileBuffers(handle)) return LastError(IoDirection::kWrite);
  FileIdentity held, named;
  const HANDLE look = OpenAttributes(target);
  if (look == INVALID_HANDLE_VALUE) return LastError(IoDirection::kWrite);
  const bool same = IdentityOf(handle, held) && IdentityOf(look, named) && SameFile(held, named);
  CloseHandle(look);
  if (!same) return HostResult{kAccessDenied, 0, HostResult::Refusal::kReplaced};
  return HostResult{};
}

// Whether an open for that use would be granted, found by making it. A file
// that another program holds (a sharing violation) is no question of rights:
// the hold reports it.
HostResult CheckAccess(const HostDir& dir, const std::string& name, bool write) {
  if (dir.fd < 0) return dir.failure;
  std::wstring directory;
  if (!DirPath(dir, directory)) return LastError(IoDirection::kOther);
  const std::wstring found = directory + Widen(NameInDir(directory, name));
  // The name itself, as every open looks at it: no reparse point followed.
  HANDLE handle = OpenPath(found, write ? GENERIC_WRITE : GENERIC_READ, kShareAll, OPEN_EXISTING);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return HostResult{};
  }
  const DWORD error = GetLastError();
  if (error == ERROR_SHARING_VIOLATION) return HostResult{};
  if (error != ERROR_FILE_NOT_FOUND) return FromWin32(error, IoDirection::kOther);
  // Not there: whether a file may be created in the directory.
  handle = CreateFileW(directory.c_str(), FILE_ADD_FILE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError(IoDirection::kOther);
  CloseHandle(handle);
  return HostResult{};
}

HostResult ReopenForUpdate(const HostDir& dir, const std::string& name, FileKind kind, int fd, int& updated) {
  updated = -1;
  (void)dir;
  (void)name;
  (void)kind;
  // Opened again by the path of the open file itself, and checked to be it.
  const HANDLE held = HandleOf(fd);
  std::wstring path;
  FileIdentity was, now;
  if (!PathOfHandle(held, path) || !IdentityOf(held, was)) return LastError(IoDirection::kOther);
  const HANDLE handle = OpenPath(path, GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return LastError(IoDirection::kOther);
  if (Failed(CheckKind(handle)) || !IdentityOf(handle, now) || !SameFile(was, now)) {
    CloseHandle(handle);
    return HostResult{kAccessDenied, 0, HostResult::Refusal::kReplaced};
  }
  return DescriptorFor(handle, updated);
}

HostResult LookAtName(const HostDir& dir, const std::string& name, NameState& state) {
  state = NameState::kMissing;
  if (dir.fd < 0) return dir.failure;
  std::wstring directory;
  if (!DirPath(dir, directory)) return LastError(IoDirection::kOther);
  const DWORD attributes = GetFileAttributesW((directory + Widen(NameInDir(directory, name))).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? HostResult{}
               : FromWin32(error, IoDirection::kOther);
  }
  state = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0                         ? NameState::kSymbolicLink
          : (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0 ? NameState::kOther
                                                                                   : NameState::kRegularFile;
  return HostResult{};
}

HostResult OpenHostPathForReading(const std::string& name, int& fd) {
  fd = -1;
  const HostPath host = ResolveHostPath(name);
  if (host.result != 0) return HostResult{host.result, 0};
  // Any kind of file (a pipe, as \\.\pipe\NAME), and a link followed: the
  // run has only its user's rights.
  const std::wstring path = LongPath(host.path);
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return MissingOrFailed(path, GetLastError());
  return DescriptorFor(handle, fd);
}

HostResult ReadSome(int fd, char* data, std::size_t size, std::size_t& got) {
  got = 0;
  DWORD n = 0;
  if (!ReadFile(HandleOf(fd), data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &n, nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return HostResult{};  // the writer is done
    return FromWin32(error, IoDirection::kRead);
  }
  got = n;
  return HostResult{};
}

HostResult WriteAll(int fd, const std::string& bytes) {
  const HANDLE handle = HandleOf(fd);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!WriteFile(handle, bytes.data() + done,
                   static_cast<DWORD>(std::min(bytes.size() - done, kMaxTransfer)), &n, nullptr))
      return LastError(IoDirection::kWrite);
    if (n == 0) return FromWin32(ERROR_DISK_FULL, IoDirection::kWrite);
    done += n;
  }
  return HostResult{};
}

HostResult WriteFront(int fd, std::string& bytes) {
  const HANDLE handle = HandleOf(fd);
  std::size_t done = 0;
  HostResult result;
  while (done < bytes.size()) {
    // Once the run is to stop, nothing more goes into a pipe, whose reader
    // may have stalled; a console or a file takes the rest at once.
    if (StopPending() && GetFileType(handle) == FILE_TYPE_PIPE) break;
    DWORD n = 0;
    if (!WriteFile(handle, bytes.data() + done,
                   static_cast<DWORD>(std::min(bytes.size() - done, kMaxTransfer)), &n, nullptr)) {
      result = LastError(IoDirection::kWrite);
      break;
    }
    if (n == 0) {
      result = FromWin32(ERROR_DISK_FULL, IoDirection::kWrite);
      break;
    }
    done += n;
  }
  bytes.erase(0, done);
  return result;
}

HostResult ReadAtMost(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t size, std::size_t& got) {
  got = 0;
  const HANDLE handle = HandleOf(fd);
  const KeptPosition position(handle);
  while (got < size) {
    OVERLAPPED at = At(offset + got);
    DWORD n = 0;
    if (!ReadFile(handle, data + got, static_cast<DWORD>(std::min(size - got, kMaxTransfer)), &n, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return FromWin32(error, IoDirection::kRead);
    }
    if (n == 0) break;
    got += n;
  }
  return HostResult{};
}

HostResult ReadAt(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t size) {
  std::size_t got = 0;
  const HostResult read = ReadAtMost(fd, offset, data, size, got);
  if (Failed(read)) return read;
  return got < size ? HostResult{kDiskReadError, 0} : HostResult{};  // no whole record there
}

HostResult WriteAt(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size,
                   std::size_t* written) {
  const HANDLE handle = HandleOf(fd);
  const KeptPosition position(handle);
  std::size_t done = 0;
  HostResult result;
  while (done < size) {
    OVERLAPPED at = At(offset + done);
    DWORD n = 0;
    if (!WriteFile(handle, data + done, static_cast<DWORD>(std::min(size - done, kMaxTransfer)), &n, &at)) {
      result = LastError(IoDirection::kWrite);
      break;
    }
    if (n == 0) {
      result = HostResult{kDiskWriteError, 0};
      break;
    }
    done += n;
  }
  if (written != nullptr) *written = done;
  return result;
}

// Writes at the file's position go to its end from here on: the position is
// put there, and only the run's own appends move it, as no other program may
// write to a file the run holds (its share mode; see above). A file opened
// to append (kAppend) appends through the system itself (FILE_APPEND_DATA).
HostResult AppendFromNowOn(int fd) {
  const HANDLE handle = HandleOf(fd);
  // A stand-in (with no right to write: every open for appending asks for
  // it) has nothing to append to: the hold that comes next reports the file
  // as another program's, with nothing written.
  if ((RightsOf(handle) & (FILE_WRITE_DATA | FILE_APPEND_DATA)) == 0) return HostResult{};
  if (!SetFilePointerEx(handle, Large(0), nullptr, FILE_END)) return LastError(IoDirection::kWrite);
  return HostResult{};
}

// Writes at an offset never move the position (WriteAt): nothing to set aside.
HostResult WriteInPlace(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  return WriteAt(fd, offset, data, size);
}

HostResult FilePosition(int fd, std::uint64_t& position) {
  position = 0;
  LARGE_INTEGER at;
  if (!SetFilePointerEx(HandleOf(fd), Large(0), &at, FILE_CURRENT)) return LastError(IoDirection::kOther);
  position = static_cast<std::uint64_t>(at.QuadPart);
  return HostResult{};
}

HostResult FileSize(int fd, std::uint64_t& size) {
  size = 0;
  LARGE_INTEGER got;
  if (!GetFileSizeEx(HandleOf(fd), &got)) return LastError(IoDirection::kRead);
  size = static_cast<std::uint64_t>(got.QuadPart);
  return HostResult{};
}

// The position, where it lay past the new end, comes back to it, so that the
// next append follows the last record.
HostResult TruncateFile(int fd, std::uint64_t size) {
  const HANDLE handle = HandleOf(fd);
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile = Large(size);
  if (!SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end))
    return LastError(IoDirection::kWrite);
  std::uint64_t position = 0;
  if (!Failed(FilePosition(fd, position)) && position > size)
    SetFilePointerEx(handle, Large(size), nullptr, FILE_BEGIN);
  return HostResult{};
}

HostResult ReserveSpace(int fd, std::uint64_t offset, std::uint64_t length) {
  const HANDLE handle = HandleOf(fd);
  if ((RightsOf(handle) & FILE_WRITE_DATA) == 0) return FromWin32(ERROR_ACCESS_DENIED, IoDirection::kWrite);
  std::uint64_t size = 0;
  const HostResult sized = FileSize(fd, size);
  if (Failed(sized)) return sized;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
    return LastError(IoDirection::kWrite);
  const std::uint64_t wanted = std::max(offset + length, size);
  if (static_cast<std::uint64_t>(standard.AllocationSize.QuadPart) >= wanted) return HostResult{};
  FILE_ALLOCATION_INFO allocation;
  allocation.AllocationSize = Large(wanted);
  if (!SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation)) {
    const DWORD error = GetLastError();
    // A file system that cannot allocate ahead: the run goes on without.
    if (error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_NOT_SUPPORTED ||
        error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_PARAMETER)
      return HostResult{};
    return FromWin32(error, IoDirection::kWrite);
  }
  return HostResult{};
}

HostResult MissingRoom(int fd, std::uint64_t length, std::uint64_t& missing) {
  missing = 0;
  const HANDLE handle = HandleOf(fd);
  std::wstring path;
  if (!PathOfHandle(handle, path)) return LastError(IoDirection::kOther);
  FileIdentity id;
  if (!IdentityOf(handle, id)) return LastError(IoDirection::kOther);
  const bool directory = (id.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!directory) path.erase(path.find_last_of(L'\\') + 1);
  if (path.empty() || path.back() != L'\\') path += L'\\';
  ULARGE_INTEGER available, total, free;
  if (!GetDiskFreeSpaceExW(path.c_str(), &available, &total, &free)) return LastError(IoDirection::kOther);
  std::uint64_t room = available.QuadPart;  // what the run's user may use (quotas included)
  if (!directory) {
    FILE_STANDARD_INFO standard;
    if (GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) &&
        standard.AllocationSize.QuadPart > standard.EndOfFile.QuadPart)
      room += static_cast<std::uint64_t>(standard.AllocationSize.QuadPart - standard.EndOfFile.QuadPart);
  }
  if (length > room) missing = length - room;
  return HostResult{};
}

HostResult NoRoomResult() { return FromWin32(ERROR_DISK_FULL, IoDirection::kWrite); }

// A handle that cannot be flushed (a console, a pipe, a stand-in, a file
// opened for reading) has nothing to flush.
HostResult SyncFile(int fd) {
  const HANDLE handle = HandleOf(fd);
  if (GetFileType(handle) != FILE_TYPE_DISK) return HostResult{};
  // A handle with no right to write has nothing to flush (a flush of it
  // would be refused); one whose rights cannot be told is flushed.
  const ACCESS_MASK rights = RightsOf(handle);
  if (rights != 0 && (rights & (FILE_WRITE_DATA | FILE_APPEND_DATA)) == 0) return HostResult{};
  if (!FlushFileBuffers(handle)) return LastError(IoDirection::kWrite);
  return HostResult{};
}

HostResult SyncFileData(int fd) { return SyncFile(fd); }

namespace {

// The run's own lock is a lock of one byte far past any data (LockFileEx),
// exclusive or shared, and, for a run that writes (exclusive), a named mutex
// of the file's identity besides: the hold swaps the file's handle for one
// opened with share mode 0, which carries no byte-range lock, and another
// run then meets a file it can open only as a stand-in, which takes no lock.
// The mutex is seen through that: a second run, or a look at whether a run
// is at work, finds it owned and is told of another run, not of the game. It
// is owned by the run's one thread until UnlockFile or the end of the
// process. It is made in the namespace of every session where the run may
// (a service, an administrator), else in its own session's.
const wchar_t* const kMutexNamespaces[] = {L"Global\\", L"Local\\"};

std::wstring RunMutexName(HANDLE handle, const wchar_t* space) {
  FileIdentity id;
  if (!IdentityOf(handle, id)) return std::wstring();
  return space + (L"kelvoran-run-" + std::to_wstring(id.volume) + L"-" + std::to_wstring(id.index));
}

// Whether the mutex is owned by another process; `mutex` is closed.
bool OwnedElsewhere(HANDLE mutex) {
  const DWORD waited = WaitForSingleObject(mutex, 0);
  const bool taken = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  if (taken) ReleaseMutex(mutex);
  CloseHandle(mutex);
  return !taken;
}

// Whether another process owns the run's mutex of the file, in either
// namespace.
bool RunMutexBusy(HANDLE file) {
  for (const wchar_t* space : kMutexNamespaces) {
    const std::wstring name = RunMutexName(file, space);
    if (name.empty()) return false;
    const HANDLE mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
    if (mutex != nullptr && OwnedElsewhere(mutex)) return true;
  }
  return false;
}

// Takes the run's mutex of the file and keeps it (its handle left open);
// false when another process owns it.
bool TakeRunMutex(HANDLE file) {
  if (RunMutexBusy(file)) return false;
  for (const wchar_t* space : kMutexNamespaces) {
    const std::wstring name = RunMutexName(file, space);
    if (name.empty()) return true;
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) continue;  // (no right to the global namespace)
    const DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return true;
    CloseHandle(mutex);
    return false;
  }
  return true;  // no mutex can be made: the byte-range lock alone
}

void ReleaseRunMutex(HANDLE file) {
  for (const wchar_t* space : kMutexNamespaces) {
    const std::wstring name = RunMutexName(file, space);
    if (name.empty()) return;
    const HANDLE mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
    if (mutex == nullptr) continue;
    // Each taking of the mutex by this thread is released; the handle the
    // taking left open goes with the process.
    while (ReleaseMutex(mutex)) {
    }
    CloseHandle(mutex);
  }
}

}  // namespace

HostResult LockFile(int fd, bool exclusive, bool& busy) {
  busy = false;
  const HANDLE handle = HandleOf(fd);
  if (exclusive ? !TakeRunMutex(handle) : RunMutexBusy(handle)) {
    busy = true;
    return HostResult{};
  }
  if (IsStandIn(handle)) return HostResult{};
  OVERLAPPED at = At(kOwnLockOffset);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(handle, flags, 0, 1, 0, &at)) return HostResult{};
  if (GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING) {
    if (exclusive) ReleaseRunMutex(handle);
    busy = true;
    return HostResult{};
  }
  const HostResult failed = LastError(IoDirection::kOther);
  if (exclusive) ReleaseRunMutex(handle);
  return failed;
}

void UnlockFile(int fd) {
  const HANDLE handle = HandleOf(fd);
  OVERLAPPED at = At(kOwnLockOffset);
  UnlockFileEx(handle, 0, 1, 0, &at);
  ReleaseRunMutex(handle);
}

// The hold: the descriptor's handle becomes one opened with share mode 0,
// which covers the whole file (the range is not needed), kept for the run.
// The own lock (LockFile) is not carried over, as no other run can open the
// file while it is held.
HostResult LockRangeForWriting(int fd, std::uint64_t start, std::uint64_t length, bool& busy) {
  (void)start;
  (void)length;
  return TryAlone(fd, true, busy);
}

// Whether another program has the file open, found by an open with share
// mode 0 made and closed again. Such a program names no process: it is an
// opener of the file (kOpener), whose hold is the whole file.
HostResult ProbeRange(int fd, std::uint64_t start, std::uint64_t length, RangeProbe& probe) {
  (void)start;
  (void)length;
  probe = RangeProbe{};
  bool busy = false;
  const HostResult tried = TryAlone(fd, false, busy);
  if (Failed(tried)) return tried;
  if (busy) {
    probe.holder = RangeHolder::kOpener;
    probe.writeLock = true;
  }
  return HostResult{};
}

HostResult CloseHostFile(int& fd) {
  const int closing = fd;
  fd = -1;
  if (_close(closing) != 0) return HostResult{ResultFromErrno(EBADF, IoDirection::kWrite), EBADF};
  return HostResult{};
}

// A standard descriptor with no handle behind it (a program started without
// a console) gets the NUL device; each one is put in binary mode, so that its
// bytes go out as they are written, as on POSIX.
HostResult GuardStandardDescriptors(int& closed) {
  closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    const intptr_t handle = _get_osfhandle(fd);
    if (handle == -1 || handle == -2 || handle == 0) {
      const HANDLE nothing =
          CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
      if (nothing == INVALID_HANDLE_VALUE) return LastError(IoDirection::kOther);
      int opened = -1;
      const HostResult made = DescriptorFor(nothing, opened);
      if (Failed(made)) return made;
      if (opened != fd) {
        const int moved = _dup2(opened, fd);
        _close(opened);
        if (moved != 0) return HostResult{kInvalidFileHandle, EBADF};
      }
      closed |= 1 << fd;
    }
    _setmode(fd, _O_BINARY);
  }
  return HostResult{};
}

}  // namespace kv

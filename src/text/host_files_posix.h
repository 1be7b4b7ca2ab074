// The host file system, in one place: how the program's DOS-style file names
// meet a POSIX file system (drive letters, both kinds of separator, names
// matched without regard to case), every system call on a file, and the
// table that turns system errors into the result codes that file steps
// report. Reads and writes continue after partial transfers. An interrupted
// open or read is retried unless a stop signal is pending, when the run stops
// there (StopSignal); an interrupted write to a file is always retried, so
// that a stop never parts a trader's payment from its messages (the stop
// comes at the next safe point); an interrupted close or fsync counts as done
// (Linux has freed the descriptor).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv {

struct HostPath {
  std::string path;      // the name to hand to the system
  std::uint16_t result;  // 0, or the result code every step on it fails with
};

// Resolves a name as the program writes it ("C:\TW\TWUSER.DAT",
// "twuser.dat", "/srv/tw/TWUSER.DAT"). "\" and "/" both separate
// directories. A leading drive letter X maps to the directory named by the
// environment variable KELVORAN_DRIVE_X; an unmapped drive gives result 3.
// Each component is the exact name when it exists, else the first entry of
// its directory (in byte order) whose name matches ignoring ASCII case, else
// the name as written (so that a created file takes the name as written).
HostPath ResolveHostPath(const std::string& name);

enum class IoDirection { kRead, kWrite, kOther };

// The result code for a failed system call's errno. This is the one table
// that maps system errors to the program's result codes.
std::uint16_t ResultFromErrno(int error, IoDirection direction);

// The outcome of one step on a host file: the result code (0 success) and
// the errno behind a failure the system reported (0 for the file layer's own
// conditions: a read that finds no whole record, a write that stores less).
struct HostResult {
  std::uint16_t code = 0;
  int error = 0;
};

inline bool Failed(const HostResult& r) { return r.code != 0; }

// The result of opening something that is not a regular file where one is
// needed: access denied, with no errno behind it.
constexpr HostResult kNotARegularFile{5, 0};

// What went wrong, for a run-time error or a line on standard error: the
// system's text of the errno, else a text for the result code.
std::string HostErrorText(const HostResult& r);

enum class OpenMode {
  kRead,              // reading only; the file must exist
  kUpdate,            // reading and writing (no O_APPEND); the file must exist
  kUpdateOrCreate,    // reading and writing, created empty when missing
  kAppend,            // writing at the end; the file must exist
  kCreateEmptyAppend  // writing at the end, created when missing, emptied when present
};

// What may be opened: the game's files and the program's own must be regular
// files (opened without blocking, then checked, so that a FIFO or a device
// can never hold the run); a parameter file may be a pipe.
enum class FileKind { kRegular, kAny };

// Opens a file by the program's name for it. A missing file is result 2
// when the directory that should hold it exists, else 3 (path not found);
// anything but a regular file where one is needed is kNotARegularFile.
HostResult OpenHostFile(const std::string& name, OpenMode mode, int& fd, FileKind kind = FileKind::kRegular);
// Creates a new empty file for writing under the name as written, after
// removing whatever had that name (a stale temporary file).
HostResult CreateFreshFile(const std::string& name, int& fd);

// Reads up to `size` bytes from the file's position; `got` 0 at its end.
HostResult ReadSome(int fd, char* data, std::size_t size, std::size_t& got);
// Writes all of `bytes` at the file's position. A descriptor that would block
// is waited for.
HostResult WriteAll(int fd, const std::string& bytes);
// Writes `bytes` from the front, erasing what was written, for output that
// may block (a pipe, a terminal). Once a stop signal is pending it writes
// only what cannot block, and returns early (an interrupted write too),
// without a failure: what is left stays in `bytes`.
HostResult WriteFront(int fd, std::string& bytes);

// Reads `size` bytes at `offset`; result 100 when the file holds fewer.
HostResult ReadAt(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t size);
// Writes `size` bytes at `offset`; result 101 when fewer could be stored.
HostResult WriteAt(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size);
// The file's size in bytes.
HostResult FileSize(int fd, std::uint64_t& size);
// Cuts the file back to `size` bytes.
HostResult TruncateFile(int fd, std::uint64_t size);
// Allocates disk space for `length` bytes from `offset` without changing the
// file's size, so that a later write there cannot fail for lack of space. A
// file system that cannot do this counts as success.
HostResult ReserveSpace(int fd, std::uint64_t offset, std::uint64_t length);

// Flushes the file to stable storage.
HostResult SyncFile(int fd);
// Takes an advisory lock on the whole file without waiting, exclusive or
// shared; `busy` when another descriptor holds one that conflicts.
HostResult LockFile(int fd, bool exclusive, bool& busy);
// Drops a lock taken by LockFile.
void UnlockFile(int fd);
// Flushes the file to stable storage and closes it; fd becomes -1.
HostResult SyncAndClose(int& fd);
// Closes the file without flushing it; fd becomes -1.
HostResult CloseHostFile(int& fd);
// Deletes a file by the program's name for it.
HostResult RemoveHostFile(const std::string& name);
// Renames a file (replacing the target) within one directory; SyncDirectoryOf
// then puts the new name on disk.
HostResult RenameHostFile(const std::string& from, const std::string& to);
// Flushes the directory that holds the named file, so that a file created
// there is found after a power cut.
HostResult SyncDirectoryOf(const std::string& name);

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, so that no file the program opens can take their numbers; `closed`
// has a bit for each one that was closed (1 << fd). A failure (no /dev/null)
// leaves a number that a file could take: the program must not go on.
HostResult GuardStandardDescriptors(int& closed);

// True when the host path names an existing regular file; the file is not
// opened.
bool IsRegularFile(const std::string& hostPath);

}  // namespace kv

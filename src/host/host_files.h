// host/: the system under the program: names, directories, every call on a file, and whose rights a run has.
//
// The host file system, in one place: how the program's DOS-style file names
// meet a POSIX file system (drive letters, both kinds of separator, names
// matched without regard to case), the directories the run works in, every
// system call on a file, and the table that turns system errors into the
// result codes that file steps report.
//
// The game's directory may be writable by others (the board's own user, a
// board program exposed to the network), so a name in it is never trusted:
// files are opened relative to a descriptor of their directory opened once,
// their type is checked before they are opened for reading or writing, a
// link is followed only under the rules of FileKind, and a file made under a
// temporary name is never opened again by name.
//
// Reads and writes continue after partial transfers. Every call on a file
// or a directory that a signal interrupts (EINTR) is made again
// (signals/interrupted.h). An interrupted open or read is retried unless a
// stop signal is pending, when the run stops there (StopSignal); any other call
// is always retried: a write to a file, so that a stop never parts a
// trader's payment from its messages (the stop comes at the next safe
// point), an fsync or fdatasync, which may have flushed nothing, and every
// look at a name or a descriptor, rename, removal, truncation, allocation,
// lock and read of a directory's entries. An interrupted close counts as
// done (Linux has freed the descriptor). Output to the console (WriteFront)
// keeps its own rule.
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
// environment variable KELVORAN_DRIVE_X; an unmapped drive gives kPathNotFound.
// Each component is the exact name when it exists, else the first entry of
// its directory (in byte order) whose name matches ignoring ASCII case, else
// the name as written (so that a created file takes the name as written).
HostPath ResolveHostPath(const std::string& name);
// The drive letter a name as the program writes it begins with ("C:\TW"
// gives 'C'), in upper case; '\0' for a name without one.
char DriveLetterOf(const std::string& name);
// The environment variable that maps the drive: "KELVORAN_DRIVE_C".
std::string DriveVariable(char drive);
// Whether drive letters are mapped by those variables (POSIX), or are the
// system's own (Windows, where the variables mean nothing).
bool DrivesAreMapped();
// The directory that the drive stands for; "" when its variable names none.
std::string DriveDirectory(char drive);
// The directory a name as the program writes it names, as the system names
// it: "" is the current directory, shown by its full path.
std::string DirectoryPathOf(const std::string& name);
// A name as the program writes it, resolved, as a full path (for messages).
std::string FullHostPath(const std::string& name);

enum class IoDirection { kRead, kWrite, kOther };

// The DOS result codes that file steps report (each with its "**ERROR** ..."
// message, gamedata/io_result.h), and that a run-time error ends with.
constexpr std::uint16_t kFileNotFound = 2;       // ENOENT: no file of that name
constexpr std::uint16_t kPathNotFound = 3;       // a directory of the path missing, or no drive mapped
constexpr std::uint16_t kTooManyOpenFiles = 4;   // EMFILE, ENFILE
constexpr std::uint16_t kAccessDenied = 5;       // EACCES, EPERM, and every refusal of the file layer
constexpr std::uint16_t kInvalidFileHandle = 6;  // EBADF: a descriptor closed, or not open for the step
constexpr std::uint16_t kDiskReadError = 100;    // EIO on a read, or no whole record where one should be
constexpr std::uint16_t kDiskWriteError = 101;   // EIO on a write, a full disk, or fewer bytes stored
constexpr std::uint16_t kFileNotOpen = 103;      // a step on a game file that is not open
constexpr std::uint16_t kWriteProtected = 150;   // EROFS: a file system mounted read-only

// The result code for a failed system call's errno. This is the one table
// that maps system errors to the program's result codes.
std::uint16_t ResultFromErrno(int error, IoDirection direction);

// The outcome of one step on a host file: the result code (0 success) and
// the errno behind a failure the system reported (0 for the file layer's own
// conditions: a read that finds no whole record, a write that stores less, a
// name the layer refuses).
struct HostResult {
  std::uint16_t code = 0;
  int error = 0;
  // Why the file layer itself refused a name (always with kAccessDenied).
  enum class Refusal : std::uint8_t { kNone, kNotARegularFile, kSymbolicLink, kForeignLink, kReplaced };
  Refusal refusal = Refusal::kNone;
  // The system's own error code behind `error`, where its errors are no
  // errno (Windows: GetLastError), for its text; 0 elsewhere.
  std::uint32_t native = 0;
};

inline bool Failed(const HostResult& r) { return r.code != 0; }
// True when the system said that the disk (or the user's quota) is full.
bool DiskFull(const HostResult& r);

// The result of something that is not a regular file where one is needed:
// access denied, with no errno behind it.
constexpr HostResult kNotARegularFile{kAccessDenied, 0, HostResult::Refusal::kNotARegularFile};

// What went wrong, for a run-time error or a line on standard error: the
// system's text of the errno, else a text for the refusal or the result code.
std::string HostErrorText(const HostResult& r);
// The platform's part of it: the system's own text of the error behind a
// result ("" when the system reported none), and what a link the layer
// does not follow is called there.
std::string SystemErrorText(const HostResult& r);
extern const char* const kLinkText;

enum class OpenMode {
  kRead,            // reading only; the file must exist
  kUpdate,          // reading and writing (no O_APPEND); the file must exist
  kUpdateOrCreate,  // reading and writing, created empty when missing
  kAppend,          // writing at the end; the file must exist
  kAppendOrCreate   // writing at the end, created when missing
};

// A directory held open for the run. Every file in it is opened, created,
// renamed and removed relative to this descriptor, so the directory is looked
// up once and no name in it is taken through another path. A directory that
// could not be opened keeps the reason in `failure`, and every step on a file
// in it fails with that (kPathNotFound for a missing one).
struct HostDir {
  int fd = -1;
  HostResult failure{kPathNotFound, 0};
};

// Opens a directory by the program's name for it ("C:\TW\", "tw/"; "" is the
// current directory), resolved as ResolveHostPath resolves names.
HostResult OpenHostDir(const std::string& name, HostDir& dir);
void CloseHostDir(HostDir& dir);
// Flushes the directory to stable storage, so that a file created, renamed
// or removed in it stays so after a power cut.
HostResult SyncHostDir(const HostDir& dir);

// Who owns a directory, and whether users other than its owner may write in
// it (its group or everyone).
struct HostOwner {
  unsigned uid = 0;
  unsigned gid = 0;
  bool othersMayWrite = false;
};
HostResult OwnerOf(const HostDir& dir, HostOwner& owner);

// The owner, the group and the permission bits (07777) of a file in a
// directory, its name matched as OpenInDir matches it and a link followed:
// for a message on why the run may not use it.
struct HostFileMode {
  unsigned uid = 0;
  unsigned gid = 0;
  unsigned mode = 0;
};
HostResult ModeOf(const HostDir& dir, const std::string& name, HostFileMode& mode);

// What may stand under a name.
//   kGameFile: a regular file of the game. A symbolic link is followed only
//     when it belongs to the run's user, as the kernel's protected_symlinks
//     does in a shared directory, and only through links of the run's user or
//     of root (another link it leads to, or one among the directories of its
//     text); a link that someone else made is refused.
//   kOwnFile: a regular file of the program's own, never reached through a
//     symbolic link, whoever made it.
// Either way the name is first opened as a path only and its type checked on
// that descriptor, so that a device, a FIFO, a socket or a directory is
// refused without ever being opened for reading or writing. A refusal is
// kAccessDenied with its reason (HostResult::refusal).
enum class FileKind { kGameFile, kOwnFile };

// Opens the file of that name in the directory. The name is a single name,
// matched ignoring ASCII case when there is no exact one. A missing file is
// kFileNotFound; one that is created is made new under the name as written, never
// through a link.
HostResult OpenInDir(const HostDir& dir, const std::string& name, OpenMode mode, FileKind kind, int& fd);
// Creates a new empty file for reading and writing under the name as written, after
// removing whatever had that name (a stale temporary file; a link is removed
// itself, never followed).
HostResult CreateFreshInDir(const HostDir& dir, const std::string& name, int& fd);
// Deletes the name from the directory (a link itself, never its target); the
// name is matched as OpenInDir matches it.
HostResult RemoveInDir(const HostDir& dir, const std::string& name);
// Renames `from` to `to` within the directory (replacing `to`), then checks
// that `to` names the very file open as `fd`: a file made under a temporary
// name goes on being written through the descriptor it was created with, and
// is never opened again by name. A file that another has put in its place is
// refused (kReplaced).
HostResult RenameInDir(const HostDir& dir, const std::string& from, const std::string& to, int fd);

// Whether the run's user may read or write the file of that name in the
// directory, with its effective rights, as an open would check them (a game
// file's own link is followed); the failure an open would meet otherwise.
// For a file that is not there: whether one may be created in the directory.
HostResult CheckAccess(const HostDir& dir, const std::string& name, bool write);
inline bool MayAccess(const HostDir& dir, const std::string& name, bool write) {
  return !Failed(CheckAccess(dir, name, write));
}
// Opens the very file open as `fd` again, for reading and writing, through
// /proc/self/fd. Where /proc is not mounted (a chroot, a container) the file
// is opened again by `name` in the directory, looked at as OpenInDir looks
// at it for `kind`, and must turn out to be the file open as `fd`: one that
// has taken its place is refused (kReplaced).
HostResult ReopenForUpdate(const HostDir& dir, const std::string& name, FileKind kind, int fd, int& updated);

// What stands under a name in the directory, matched as OpenInDir matches
// it, without following a link.
enum class NameState { kMissing, kRegularFile, kSymbolicLink, kOther };
HostResult LookAtName(const HostDir& dir, const std::string& name, NameState& state);

// Opens a file by its path for reading (a parameter file, which may be a
// pipe, as in @<(make-options)): any kind of file, resolved as
// ResolveHostPath resolves names. A missing file is kFileNotFound when the
// directory that should hold it exists, else kPathNotFound. In a run as root a symbolic
// link as its last name is followed only when root or the owner of the
// directory holding it made it (kForeignLink otherwise).
HostResult OpenHostPathForReading(const std::string& name, int& fd);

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

// Reads `size` bytes at `offset`; kDiskReadError when the file holds fewer.
HostResult ReadAt(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t size);
// Reads up to `size` bytes at `offset`, as many as the file holds there
// (`got`); the end of the file is no failure.
HostResult ReadAtMost(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t size, std::size_t& got);
// Writes `size` bytes at `offset`; kDiskWriteError when fewer could be stored.
// `written` (when given) is how many were written, also on a failure.
HostResult WriteAt(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size,
                   std::size_t* written = nullptr);
// From now on every write to the file goes to its end, whatever else writes
// to it (O_APPEND): an append never lands on a record another program added.
HostResult AppendFromNowOn(int fd);
// Writes `size` bytes at `offset` of a file that appends (AppendFromNowOn),
// in place: appending is set aside for that write alone.
HostResult WriteInPlace(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size);
// The file's size in bytes.
HostResult FileSize(int fd, std::uint64_t& size);
// Where the descriptor's position is: after an append, the end of what it
// wrote.
HostResult FilePosition(int fd, std::uint64_t& position);
// Cuts the file back to `size` bytes.
HostResult TruncateFile(int fd, std::uint64_t size);
// Allocates disk space for `length` bytes from `offset` without changing the
// file's size, so that a later write there cannot fail for lack of space. A
// file system that cannot do this counts as success.
HostResult ReserveSpace(int fd, std::uint64_t offset, std::uint64_t length);
// The bytes of room missing on the file system of `fd` for `length` more
// bytes of its file (0 when they fit): the room free to the run's user
// (root's reserve included for root), and for a regular file what is
// allocated to it past its end already.
HostResult MissingRoom(int fd, std::uint64_t length, std::uint64_t& missing);
// The result of a step for which the disk has no room (DiskFull).
HostResult NoRoomResult();

// Flushes the file to stable storage.
HostResult SyncFile(int fd);
// Flushes the file's data (and its size) to stable storage, not its times.
HostResult SyncFileData(int fd);
// Takes an advisory lock on the whole file without waiting, exclusive or
// shared; `busy` when another descriptor holds one that conflicts.
HostResult LockFile(int fd, bool exclusive, bool& busy);
// Drops a lock taken by LockFile.
void UnlockFile(int fd);

// Record locks on a range of a file's bytes, the locks other programs take
// and see (a DOS emulator puts a DOS program's share modes and region locks
// on the host file as such locks). They are apart from LockFile's. A range
// of `length` 0 reaches from `start` past any end the file may come to have.
//
// Takes a write lock on the range without waiting, as a lock of the open file
// (an open file description's lock): it goes with the descriptor and the
// duplicates made of it, and is dropped when the last of them is closed, or
// with the process. A lock of another open file or another process in the
// way gives `busy`. The descriptor must be open for writing.
HostResult LockRangeForWriting(int fd, std::uint64_t start, std::uint64_t length, bool& busy);

// What holds a lock in the way of a write lock on a range.
enum class RangeHolder : std::uint8_t {
  kNone,      // nothing: a write lock there would be granted now
  kProcess,   // a process's own record lock; `pid` names the process
  kOpenFile,  // the lock of an open file, which names no process
  kOpener,    // another program has the file open, where the system's share
              // modes keep the run from writing it (Windows): no lock, no process
};

// The first lock in the way of a write lock on a range, as the system
// reports it.
struct RangeProbe {
  RangeHolder holder = RangeHolder::kNone;
  bool writeLock = false;   // a write lock, else a read lock
  std::int64_t pid = 0;     // kProcess: the holder (0: a process the run cannot see, as in another container)
  std::uint64_t start = 0;  // the range the lock covers
  std::uint64_t length = 0;  // 0: to any end
};

// Whether a write lock on the range would be refused now, and by what lock,
// taking nothing. The descriptor may be open for reading only.
HostResult ProbeRange(int fd, std::uint64_t start, std::uint64_t length, RangeProbe& probe);
// Flushes the file to stable storage and closes it; fd becomes -1.
HostResult SyncAndClose(int& fd);
// Closes the file without flushing it; fd becomes -1.
HostResult CloseHostFile(int& fd);

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, so that no file the program opens can take their numbers; `closed`
// has a bit for each one that was closed (1 << fd). A failure (no /dev/null)
// leaves a number that a file could take: the program must not go on.
HostResult GuardStandardDescriptors(int& closed);

}  // namespace kv

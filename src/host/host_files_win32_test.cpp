// Tests of the host file layer on Windows, on real files in a temporary
// directory: names matched ignoring case, drive letters as the system's own,
// Win32 errors as result codes, records at offsets and appends, a file that
// another program holds, reparse points refused, and fresh files renamed
// through their handle.
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <string>
#include <thread>

#include "host/host_files.h"
#include "test_support/temp_dir.h"

namespace kv {
namespace {

std::string Bytes(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

TEST(HostPathWin32Test, NamesMatchIgnoringCaseAndDrivesAreTheSystems) {
  TempDir dir;
  CreateDirectoryA((dir.path + "\\Game").c_str(), nullptr);
  WriteTestFile(dir.path + "\\Game\\TwUser.Dat", "y");
  const ScopedChdir inside(dir.path);
  // The name as the directory holds it, through either separator.
  EXPECT_EQ(ResolveHostPath("GAME\\TWUSER.DAT").path, "Game\\TwUser.Dat");
  EXPECT_EQ(ResolveHostPath("game/twuser.dat").path, "Game\\TwUser.Dat");
  EXPECT_EQ(ResolveHostPath("NOWHERE\\TWUSER.DAT").path, "NOWHERE\\TWUSER.DAT");
  // a share's names, and a device's, stay as written, their two leading
  // separators too
  EXPECT_EQ(ResolveHostPath("\\\\server\\share\\TW\\").path, "\\\\server\\share\\TW");
  EXPECT_EQ(ResolveHostPath("//server/share/TW/TWUSER.DAT").path, "\\\\server\\share\\TW\\TWUSER.DAT");
  EXPECT_EQ(ResolveHostPath("\\\\.\\pipe\\params").path, "\\\\.\\pipe\\params");
  // A drive letter needs no variable: it is the drive itself.
  EXPECT_EQ(DriveDirectory('C'), "C:\\");
  EXPECT_EQ(ResolveHostPath("C:\\").result, 0);
  EXPECT_EQ(DriveLetterOf("c:\\tw"), 'C');

  HostDir held;
  ASSERT_FALSE(Failed(OpenHostDir("game\\", held)));
  int fd = -1;
  ASSERT_FALSE(Failed(OpenInDir(held, "TWUSER.DAT", OpenMode::kRead, FileKind::kGameFile, fd)));
  std::uint8_t byte = 0;
  EXPECT_FALSE(Failed(ReadAt(fd, 0, &byte, 1)));
  EXPECT_EQ(byte, 'y');
  CloseHostFile(fd);
  CloseHostDir(held);
}

TEST(HostFileWin32Test, ErrorsAsTheResultCodesOfTheLinuxBuild) {
  TempDir dir;
  WriteTestFile(dir.path + "\\TWUSER.DAT", std::string(10, 'x'));
  HostDir held;
  ASSERT_FALSE(Failed(OpenHostDir(dir.path, held)));
  int fd = -1;
  // a missing file, a missing directory
  EXPECT_EQ(OpenInDir(held, "TWSMF.DAT", OpenMode::kUpdate, FileKind::kGameFile, fd).code, 2);
  HostDir missing;
  EXPECT_EQ(OpenHostDir(dir.path + "\\nowhere\\", missing).code, 3);
  EXPECT_EQ(OpenHostPathForReading(dir.path + "\\nowhere\\PARAMS", fd).code, 3);
  EXPECT_EQ(OpenHostPathForReading(dir.path + "\\PARAMS", fd).code, 2);
  // a write through a handle opened for reading: a bad descriptor for it
  ASSERT_FALSE(Failed(OpenInDir(held, "TWUSER.DAT", OpenMode::kRead, FileKind::kGameFile, fd)));
  const std::uint8_t record[4] = {1, 2, 3, 4};
  const HostResult written = WriteAt(fd, 0, record, sizeof record);
  EXPECT_EQ(written.code, 6);
  EXPECT_FALSE(HostErrorText(written).empty());
  EXPECT_EQ(ReserveSpace(fd, 0, 100).code, 6);
  // a read past the end finds no whole record
  std::uint8_t buffer[16];
  EXPECT_EQ(ReadAt(fd, 8, buffer, 4).code, 100);
  CloseHostFile(fd);
  // the room of a full disk is a disk full, 101
  EXPECT_TRUE(DiskFull(NoRoomResult()));
  EXPECT_EQ(NoRoomResult().code, 101);
  // a directory where a file should be
  CreateDirectoryA((dir.path + "\\TWOPENG.DAT").c_str(), nullptr);
  EXPECT_EQ(OpenInDir(held, "TWOPENG.DAT", OpenMode::kUpdate, FileKind::kGameFile, fd).code, 5);
  CloseHostDir(held);
}

TEST(HostFileWin32Test, RecordsAtOffsetsAndAppendsAtTheEnd) {
  TempDir dir;
  WriteTestFile(dir.path + "\\TWSMF.DAT", "0123456789");
  HostDir held;
  ASSERT_FALSE(Failed(OpenHostDir(dir.path, held)));
  int fd = -1;
  ASSERT_FALSE(Failed(OpenInDir(held, "twsmf.dat", OpenMode::kUpdate, FileKind::kGameFile, fd)));
  ASSERT_FALSE(Failed(AppendFromNowOn(fd)));
  EXPECT_FALSE(Failed(WriteAll(fd, "ab")));
  // a read or a write at an offset leaves the appends at the end
  std::uint8_t got[3];
  EXPECT_FALSE(Failed(ReadAt(fd, 1, got, 3)));
  EXPECT_EQ(Bytes(got, 3), "123");
  const std::uint8_t patch[2] = {'X', 'Y'};
  EXPECT_FALSE(Failed(WriteInPlace(fd, 4, patch, 2)));
  EXPECT_FALSE(Failed(WriteAll(fd, "cd")));
  std::uint64_t position = 0, size = 0;
  EXPECT_FALSE(Failed(FilePosition(fd, position)));
  EXPECT_FALSE(Failed(FileSize(fd, size)));
  EXPECT_EQ(position, 14u);
  EXPECT_EQ(size, 14u);
  // cut back, the next append follows the last byte kept
  EXPECT_FALSE(Failed(TruncateFile(fd, 12)));
  EXPECT_FALSE(Failed(WriteAll(fd, "e")));
  EXPECT_FALSE(Failed(ReserveSpace(fd, 13, 4096)));
  std::uint64_t lacking = 1;
  EXPECT_FALSE(Failed(MissingRoom(fd, 4096, lacking)));
  EXPECT_EQ(lacking, 0u);
  EXPECT_FALSE(Failed(SyncAndClose(fd)));
  EXPECT_EQ(ReadTestFile(dir.path + "\\TWSMF.DAT"), "0123XY6789abe");
  // a file made to append appends through the system
  ASSERT_FALSE(Failed(OpenInDir(held, "KELVORAN.LOG", OpenMode::kAppendOrCreate, FileKind::kOwnFile, fd)));
  EXPECT_FALSE(Failed(WriteAll(fd, "one\r\n")));
  EXPECT_FALSE(Failed(WriteAll(fd, "two\r\n")));
  CloseHostFile(fd);
  EXPECT_EQ(ReadTestFile(dir.path + "\\KELVORAN.LOG"), "one\r\ntwo\r\n");
  CloseHostDir(held);
}

TEST(HostFileWin32Test, AFreshFileIsRenamedThroughItsHandle) {
  TempDir dir;
  WriteTestFile(dir.path + "\\KELVORAN.JNL", "old");
  WriteTestFile(dir.path + "\\KELVORAN.JNL.new", "stale");
  HostDir held;
  ASSERT_FALSE(Failed(OpenHostDir(dir.path, held)));
  int fd = -1;
  ASSERT_FALSE(Failed(CreateFreshInDir(held, "KELVORAN.JNL.new", fd)));
  const std::uint8_t entry[3] = {'n', 'e', 'w'};
  EXPECT_FALSE(Failed(WriteAt(fd, 0, entry, 3)));
  EXPECT_FALSE(Failed(RenameInDir(held, "KELVORAN.JNL.new", "KELVORAN.JNL", fd)));
  NameState state = NameState::kOther;
  EXPECT_FALSE(Failed(LookAtName(held, "KELVORAN.JNL.new", state)));
  EXPECT_EQ(state, NameState::kMissing);
  // the renamed file is opened again for writing as the very same file
  int updated = -1;
  EXPECT_FALSE(Failed(ReopenForUpdate(held, "KELVORAN.JNL", FileKind::kOwnFile, fd, updated)));
  EXPECT_FALSE(Failed(WriteAt(updated, 3, entry, 1)));
  CloseHostFile(updated);
  CloseHostFile(fd);
  EXPECT_EQ(ReadTestFile(dir.path + "\\KELVORAN.JNL"), "newn");
  EXPECT_FALSE(Failed(RemoveInDir(held, "kelvoran.jnl")));
  EXPECT_EQ(RemoveInDir(held, "KELVORAN.JNL").code, 2);
  CloseHostDir(held);
}

// A file that another program holds alone: a game file opens as a stand-in
// for the hold to report; the program's own lock on a file that another
// descriptor holds is busy.
TEST(HostFileWin32Test, HoldsOfOtherPrograms) {
  TempDir dir;
  const std::string path = dir.path + "\\TWUSER.DAT";
  WriteTestFile(path, std::string(10, 'x'));
  HostDir held;
  ASSERT_FALSE(Failed(OpenHostDir(dir.path, held)));
  int first = -1, second = -1;
  ASSERT_FALSE(Failed(OpenInDir(held, "TWUSER.DAT", OpenMode::kUpdate, FileKind::kGameFile, first)));
  ASSERT_FALSE(Failed(OpenInDir(held, "TWUSER.DAT", OpenMode::kUpdate, FileKind::kGameFile, second)));
  bool busy = false;
  EXPECT_FALSE(Failed(LockFile(first, true, busy)));
  EXPECT_FALSE(busy);
  EXPECT_FALSE(Failed(LockFile(second, false, busy)));
  EXPECT_TRUE(busy);
  UnlockFile(first);
  EXPECT_FALSE(Failed(LockFile(second, false, busy)));
  EXPECT_FALSE(busy);
  UnlockFile(second);
  CloseHostFile(second);
  // the hold taken: the file may be written, and no one else may open it
  EXPECT_FALSE(Failed(LockRangeForWriting(first, 0, 0, busy)));
  EXPECT_FALSE(busy);
  EXPECT_EQ(CheckAccess(held, "TWUSER.DAT", true).code, 0);  // a hold is no question of rights
  int other = -1;
  ASSERT_FALSE(Failed(OpenInDir(held, "TWUSER.DAT", OpenMode::kRead, FileKind::kGameFile, other)));
  RangeProbe probe;
  EXPECT_FALSE(Failed(ProbeRange(other, 0, 0, probe)));
  EXPECT_EQ(probe.holder, RangeHolder::kOpener);
  EXPECT_TRUE(Failed(ReadAt(other, 0, reinterpret_cast<std::uint8_t*>(&busy), 1)));
  CloseHostFile(other);
  const std::uint8_t record[2] = {'a', 'b'};
  EXPECT_FALSE(Failed(WriteAt(first, 0, record, 2)));
  CloseHostFile(first);
  EXPECT_EQ(ReadTestFile(path), "abxxxxxxxx");
  CloseHostDir(held);
}

// A run that holds the game's files still tells a second run (another
// thread here: the run's lock is its thread's) that a run is at work, though
// the second can open the held file only as a stand-in; once the lock is
// dropped, it is free.
TEST(HostFileWin32Test, ASecondRunSeesTheRunThroughItsHold) {
  TempDir dir;
  const std::string path = dir.path + "\\TWUSER.DAT";
  WriteTestFile(path, std::string(10, 'x'));
  HostDir held;
  ASSERT_FALSE(Failed(OpenHostDir(dir.path, held)));
  int run = -1;
  ASSERT_FALSE(Failed(OpenInDir(held, "TWUSER.DAT", OpenMode::kUpdate, FileKind::kGameFile, run)));
  bool busy = false;
  ASSERT_FALSE(Failed(LockFile(run, true, busy)));
  ASSERT_FALSE(busy);
  ASSERT_FALSE(Failed(LockRangeForWriting(run, 0, 0, busy)));
  ASSERT_FALSE(busy);
  const auto secondRun = [&](bool exclusive) {
    bool seen = false;
    std::thread([&] {
      int fd = -1;
      if (Failed(OpenInDir(held, "TWUSER.DAT", OpenMode::kRead, FileKind::kGameFile, fd))) return;
      LockFile(fd, exclusive, seen);
      UnlockFile(fd);
      CloseHostFile(fd);
    }).join();
    return seen;
  };
  EXPECT_TRUE(secondRun(true)) << "a run";
  EXPECT_TRUE(secondRun(false)) << "a look at whether a run is at work";
  UnlockFile(run);
  EXPECT_FALSE(secondRun(true));
  CloseHostFile(run);
  CloseHostDir(held);
}

// A game file another program has open and shares only for reading is read
// through the run's open for writing, which the hold then finds in use; one
// shared with no one reads nothing.
TEST(HostFileWin32Test, AFileSharedForReadingIsReadUntilTheRunWouldWriteIt) {
  TempDir dir;
  const std::string path = dir.path + "\\TWCFIG.DAT";
  WriteTestFile(path, "cfg");
  HostDir held;
  ASSERT_FALSE(Failed(OpenHostDir(dir.path, held)));
  for (const DWORD share : {DWORD{FILE_SHARE_READ}, DWORD{0}}) {
    SCOPED_TRACE(share);
    const HANDLE other = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    int fd = -1;
    ASSERT_FALSE(Failed(OpenInDir(held, "TWCFIG.DAT", OpenMode::kUpdate, FileKind::kGameFile, fd)));
    std::uint8_t back[3] = {0, 0, 0};
    EXPECT_EQ(Failed(ReadAt(fd, 0, back, sizeof back)), share == 0);
    if (share != 0) {
      EXPECT_EQ(Bytes(back, 3), "cfg");
    }
    bool busy = false;
    EXPECT_FALSE(Failed(LockRangeForWriting(fd, 0, 0, busy)));
    EXPECT_TRUE(busy);
    CloseHostFile(fd);
    CloseHandle(other);
  }
  EXPECT_EQ(ReadTestFile(path), "cfg");
  CloseHostDir(held);
}

// A read-only file goes as POSIX removes it, by the right to its directory;
// one that another program holds stays, read-only as it was.
TEST(HostFileWin32Test, AReadOnlyFileIsRemoved) {
  TempDir dir;
  const std::string path = dir.path + "\\KELVORAN.INS";
  WriteTestFile(path, "mark");
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  HostDir held;
  ASSERT_FALSE(Failed(OpenHostDir(dir.path, held)));
  const HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Failed(RemoveInDir(held, "KELVORAN.INS")));
  EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
  CloseHandle(other);
  EXPECT_FALSE(Failed(RemoveInDir(held, "kelvoran.ins")));
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
  CloseHostDir(held);
}

TEST(HostFileWin32Test, AReparsePointIsRefused) {
  TempDir dir;
  WriteTestFile(dir.path + "\\REAL.DAT", "x");
  if (!CreateSymbolicLinkA((dir.path + "\\TWUSER.DAT").c_str(), (dir.path + "\\REAL.DAT").c_str(), 0))
    GTEST_SKIP() << "no symbolic link can be made here (error " << GetLastError()
                 << "; Wine 8 makes none, Windows needs the privilege or developer mode)";
  const DWORD attributes = GetFileAttributesA((dir.path + "\\TWUSER.DAT").c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    GTEST_SKIP() << "the link made is no reparse point the system shows (Wine 8 makes a host link it "
                    "does not show as one)";
  HostDir held;
  ASSERT_FALSE(Failed(OpenHostDir(dir.path, held)));
  int fd = -1;
  for (const FileKind kind : {FileKind::kGameFile, FileKind::kOwnFile}) {
    const HostResult opened = OpenInDir(held, "TWUSER.DAT", OpenMode::kRead, kind, fd);
    EXPECT_EQ(opened.code, 5);
    EXPECT_EQ(opened.refusal, HostResult::Refusal::kSymbolicLink);
  }
  NameState state = NameState::kOther;
  EXPECT_FALSE(Failed(LookAtName(held, "TWUSER.DAT", state)));
  EXPECT_EQ(state, NameState::kSymbolicLink);
  CloseHostDir(held);
}

// A file that another program deletes while the run has it open: whatever
// the hold makes of it, the descriptor stands for that file still, or fails;
// a write it takes is there to be read back, never swallowed by a device.
TEST(HostFileWin32Test, AHoldOnADeletedFileLosesNoWrite) {
  TempDir dir;
  const std::string path = dir.path + "\\TWUSER.DAT";
  WriteTestFile(path, std::string(10, 'x'));
  HostDir held;
  ASSERT_FALSE(Failed(OpenHostDir(dir.path, held)));
  int fd = -1;
  ASSERT_FALSE(Failed(OpenInDir(held, "TWUSER.DAT", OpenMode::kUpdate, FileKind::kGameFile, fd)));
  ASSERT_TRUE(DeleteFileA(path.c_str()));
  bool busy = false;
  LockRangeForWriting(fd, 0, 0, busy);
  const std::uint8_t record[2] = {'a', 'b'};
  if (!Failed(WriteAt(fd, 4, record, sizeof record))) {
    std::uint8_t back[2] = {0, 0};
    EXPECT_FALSE(Failed(ReadAt(fd, 4, back, sizeof back)));
    EXPECT_EQ(Bytes(back, 2), "ab");
  }
  CloseHostFile(fd);
  CloseHostDir(held);
}

// The run's handles go to no program it might start.
TEST(HostFileWin32Test, HandlesAreNotInherited) {
  TempDir dir;
  WriteTestFile(dir.path + "\\TWUSER.DAT", std::string(10, 'x'));
  HostDir held;
  ASSERT_FALSE(Failed(OpenHostDir(dir.path, held)));
  int fd = -1;
  ASSERT_FALSE(Failed(OpenInDir(held, "TWUSER.DAT", OpenMode::kUpdate, FileKind::kGameFile, fd)));
  bool busy = false;
  ASSERT_FALSE(Failed(LockRangeForWriting(fd, 0, 0, busy)));
  ASSERT_FALSE(busy);
  RangeProbe probe;
  ASSERT_FALSE(Failed(ProbeRange(fd, 0, 0, probe)));
  for (const int each : {held.fd, fd}) {
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(each)), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u) << each;
  }
  CloseHostFile(fd);
  CloseHostDir(held);
}

// A parameter file may be a named pipe, by its device name.
TEST(HostFileWin32Test, AParameterFileMayBeANamedPipe) {
  const std::string name = "\\\\.\\pipe\\kelvoran-test-" + std::to_string(GetCurrentProcessId());
  const HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                       4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  int fd = -1;
  const HostResult opened = OpenHostPathForReading(name, fd);
  ASSERT_FALSE(Failed(opened)) << HostErrorText(opened);
  DWORD wrote = 0;
  ASSERT_TRUE(WriteFile(pipe, "/GAR:1500", 9, &wrote, nullptr));
  CloseHandle(pipe);
  char got[16];
  std::size_t n = 0;
  EXPECT_FALSE(Failed(ReadSome(fd, got, sizeof got, n)));
  EXPECT_EQ(std::string(got, n), "/GAR:1500");
  CloseHostFile(fd);
}

}  // namespace
}  // namespace kv

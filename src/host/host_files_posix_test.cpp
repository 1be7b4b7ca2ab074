// Tests of the host file layer on real files in a temporary directory: names
// and drive letters, the errno table, records at offsets, links and special
// files refused, fresh files renamed through their descriptor, and a
// directory's owner.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "host/host_files.h"
#include "test_support/temp_dir.h"

namespace kv {
namespace {

TEST(HostPathTest, ComponentsMatchIgnoringCaseAndBothSeparators) {
  TempDir dir;
  mkdir((dir.path + "/Game").c_str(), 0777);
  WriteTestFile(dir.path + "/Game/twuser.dat", "x");
  WriteTestFile(dir.path + "/Game/TwUser.Dat", "y");  // byte order: "TwUser.Dat" < "twuser.dat"
  const ScopedChdir inside(dir.path);

  EXPECT_EQ(ResolveHostPath("GAME\\TWUSER.DAT").path, "Game/TwUser.Dat");
  EXPECT_EQ(ResolveHostPath("game/twuser.dat").path, "Game/twuser.dat");  // the exact name first
  EXPECT_EQ(ResolveHostPath(dir.path + "/GAME/TWSMF.DAT").path, dir.path + "/Game/TWSMF.DAT");
  EXPECT_EQ(ResolveHostPath("NOWHERE\\TWUSER.DAT").path, "NOWHERE/TWUSER.DAT");
}

TEST(HostPathTest, DriveLetters) {
  TempDir dir;
  mkdir((dir.path + "/tw").c_str(), 0777);
  setenv("KELVORAN_DRIVE_C", dir.path.c_str(), 1);
  unsetenv("KELVORAN_DRIVE_Q");
  EXPECT_EQ(ResolveHostPath("C:\\TW\\TWUSER.DAT").path, dir.path + "/tw/TWUSER.DAT");
  EXPECT_EQ(ResolveHostPath("c:TW\\X").path, dir.path + "/tw/X");
  EXPECT_EQ(ResolveHostPath("C:\\").path, dir.path);
  EXPECT_EQ(ResolveHostPath("Q:\\TW\\TWUSER.DAT").result, kPathNotFound);
  unsetenv("KELVORAN_DRIVE_C");
}

TEST(ResultCodeTest, ErrnoTable) {
  struct Case {
    int error;
    IoDirection direction;
    std::uint16_t code;
  } cases[] = {
      {0, IoDirection::kOther, 0},
      {ENOENT, IoDirection::kOther, kFileNotFound},
      {ENOTDIR, IoDirection::kOther, kPathNotFound},
      {ELOOP, IoDirection::kOther, kPathNotFound},
      {ENAMETOOLONG, IoDirection::kOther, kPathNotFound},
      {EMFILE, IoDirection::kOther, kTooManyOpenFiles},
      {ENFILE, IoDirection::kOther, kTooManyOpenFiles},
      {EACCES, IoDirection::kOther, kAccessDenied},
      {EPERM, IoDirection::kOther, kAccessDenied},
      {EISDIR, IoDirection::kOther, kAccessDenied},
      {ETXTBSY, IoDirection::kOther, kAccessDenied},
      {EBADF, IoDirection::kOther, kInvalidFileHandle},
      {EROFS, IoDirection::kWrite, kWriteProtected},
      {ENOSPC, IoDirection::kWrite, kDiskWriteError},
      {EDQUOT, IoDirection::kWrite, kDiskWriteError},
      {EFBIG, IoDirection::kWrite, kDiskWriteError},
      {EIO, IoDirection::kRead, kDiskReadError},
      {EIO, IoDirection::kWrite, kDiskWriteError},
      {EPIPE, IoDirection::kWrite, kAccessDenied},
  };
  for (const Case& c : cases) EXPECT_EQ(ResultFromErrno(c.error, c.direction), c.code) << c.error;
}

// The directory of a test, held open as the run holds its directories.
struct OpenedDir {
  explicit OpenedDir(const std::string& path) { OpenHostDir(path, dir); }
  ~OpenedDir() { CloseHostDir(dir); }
  HostDir dir;
};

TEST(HostFileTest, MissingFileOrMissingDirectory) {
  TempDir dir;
  const OpenedDir game(dir.path);
  int fd = -1;
  const HostResult missing = OpenInDir(game.dir, "nofile", OpenMode::kUpdate, FileKind::kGameFile, fd);
  EXPECT_EQ(missing.code, kFileNotFound);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(HostErrorText(missing), "No such file or directory");
  EXPECT_EQ(fd, -1);
  // Every step in a directory that is not there fails as "path not found".
  const OpenedDir nowhere(dir.path + "/nodir");
  EXPECT_EQ(nowhere.dir.fd, -1);
  EXPECT_EQ(OpenInDir(nowhere.dir, "nofile", OpenMode::kUpdateOrCreate, FileKind::kGameFile, fd).code,
            kPathNotFound);
  EXPECT_EQ(CreateFreshInDir(nowhere.dir, "new", fd).code, kPathNotFound);
  EXPECT_EQ(OpenHostPathForReading(dir.path + "/nofile", fd).code, kFileNotFound);
  EXPECT_EQ(OpenHostPathForReading(dir.path + "/nodir/nofile", fd).code, kPathNotFound);
}

TEST(HostFileTest, RecordsAtOffsetsAndTheirSizes) {
  TempDir dir;
  const OpenedDir game(dir.path);
  int fd = -1;
  ASSERT_FALSE(Failed(OpenInDir(game.dir, "DATA.DAT", OpenMode::kUpdateOrCreate, FileKind::kGameFile, fd)));
  const std::uint8_t record[4] = {1, 2, 3, 4};
  EXPECT_FALSE(Failed(WriteAt(fd, 6, record, sizeof record)));
  std::uint64_t size = 0;
  EXPECT_FALSE(Failed(FileSize(fd, size)));
  EXPECT_EQ(size, 10u);
  std::uint8_t back[4] = {};
  EXPECT_FALSE(Failed(ReadAt(fd, 6, back, sizeof back)));
  EXPECT_EQ(back[3], 4);
  const HostResult short_read = ReadAt(fd, 8, back, sizeof back);  // two bytes only
  EXPECT_EQ(short_read.code, kDiskReadError);
  EXPECT_EQ(HostErrorText(short_read), "no whole record there");
  EXPECT_FALSE(Failed(SyncAndClose(fd)));
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(ReadTestFile(dir.path + "/DATA.DAT"), std::string("\0\0\0\0\0\0\x01\x02\x03\x04", 10));
  // The existing file is opened under its other-case name, not created anew.
  ASSERT_FALSE(Failed(OpenInDir(game.dir, "data.dat", OpenMode::kUpdateOrCreate, FileKind::kGameFile, fd)));
  EXPECT_FALSE(Failed(CloseHostFile(fd)));
  NameState state = NameState::kMissing;
  EXPECT_FALSE(Failed(LookAtName(game.dir, "Data.Dat", state)));
  EXPECT_EQ(state, NameState::kRegularFile);
  EXPECT_FALSE(Failed(RemoveInDir(game.dir, "Data.Dat")));
  EXPECT_FALSE(Failed(LookAtName(game.dir, "DATA.DAT", state)));
  EXPECT_EQ(state, NameState::kMissing);
  EXPECT_EQ(RemoveInDir(game.dir, "DATA.DAT").code, kFileNotFound);
}

TEST(HostFileTest, AppendAndCreate) {
  TempDir dir;
  const OpenedDir here(dir.path);
  WriteTestFile(dir.path + "/LOG.TXT", "old");
  int fd = -1;
  ASSERT_FALSE(Failed(OpenInDir(here.dir, "LOG.TXT", OpenMode::kAppend, FileKind::kOwnFile, fd)));
  EXPECT_FALSE(Failed(WriteAll(fd, " more")));
  CloseHostFile(fd);
  EXPECT_EQ(ReadTestFile(dir.path + "/LOG.TXT"), "old more");
  // A file that is there is added to, never emptied; a missing one is made.
  ASSERT_FALSE(Failed(OpenInDir(here.dir, "LOG.TXT", OpenMode::kAppendOrCreate, FileKind::kOwnFile, fd)));
  EXPECT_FALSE(Failed(WriteAll(fd, ", kept")));
  CloseHostFile(fd);
  EXPECT_EQ(ReadTestFile(dir.path + "/LOG.TXT"), "old more, kept");
  EXPECT_EQ(OpenInDir(here.dir, "NONE.TXT", OpenMode::kAppend, FileKind::kOwnFile, fd).code, kFileNotFound);
  ASSERT_FALSE(Failed(OpenInDir(here.dir, "NEW.TXT", OpenMode::kAppendOrCreate, FileKind::kOwnFile, fd)));
  EXPECT_FALSE(Failed(WriteAll(fd, "new")));
  CloseHostFile(fd);
  ASSERT_FALSE(Failed(OpenHostPathForReading(dir.path + "/new.txt", fd)));
  char buffer[8];
  std::size_t got = 0;
  EXPECT_FALSE(Failed(ReadSome(fd, buffer, sizeof buffer, got)));
  EXPECT_EQ(std::string(buffer, got), "new");
  EXPECT_FALSE(Failed(ReadSome(fd, buffer, sizeof buffer, got)));
  EXPECT_EQ(got, 0u);
  CloseHostFile(fd);
}

// What stands under the name, and what each kind of file makes of it.
TEST(HostFileTest, LinksAndSpecialFilesAreRefusedBeforeTheyAreOpened) {
  TempDir dir, outside;
  const OpenedDir game(dir.path);
  WriteTestFile(outside.path + "/target", "outside");
  WriteTestFile(dir.path + "/PLAIN.DAT", "plain");
#ifdef KELVORAN_TESTS_EMULATED
  // The unit tests' emulator runs with the target's sysroot (-L), which it
  // takes "/" for: there the link leads to the same file by a relative path.
  const std::string linkText = "../" + outside.path.substr(outside.path.rfind('/') + 1) + "/target";
#else
  const std::string linkText = outside.path + "/target";
#endif
  ASSERT_EQ(symlink(linkText.c_str(), (dir.path + "/LINK.DAT").c_str()), 0);
  ASSERT_EQ(symlink((outside.path + "/none").c_str(), (dir.path + "/DANGLING.DAT").c_str()), 0);
  ASSERT_EQ(mkfifo((dir.path + "/FIFO.DAT").c_str(), 0666), 0);
  ASSERT_EQ(mkdir((dir.path + "/DIR.DAT").c_str(), 0777), 0);
  using R = HostResult::Refusal;
  struct Case {
    const char* name;
    FileKind kind;
    OpenMode mode;
    std::uint16_t code;
    R refusal;
  } cases[] = {
      {"PLAIN.DAT", FileKind::kOwnFile, OpenMode::kUpdate, 0, R::kNone},
      {"LINK.DAT", FileKind::kOwnFile, OpenMode::kAppend, kAccessDenied, R::kSymbolicLink},
      {"LINK.DAT", FileKind::kGameFile, OpenMode::kRead, 0, R::kNone},  // the run's own link is followed
      {"DANGLING.DAT", FileKind::kOwnFile, OpenMode::kAppendOrCreate, kAccessDenied, R::kSymbolicLink},
      {"DANGLING.DAT", FileKind::kGameFile, OpenMode::kUpdateOrCreate, kFileNotFound,
       R::kNone},  // nothing is created there
      {"FIFO.DAT", FileKind::kGameFile, OpenMode::kUpdate, kAccessDenied, R::kNotARegularFile},
      {"FIFO.DAT", FileKind::kOwnFile, OpenMode::kRead, kAccessDenied, R::kNotARegularFile},
      {"DIR.DAT", FileKind::kGameFile, OpenMode::kUpdateOrCreate, kAccessDenied, R::kNotARegularFile},
  };
  for (const Case& c : cases) {
    int fd = -1;
    const HostResult result = OpenInDir(game.dir, c.name, c.mode, c.kind, fd);
    EXPECT_EQ(result.code, c.code) << c.name;
    EXPECT_EQ(result.refusal, c.refusal) << c.name;
    EXPECT_EQ(fd >= 0, c.code == 0) << c.name;
    if (fd >= 0) CloseHostFile(fd);
  }
  EXPECT_EQ(ReadTestFile(outside.path + "/target"), "outside");
  struct stat info;
  EXPECT_NE(lstat((outside.path + "/none").c_str(), &info), 0);
  NameState state = NameState::kMissing;
  LookAtName(game.dir, "link.dat", state);
  EXPECT_EQ(state, NameState::kSymbolicLink);
  LookAtName(game.dir, "FIFO.DAT", state);
  EXPECT_EQ(state, NameState::kOther);
}

// A link that another user made is not followed for the game's files either;
// only root can make one here.
TEST(HostFileTest, ALinkOfAnotherUserIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  TempDir dir, outside;
  const OpenedDir game(dir.path);
  WriteTestFile(outside.path + "/target", "outside");
  const std::string link = dir.path + "/TWUSER.DAT";
  ASSERT_EQ(symlink((outside.path + "/target").c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), 12345, 12345), 0);
  int fd = -1;
  const HostResult result = OpenInDir(game.dir, "TWUSER.DAT", OpenMode::kUpdate, FileKind::kGameFile, fd);
  EXPECT_EQ(result.code, kAccessDenied);
  EXPECT_EQ(result.refusal, HostResult::Refusal::kForeignLink);
  EXPECT_EQ(fd, -1);
}

// The run's own link is followed only through further links of the run's
// user or of root: a link another user made in a directory they may write
// is refused wherever the path meets it, as the link the first one leads to
// or as a directory of its target.
TEST(HostFileTest, ALinkIsFollowedOnlyThroughLinksOfTheRunsUserOrRoot) {
  TempDir dir, outside;
  const OpenedDir game(dir.path);
  WriteTestFile(outside.path + "/target", "outside");
  WriteTestFile(dir.path + "/real", "inside");
  ASSERT_EQ(symlink("real", (dir.path + "/hop").c_str()), 0);
  ASSERT_EQ(symlink("./hop", (dir.path + "/OWN.DAT").c_str()), 0);
  int fd = -1;
  ASSERT_FALSE(Failed(OpenInDir(game.dir, "OWN.DAT", OpenMode::kRead, FileKind::kGameFile, fd)));
  char got[6] = {};
  EXPECT_EQ(read(fd, got, sizeof got), 6);
  EXPECT_EQ(std::string(got, 6), "inside");
  CloseHostFile(fd);

  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  ASSERT_EQ(symlink((outside.path + "/target").c_str(), (dir.path + "/planted").c_str()), 0);
  ASSERT_EQ(lchown((dir.path + "/planted").c_str(), 12345, 12345), 0);
  ASSERT_EQ(symlink(outside.path.c_str(), (dir.path + "/sub").c_str()), 0);
  ASSERT_EQ(lchown((dir.path + "/sub").c_str(), 12345, 12345), 0);
  ASSERT_EQ(symlink("planted", (dir.path + "/TWUSER.DAT").c_str()), 0);
  ASSERT_EQ(symlink("sub/target", (dir.path + "/TWSMF.DAT").c_str()), 0);
  for (const char* name : {"TWUSER.DAT", "TWSMF.DAT"}) {
    const HostResult result = OpenInDir(game.dir, name, OpenMode::kUpdate, FileKind::kGameFile, fd);
    EXPECT_EQ(result.code, kAccessDenied) << name;
    EXPECT_EQ(result.refusal, HostResult::Refusal::kForeignLink) << name;
    EXPECT_EQ(fd, -1) << name;
  }
  // A parameter file read as root: the same for a further link.
  ASSERT_EQ(symlink("planted", (dir.path + "/params.txt").c_str()), 0);
  const HostResult read = OpenHostPathForReading(dir.path + "/params.txt", fd);
  EXPECT_EQ(read.refusal, HostResult::Refusal::kForeignLink);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(ReadTestFile(outside.path + "/target"), "outside");
}

TEST(HostFileTest, AFreshFileReplacesWhatHadItsNameAndIsRenamedThroughItsDescriptor) {
  TempDir dir, outside;
  const OpenedDir here(dir.path);
  WriteTestFile(outside.path + "/target", "outside");
  ASSERT_EQ(symlink((outside.path + "/target").c_str(), (dir.path + "/FILE.new").c_str()), 0);
  int fd = -1;
  ASSERT_FALSE(Failed(CreateFreshInDir(here.dir, "FILE.new", fd)));
  EXPECT_FALSE(Failed(WriteAll(fd, "mine")));
  EXPECT_FALSE(Failed(RenameInDir(here.dir, "FILE.new", "FILE", fd)));
  EXPECT_FALSE(Failed(SyncHostDir(here.dir)));
  EXPECT_EQ(ReadTestFile(dir.path + "/FILE"), "mine");
  EXPECT_EQ(ReadTestFile(outside.path + "/target"), "outside");

  // Another file put in place of the temporary name is caught after the
  // rename, and never written through.
  int second = -1;
  ASSERT_FALSE(Failed(CreateFreshInDir(here.dir, "FILE.new", second)));
  ASSERT_EQ(unlink((dir.path + "/FILE.new").c_str()), 0);
  ASSERT_EQ(symlink((outside.path + "/target").c_str(), (dir.path + "/FILE.new").c_str()), 0);
  const HostResult swapped = RenameInDir(here.dir, "FILE.new", "FILE", second);
  EXPECT_EQ(swapped.refusal, HostResult::Refusal::kReplaced);
  CloseHostFile(second);
  CloseHostFile(fd);
  EXPECT_EQ(ReadTestFile(outside.path + "/target"), "outside");

  // A directory in the way is not removed.
  ASSERT_EQ(mkdir((dir.path + "/DIR.new").c_str(), 0777), 0);
  EXPECT_EQ(CreateFreshInDir(here.dir, "DIR.new", fd).code, kAccessDenied);
}

// Runs `body` in a child process that sees an empty /proc (a mount
// namespace of its own, as in a container without /proc) and gives its exit
// status; 100 when no such namespace could be made here.
int WithoutProc(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
      _exit(100);
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 101;
  return WEXITSTATUS(status);
}

// Where /proc is missing, a file open by descriptor is opened again by its
// name, and must be the same file.
TEST(HostFileTest, AFileIsReopenedByItsNameOnlyWhenItIsTheSameFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
#ifdef KELVORAN_TESTS_EMULATED
  // The emulator of another machine reads /proc itself, and hangs without it.
  GTEST_SKIP() << "runs under an emulator";
#endif
  TempDir dir, outside;
  const OpenedDir here(dir.path);
  WriteTestFile(outside.path + "/target", "outside");
  using R = HostResult::Refusal;
  struct Case {
    const char* name;
    FileKind kind;
    std::function<bool(const std::string&)> meanwhile;  // done to the name once the file is open
    std::uint16_t code;
    R refusal;
  } cases[] = {
      {"SAME.DAT", FileKind::kOwnFile, [](const std::string&) { return true; }, 0, R::kNone},
      {"RENAMED.DAT", FileKind::kOwnFile,
       [&](const std::string& path) {
         WriteTestFile(dir.path + "/other", "other");
         return rename((dir.path + "/other").c_str(), path.c_str()) == 0;
       },
       kAccessDenied, R::kReplaced},
      {"LINKED.DAT", FileKind::kOwnFile,  // a link to the very file: never followed for an own file
       [&](const std::string& path) {
         return rename(path.c_str(), (outside.path + "/moved").c_str()) == 0 &&
                symlink((outside.path + "/moved").c_str(), path.c_str()) == 0;
       },
       kAccessDenied, R::kReplaced},
      {"LINKED.DAT", FileKind::kGameFile,  // a game file's link of the run's user is followed
       [&](const std::string& path) {
         return rename(path.c_str(), (outside.path + "/game").c_str()) == 0 &&
                symlink((outside.path + "/game").c_str(), path.c_str()) == 0;
       },
       0, R::kNone},
      {"GONE.DAT", FileKind::kOwnFile, [](const std::string& path) { return unlink(path.c_str()) == 0; },
       kFileNotFound, R::kNone},
  };
  for (const Case& c : cases) {
    const std::string path = dir.path + "/" + c.name;
    WriteTestFile(path, "first");
    int fd = -1;
    ASSERT_FALSE(Failed(OpenInDir(here.dir, c.name, OpenMode::kRead, c.kind, fd))) << c.name;
    ASSERT_TRUE(c.meanwhile(path)) << c.name;
    const int status = WithoutProc([&] {
      int updated = -1;
      const HostResult result = ReopenForUpdate(here.dir, c.name, c.kind, fd, updated);
      if (result.code != c.code || result.refusal != c.refusal || (updated >= 0) != (c.code == 0)) return 1;
      // The file open for reading is the one written.
      if (updated >= 0 && Failed(WriteAt(updated, 0, reinterpret_cast<const std::uint8_t*>("FIRST"), 5)))
        return 2;
      return 0;
    });
    if (status == 100) GTEST_SKIP() << "no mount namespace can be made here";
    EXPECT_EQ(status, 0) << c.name << (c.kind == FileKind::kGameFile ? " (a game file)" : "");
    if (c.code == 0) {
      char data[5] = {};
      EXPECT_EQ(pread(fd, data, 5, 0), 5);
      EXPECT_EQ(std::string(data, 5), "FIRST") << c.name;
    }
    CloseHostFile(fd);
    unlink(path.c_str());
  }
  EXPECT_EQ(ReadTestFile(outside.path + "/target"), "outside");
  EXPECT_EQ(ReadTestFile(outside.path + "/moved"), "first");  // the own file is not written through the link
}

TEST(HostFileTest, TheOwnerOfADirectory) {
  TempDir dir;
  const OpenedDir game(dir.path);
  HostOwner owner;
  ASSERT_FALSE(Failed(OwnerOf(game.dir, owner)));
  EXPECT_EQ(owner.uid, geteuid());
  chmod(dir.path.c_str(), 0700);
  OwnerOf(game.dir, owner);
  EXPECT_FALSE(owner.othersMayWrite);
  chmod(dir.path.c_str(), 0770);
  OwnerOf(game.dir, owner);
  EXPECT_TRUE(owner.othersMayWrite);
}

// The byte at 4 GiB, where DOS emulators put a DOS program's share modes.
constexpr std::uint64_t kShareByte = 0x100000000;

TEST(HostFileTest, RangeLocksOfOpenFilesAndOfProcesses) {
  TempDir dir;
  const std::string path = dir.path + "/TWUSER.DAT";
  WriteTestFile(path, std::string(100, 'x'));
  const int holder = open(path.c_str(), O_RDWR);
  const int other = open(path.c_str(), O_RDWR);
  const int looker = open(path.c_str(), O_RDONLY);
  ASSERT_TRUE(holder >= 0 && other >= 0 && looker >= 0);

  // An open file's lock from byte 0 to any end: every other open file meets
  // it, at the share byte as on the data, and the holder's own look does not.
  bool busy = true;
  ASSERT_FALSE(Failed(LockRangeForWriting(holder, 0, 0, busy)));
  EXPECT_FALSE(busy);
  RangeProbe probe;
  ASSERT_FALSE(Failed(ProbeRange(looker, kShareByte + 5, 1, probe)));
  EXPECT_EQ(probe.holder, RangeHolder::kOpenFile);
  EXPECT_TRUE(probe.writeLock);
  EXPECT_EQ(probe.pid, 0);
  EXPECT_EQ(probe.start, 0u);
  EXPECT_EQ(probe.length, 0u);
  ASSERT_FALSE(Failed(LockRangeForWriting(other, 10, 1, busy)));
  EXPECT_TRUE(busy);
  ASSERT_FALSE(Failed(ProbeRange(holder, 0, 0, probe)));
  EXPECT_EQ(probe.holder, RangeHolder::kNone);

  // It goes with its descriptor.
  int closing = holder;
  CloseHostFile(closing);
  ASSERT_FALSE(Failed(ProbeRange(looker, 0, 0, probe)));
  EXPECT_EQ(probe.holder, RangeHolder::kNone);

  // A process's read lock on the share byte names the process, and keeps an
  // open file's write lock out, though the process is this one.
  struct flock share {};
  share.l_type = F_RDLCK;
  share.l_whence = SEEK_SET;
  share.l_start = static_cast<off_t>(kShareByte);
  share.l_len = 1;
  ASSERT_EQ(fcntl(looker, F_SETLK, &share), 0);
  ASSERT_FALSE(Failed(ProbeRange(other, 0, 0, probe)));
  EXPECT_EQ(probe.holder, RangeHolder::kProcess);
  EXPECT_FALSE(probe.writeLock);
  EXPECT_EQ(probe.pid, getpid());
  EXPECT_EQ(probe.start, kShareByte);
  EXPECT_EQ(probe.length, 1u);
  ASSERT_FALSE(Failed(LockRangeForWriting(other, 0, 0, busy)));
  EXPECT_TRUE(busy);
  // A range beside it is free.
  ASSERT_FALSE(Failed(LockRangeForWriting(other, 0, kShareByte, busy)));
  EXPECT_FALSE(busy);

  // A write lock needs a descriptor open for writing: a failure, not busy.
  HostResult failed = LockRangeForWriting(looker, 0, 0, busy);
  EXPECT_TRUE(Failed(failed));
  EXPECT_EQ(failed.error, EBADF);
  EXPECT_FALSE(busy);
  close(other);
  close(looker);
}

}  // namespace
}  // namespace kv

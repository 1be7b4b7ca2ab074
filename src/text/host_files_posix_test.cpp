/*
 * Checks name resolution, the errno table and the descriptor calls against real files, without a
 * fake file system. Each test that touches the disk makes its own TempDir, and ScopedChdir lets it
 * use bare relative names there. Opens and writes that later steps depend on come first, since the
 * tests read back what they stored.
 */
#include "text/host_files_posix.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>

#include "test_support/temp_dir.h"

namespace kv {
namespace {

TEST(HostPathTest, ComponentsMatchIgnoringCaseAndBothSeparators) {
  TempDir dir;
  mkdir((dir.path + "/Game").c_str(), 0777);
  // The two names differ only in case, so this setup needs a file system that tells them apart;
  // otherwise the second write would replace the first.
  WriteTestFile(dir.path + "/Game/twuser.dat", "x");
  WriteTestFile(dir.path + "/Game/TwUser.Dat", "y");  // byte order: "TwUser.Dat" < "twuser.dat"
  const ScopedChdir inside(dir.path);

  // Neither component exists as written. Both files match ignoring case, and "T" (84) sorts before
  // "t" (116), so TwUser.Dat wins.
  EXPECT_EQ(ResolveHostPath("GAME\\TWUSER.DAT").path, "Game/TwUser.Dat");
  EXPECT_EQ(ResolveHostPath("game/twuser.dat").path, "Game/twuser.dat");  // the exact name first
  // The directory takes its name on disk, while the missing file keeps the case it was asked for.
  EXPECT_EQ(ResolveHostPath(dir.path + "/GAME/TWSMF.DAT").path, dir.path + "/Game/TWSMF.DAT");
  EXPECT_EQ(ResolveHostPath("NOWHERE\\TWUSER.DAT").path, "NOWHERE/TWUSER.DAT");
}

TEST(HostPathTest, DriveLetters) {
  TempDir dir;
  mkdir((dir.path + "/tw").c_str(), 0777);
  setenv("KELVORAN_DRIVE_C", dir.path.c_str(), 1);
  // A mapping inherited from the environment would make the result 3 expected below fail.
  unsetenv("KELVORAN_DRIVE_Q");
  EXPECT_EQ(ResolveHostPath("C:\\TW\\TWUSER.DAT").path, dir.path + "/tw/TWUSER.DAT");
  // Without a separator after the colon the name still starts at the mapped directory.
  EXPECT_EQ(ResolveHostPath("c:TW\\X").path, dir.path + "/tw/X");
  EXPECT_EQ(ResolveHostPath("C:\\").path, dir.path);
  EXPECT_EQ(ResolveHostPath("Q:\\TW\\TWUSER.DAT").result, 3);
  // The environment belongs to the whole process, so the mapping must not reach later tests.
  unsetenv("KELVORAN_DRIVE_C");
}

// The direction matters for EIO: the same errno gives 100 on a read and 101 on a write.
TEST(ResultCodeTest, ErrnoTable) {
  struct Case {
    int error;
    IoDirection direction;
    std::uint16_t code;
  } cases[] = {
      {0, IoDirection::kOther, 0},
      {ENOENT, IoDirection::kOther, 2},
      {ENOTDIR, IoDirection::kOther, 3},
      {ELOOP, IoDirection::kOther, 3},
      {ENAMETOOLONG, IoDirection::kOther, 3},
      {EMFILE, IoDirection::kOther, 4},
      {ENFILE, IoDirection::kOther, 4},
      {EACCES, IoDirection::kOther, 5},
      {EPERM, IoDirection::kOther, 5},
      {EISDIR, IoDirection::kOther, 5},
      {ETXTBSY, IoDirection::kOther, 5},
      {EBADF, IoDirection::kOther, 6},
      {EROFS, IoDirection::kWrite, 150},
      {ENOSPC, IoDirection::kWrite, 101},
      {EDQUOT, IoDirection::kWrite, 101},
      {EFBIG, IoDirection::kWrite, 101},
      {EIO, IoDirection::kRead, 100},
      {EIO, IoDirection::kWrite, 101},
      {EPIPE, IoDirection::kWrite, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(ResultFromErrno(c.error, c.direction), c.code) << c.error;
}

TEST(HostFileTest, MissingFileOrMissingDirectory) {
  TempDir dir;
  int fd = -1;
  EXPECT_EQ(OpenHostFile(dir.path + "/nofile", OpenMode::kUpdate, fd).code, 2);
  EXPECT_EQ(OpenHostFile(dir.path + "/nodir/nofile", OpenMode::kUpdate, fd).code, 3);
  // A bare name has no directory part; the current directory exists, so the result is 2 and not 3.
  const ScopedChdir inside(dir.path);
  const HostResult missing = OpenHostFile("nofile", OpenMode::kRead, fd);
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(HostErrorText(missing), "No such file or directory");
  EXPECT_EQ(fd, -1);
}

TEST(HostFileTest, RecordsAtOffsetsAndTheirSizes) {
  TempDir dir;
  const ScopedChdir inside(dir.path);
  int fd = -1;
  ASSERT_FALSE(Failed(OpenHostFile("DATA.DAT", OpenMode::kUpdateOrCreate, fd)));
  const std::uint8_t record[4] = {1, 2, 3, 4};
  // Writing 4 bytes at offset 6 of an empty file makes its size 10; the skipped bytes 0 to 5 read
  // as zeros.
  EXPECT_FALSE(Failed(WriteAt(fd, 6, record, sizeof record)));
  std::uint64_t size = 0;
  EXPECT_FALSE(Failed(FileSize(fd, size)));
  EXPECT_EQ(size, 10u);
  std::uint8_t back[4] = {};
  EXPECT_FALSE(Failed(ReadAt(fd, 6, back, sizeof back)));
  EXPECT_EQ(back[3], 4);
  const HostResult short_read = ReadAt(fd, 8, back, sizeof back);  // two bytes only
  EXPECT_EQ(short_read.code, 100);
  EXPECT_EQ(HostErrorText(short_read), "no whole record there");
  EXPECT_FALSE(Failed(SyncAndClose(fd)));
  EXPECT_EQ(fd, -1);
  // The explicit length is needed because the text starts with a zero byte, which would otherwise
  // end it.
  EXPECT_EQ(ReadTestFile("DATA.DAT"), std::string("\0\0\0\0\0\0\x01\x02\x03\x04", 10));
  // The existing file is opened under its other-case name, not created anew.
  ASSERT_FALSE(Failed(OpenHostFile("data.dat", OpenMode::kUpdateOrCreate, fd)));
  EXPECT_FALSE(Failed(CloseHostFile(fd)));
  EXPECT_TRUE(IsRegularFile("DATA.DAT"));
  EXPECT_FALSE(IsRegularFile("."));
  // Removal resolves names too: Data.Dat finds DATA.DAT.
  EXPECT_FALSE(Failed(RemoveHostFile("Data.Dat")));
  EXPECT_FALSE(IsRegularFile("DATA.DAT"));
  EXPECT_EQ(RemoveHostFile("DATA.DAT").code, 2);
}

TEST(HostFileTest, CreateEmptyAndAppend) {
  TempDir dir;
  const ScopedChdir inside(dir.path);
  WriteTestFile("LOG.TXT", "old");
  int fd = -1;
  ASSERT_FALSE(Failed(OpenHostFile("LOG.TXT", OpenMode::kAppend, fd)));
  EXPECT_FALSE(Failed(WriteAll(fd, " more")));
  CloseHostFile(fd);
  EXPECT_EQ(ReadTestFile("LOG.TXT"), "old more");
  ASSERT_FALSE(Failed(OpenHostFile("LOG.TXT", OpenMode::kCreateEmptyAppend, fd)));
  EXPECT_FALSE(Failed(WriteAll(fd, "new")));
  CloseHostFile(fd);
  EXPECT_EQ(ReadTestFile("LOG.TXT"), "new");
  EXPECT_EQ(OpenHostFile("NONE.TXT", OpenMode::kAppend, fd).code, 2);
  ASSERT_FALSE(Failed(OpenHostFile("LOG.TXT", OpenMode::kRead, fd)));
  char buffer[8];
  std::size_t got = 0;
  EXPECT_FALSE(Failed(ReadSome(fd, buffer, sizeof buffer, got)));
  // ReadSome adds no terminator that the test could rely on, so `got` (3 here) sets the length.
  EXPECT_EQ(std::string(buffer, got), "new");
  // The end of the file is a success with `got` 0, so a reading loop must test `got` as well as
  // the result.
  EXPECT_FALSE(Failed(ReadSome(fd, buffer, sizeof buffer, got)));
  EXPECT_EQ(got, 0u);
  CloseHostFile(fd);
}

}  // namespace
}  // namespace kv

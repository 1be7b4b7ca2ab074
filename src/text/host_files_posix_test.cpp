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
  EXPECT_EQ(ResolveHostPath("Q:\\TW\\TWUSER.DAT").result, 3);
  unsetenv("KELVORAN_DRIVE_C");
}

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

TEST(ResultCodeTest, MissingFileOrMissingDirectory) {
  TempDir dir;
  EXPECT_EQ(ResultOfMissing(dir.path + "/nofile", ENOENT, IoDirection::kOther), 2);
  EXPECT_EQ(ResultOfMissing(dir.path + "/nodir/nofile", ENOENT, IoDirection::kOther), 3);
  EXPECT_EQ(ResultOfMissing("nofile", ENOENT, IoDirection::kOther), 2);
}

}  // namespace
}  // namespace kv

// Tests of every step on the game files, on real files in a temporary
// directory, open for writing, for reading only, or not open: each step's
// result code, description and exit code.
#include "gamedata/game_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <functional>
#include <vector>

#include "test_support/temp_dir.h"

namespace kv {
namespace {

// The three game files on descriptors of the test's choosing: writable, read
// only (every write fails) or not open (result 103).
enum class Fd { kWritable, kReadOnly, kClosed };

struct StepCase {
  const char* what;
  Fd fd;
  std::function<FileStep(GameData&)> step;
  std::uint16_t code;  // 0: the step succeeds
  const char* description;
  int exitCode;
};

// Runs the step on a game of two traders, and two message lines and two log
// lines each followed by a partial record, whose files are held on
// descriptors of the given kind.
FileStep RunStep(const StepCase& c) {
  TempDir dir;
  GameData data;
  data.DataPath = "GAME\\";  // shown in the descriptions only
  std::vector<int> fds;
  for (GameFile* file : {&data.traders, &data.messages, &data.log}) {
    const std::string path = dir.path + "/" + file->fileName;
    WriteTestFile(path, std::string(3 * file->recordLength - (file == &data.traders ? 0 : 1), 'x'));
    if (c.fd != Fd::kClosed) file->fd = open(path.c_str(), c.fd == Fd::kWritable ? O_RDWR : O_RDONLY);
    fds.push_back(file->fd);
    if (file != &data.traders) {
      file->records = 2;
      file->partialTail = true;
    }
  }
  const FileStep step = c.step(data);
  for (int fd : fds)
    if (fd >= 0) close(fd);
  return step;
}

TEST(GameFilesTest, EveryStepSaysWhatItDidAndHowItIsDescribed) {
  std::vector<std::uint8_t> records(3 * kTraderRecordSize);
  const std::string message(kTraderMessageRecordSize, 'm');
  std::uint64_t missing = 0;
  const UpperCaseTable upperCase = Cp437UpperCaseTable();
  // Reads traders 1 to `count` of the two there are.
  const auto read = [&](GameData& d, std::uint32_t count) {
    std::uint32_t whole = 0;
    const FileStep step = ReadTraders(d, 1, count, records.data(), whole);
    EXPECT_EQ(whole, d.traders.fd < 0 ? 0u : std::min(count, 2u));
    return step;
  };
  const auto line = [&](GameData& d) {
    return AppendLogEntry(d, upperCase, "10:00:00 am", "04-15-03", "a line");
  };
  // An append or a reservation on a read-only descriptor is refused (EBADF,
  // 6); a partial record at the end is left alone (the run cuts it once, as
  // it begins).
  const StepCase cases[] = {
      {"read", Fd::kWritable, [&](GameData& d) { return read(d, 2); }, 0,
       "READING Record #3, GAME\\TWUSER.DAT", 9},
      // the record named is the first one not read whole
      {"read past the end", Fd::kWritable, [&](GameData& d) { return read(d, 3); }, kDiskReadError,
       "READING Record #3, GAME\\TWUSER.DAT", 9},
      {"read, not open", Fd::kClosed, [&](GameData& d) { return read(d, 2); }, kFileNotOpen,
       "SEEKING During READ, Record #1, GAME\\TWUSER.DAT", 9},
      {"write", Fd::kWritable,
       [&](GameData& d) { return WriteTraderBytes(d, 1426 + 1420, records.data(), 1432); }, 0,
       "WRITING Record #3, GAME\\TWUSER.DAT", 9},
      // the record named is the first one not written whole
      {"write, read only", Fd::kReadOnly,
       [&](GameData& d) { return WriteTraderBytes(d, 1426 + 1420, records.data(), 1432); },
       kInvalidFileHandle, "WRITING Record #1, GAME\\TWUSER.DAT", 9},
      {"write, not open", Fd::kClosed,
       [&](GameData& d) { return WriteTraderBytes(d, 2 * 1426 + 1420, records.data(), 6); }, kFileNotOpen,
       "SEEKING During WRITE, Record #2, GAME\\TWUSER.DAT", 9},
      {"message", Fd::kWritable,
       [&](GameData& d) {
         const FileStep step = AppendRecords(d, d.messages, message);
         EXPECT_EQ(d.messages.records, 3u);
         return step;
       },
       0, "WRITING GAME\\TWSMF.DAT", 4},
      {"message, read only", Fd::kReadOnly,
       [&](GameData& d) { return AppendRecords(d, d.messages, message); }, kInvalidFileHandle,
       "WRITING GAME\\TWSMF.DAT", 4},
      {"message, not open", Fd::kClosed, [&](GameData& d) { return AppendRecords(d, d.messages, message); },
       kFileNotOpen, "SEEKING During WRITE, End Of File, GAME\\TWSMF.DAT", 4},
      {"room", Fd::kWritable, [&](GameData& d) { return ReserveMessageRoom(d, 2, missing); }, 0,
       "WRITING GAME\\TWSMF.DAT", 4},
      {"room, read only", Fd::kReadOnly, [&](GameData& d) { return ReserveMessageRoom(d, 2, missing); },
       kInvalidFileHandle, "WRITING GAME\\TWSMF.DAT", 4},
      // a log line names the records after it: 3 once written, 2 when the
      // write failed
      {"log line", Fd::kWritable, line, 0, "WRITING Record #3, GAME\\TWOPENG.DAT", 1},
      {"log line, read only", Fd::kReadOnly, line, kInvalidFileHandle, "WRITING Record #2, GAME\\TWOPENG.DAT",
       1},
      {"log line, not open", Fd::kClosed, line, kFileNotOpen,
       "SEEKING During WRITE, Record #2, GAME\\TWOPENG.DAT", 1},
      {"close, not open", Fd::kClosed, [](GameData& d) { return CloseGameLog(d); }, kFileNotOpen,
       "CLOSING GAME\\TWOPENG.DAT", 11},
  };
  for (const StepCase& c : cases) {
    GameData described;
    described.DataPath = "GAME\\";
    const FileStep step = RunStep(c);
    EXPECT_EQ(step.result.code, c.code) << c.what;
    EXPECT_EQ(StepDescription(described, step), c.description) << c.what;
    EXPECT_EQ(ExitCodeOf(step), c.exitCode) << c.what;
  }
}

#ifndef _WIN32
// An open file's lock of `type` on the range, as dosemu2 takes one for a DOS
// program's open (read, on the six bytes from 4 GiB); false when refused.
bool TakeOpenFileLock(int fd, short type, std::uint64_t start, std::uint64_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(start);
  range.l_len = static_cast<off_t>(length);
  return fcntl(fd, F_OFD_SETLK, &range) == 0;
}

TEST(GameFilesTest, AFileIsHeldAgainstTheGameFromByteZeroToAnyEnd) {
  TempDir dir;
  const std::string path = dir.path + "/TWSMF.DAT";
  WriteTestFile(path, std::string(2 * kTraderMessageRecordSize, 'x'));
  GameData data;
  data.messages.fd = open(path.c_str(), O_RDWR);
  const int game = open(path.c_str(), O_RDWR);
  ASSERT_TRUE(data.messages.fd >= 0 && game >= 0);

  // The game in the file first: the run's lock is refused, and the lock in
  // the way is told.
  ASSERT_TRUE(TakeOpenFileLock(game, F_RDLCK, 0x100000000, 6));
  RangeProbe holder;
  HostResult failure;
  EXPECT_EQ(HoldAgainstGame(data.messages, holder, failure), GameHold::kInUse);
  EXPECT_EQ(holder.holder, RangeHolder::kOpenFile);
  EXPECT_EQ(GameHolderText(holder),
            "an open file of another program holds a read lock on bytes 0x100000000 to "
            "0x100000005 of it");
  RangeProbe looked;
  ASSERT_FALSE(Failed(ProbeGameHold(data.messages, looked)));
  EXPECT_EQ(looked.holder, RangeHolder::kOpenFile);

  // The game gone, the run holds the file: the game's share lock, a region
  // lock on its data and one past its end are refused.
  close(game);
  ASSERT_EQ(HoldAgainstGame(data.messages, holder, failure), GameHold::kHeld);
  const int again = open(path.c_str(), O_RDWR);
  for (const std::uint64_t start : {std::uint64_t{0x100000000}, std::uint64_t{0x100000005},
                                    std::uint64_t{186}, std::uint64_t{10 * kTraderMessageRecordSize}})
    EXPECT_FALSE(TakeOpenFileLock(again, F_RDLCK, start, 1)) << start;
  close(again);
  close(data.messages.fd);
}

#else
// A program's open of the file, with the share mode it allows others.
HANDLE OpenAsTheGame(const std::string& path, DWORD share) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

// On Windows the hold is the share mode: the run's only handle to the file
// is one that shares nothing, so no program may open it at all.
TEST(GameFilesTest, AFileIsHeldAgainstTheGameByItsShareMode) {
  TempDir dir;
  const std::string path = dir.path + "/TWSMF.DAT";
  WriteTestFile(path, std::string(2 * kTraderMessageRecordSize, 'x'));
  HostDir held;
  ASSERT_FALSE(Failed(OpenHostDir(dir.path, held)));
  GameData data;
  ASSERT_FALSE(
      Failed(OpenInDir(held, "TWSMF.DAT", OpenMode::kUpdate, FileKind::kGameFile, data.messages.fd)));
  ASSERT_FALSE(Failed(AppendFromNowOn(data.messages.fd)));

  // The game in the file first, sharing it as a DOS program's open without
  // a share mode does: the run's hold is refused, and told.
  HANDLE game = OpenAsTheGame(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(game, INVALID_HANDLE_VALUE);
  RangeProbe holder;
  HostResult failure;
  EXPECT_EQ(HoldAgainstGame(data.messages, holder, failure), GameHold::kInUse);
  EXPECT_EQ(holder.holder, RangeHolder::kOpener);
  RangeProbe looked;
  ASSERT_FALSE(Failed(ProbeGameHold(data.messages, looked)));
  EXPECT_EQ(looked.holder, RangeHolder::kOpener);

  // The game gone, the run holds the file: no open of the game's is
  // granted, whatever it shares, and the run's appends go on at the end.
  CloseHandle(game);
  ASSERT_EQ(HoldAgainstGame(data.messages, holder, failure), GameHold::kHeld);
  for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    EXPECT_EQ(OpenAsTheGame(path, share), INVALID_HANDLE_VALUE) << share;
    EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION}) << share;
  }
  EXPECT_FALSE(Failed(AppendRecords(data, data.messages, std::string(kTraderMessageRecordSize, 'm'))));
  CloseHostFile(data.messages.fd);
  EXPECT_EQ(ReadTestFile(path),
            std::string(2 * kTraderMessageRecordSize, 'x') + std::string(kTraderMessageRecordSize, 'm'));
  CloseHostDir(held);
}

// A game that holds the file alone (share mode 0) before the run opens it:
// the open gives a stand-in that reads nothing, and the hold finds the file
// in use, so the run ends as for a game in the file.
TEST(GameFilesTest, AFileTheGameHoldsAloneIsFoundInUse) {
  TempDir dir;
  const std::string path = dir.path + "/TWUSER.DAT";
  WriteTestFile(path, std::string(2 * kTraderRecordSize, 'x'));
  HANDLE game = OpenAsTheGame(path, 0);
  ASSERT_NE(game, INVALID_HANDLE_VALUE);
  HostDir held;
  ASSERT_FALSE(Failed(OpenHostDir(dir.path, held)));
  GameData data;
  ASSERT_FALSE(
      Failed(OpenInDir(held, "TWUSER.DAT", OpenMode::kUpdate, FileKind::kGameFile, data.traders.fd)));
  std::uint8_t byte = 0;
  EXPECT_TRUE(Failed(ReadAt(data.traders.fd, 0, &byte, 1)));
  RangeProbe holder;
  HostResult failure;
  EXPECT_EQ(HoldAgainstGame(data.traders, holder, failure), GameHold::kInUse);
  EXPECT_EQ(holder.holder, RangeHolder::kOpener);
  // A file of the program's own is never opened so: it is refused as in use.
  int own = -1;
  EXPECT_EQ(OpenInDir(held, "TWUSER.DAT", OpenMode::kRead, FileKind::kOwnFile, own).code, 5);
  CloseHandle(game);
  CloseHostFile(data.traders.fd);
  CloseHostDir(held);
}
#endif

TEST(GameFilesTest, TheLockInTheWayAsTheSysopReadsIt) {
  struct Case {
    RangeProbe holder;
    const char* text;
  } cases[] = {
      {{RangeHolder::kNone, false, 0, 0, 0}, ""},
      {{RangeHolder::kProcess, false, 4711, 0x100000000, 1},
       "process 4711 holds a read lock on byte 0x100000000 of it"},
      {{RangeHolder::kProcess, true, 0, 1426, 1426},
       "a process out of the run's sight holds a write lock on bytes 0x592 to 0xb23 of it"},
      {{RangeHolder::kOpenFile, true, 0, 0, 0},
       "an open file of another program holds a write lock on its bytes from "
       "0x0 on"},
      {{RangeHolder::kOpener, true, 0, 0, 0},
       "another program has it open, and a run writes only what it holds alone"},
  };
  for (const Case& c : cases) EXPECT_EQ(GameHolderText(c.holder), c.text);
}

}  // namespace
}  // namespace kv

#include "gamedata/game_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "console/console.h"
#include "program_exit.h"
#include "test_support/temp_dir.h"

namespace kv {
namespace {

// The three game files on descriptors of the test's choosing: writable, read
// only (every write fails with EBADF, result 6) or not open (result 103).
enum class Fd { kWritable, kReadOnly, kClosed };

struct StepCase {
  const char* what;
  Fd fd;
  std::function<void(GameData&, Console&)> step;
  int exitCode;  // 0: the step succeeds
  const char* console;
};

struct Outcome {
  int exitCode = 0;
  std::string console;
};

// Runs the step on a game of two traders, two message lines and two log
// lines, whose files are held on descriptors of the given kind.
Outcome RunStep(const StepCase& c) {
  TempDir dir;
  GameData data;
  data.DataPath = "GAME\\";  // shown in the descriptions only
  std::vector<int> fds;
  for (GameFile* file : {&data.Traders, &data.Messages, &data.Log}) {
    const std::string path = dir.path + "/" + file->fileName;
    WriteTestFile(path, std::string(3 * file->recordLength - (file == &data.Traders ? 0 : 1), 'x'));
    if (c.fd != Fd::kClosed) file->fd = open(path.c_str(), c.fd == Fd::kWritable ? O_RDWR : O_RDONLY);
    fds.push_back(file->fd);
    if (file != &data.Traders) {
      file->records = 2;
      file->partialTail = true;
    }
  }
  const std::string out = dir.path + "/console";
  const int outFd = open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  Console console;
  InitConsole(console, ConsoleSettings{}, outFd, -1);
  Outcome outcome;
  try {
    c.step(data, console);
  } catch (const ProgramExit& exit) {
    outcome.exitCode = exit.code;
  }
  FlushConsole(console);
  close(outFd);
  for (int fd : fds)
    if (fd >= 0) close(fd);
  outcome.console = ReadTestFile(out);
  return outcome;
}

TEST(GameFilesTest, AFailedStepIsDescribedAndEndsTheRun) {
  std::vector<std::uint8_t> records(3 * kTraderRecordSize);
  const std::string message(kTraderMessageRecordSize, 'm');
  const UpperCaseTable upperCase = Cp437UpperCaseTable();
  // Reads traders 1 and 2 (and 3, where asked), then reports a read that
  // found no whole record.
  const auto read = [&](GameData& d, Console& c, std::uint32_t count) {
    std::uint16_t failure = 0;
    const std::uint32_t whole = ReadTraders(d, 1, count, records.data(), failure);
    EXPECT_LE(whole, 2u);
    ReportTraderRead(d, c, static_cast<std::uint16_t>(1 + whole), failure);
  };
  const StepCase cases[] = {
      {"read", Fd::kWritable, [&](GameData& d, Console& c) { read(d, c, 2); }, 0, ""},
      {"read past the end", Fd::kWritable, [&](GameData& d, Console& c) { read(d, c, 3); }, 9,
       "**ERROR** Disk read error - \n  READING Record #3, GAME\\TWUSER.DAT.\n"},
      {"read, not open", Fd::kClosed, [&](GameData& d, Console& c) { read(d, c, 2); }, 9,
       "**ERROR** File not open - \n  SEEKING During READ, Record #1, GAME\\TWUSER.DAT.\n"},
      {"write", Fd::kWritable,
       [&](GameData& d, Console& c) { WriteTraderBytes(d, c, 1426 + 1420, records.data(), 1432); }, 0, ""},
      // The record named is the first one not written whole.
      {"write, read only", Fd::kReadOnly,
       [&](GameData& d, Console& c) { WriteTraderBytes(d, c, 1426 + 1420, records.data(), 1432); }, 9,
       "**ERROR** Invalid file handle - \n  WRITING Record #1, GAME\\TWUSER.DAT.\n"},
      {"write, not open", Fd::kClosed,
       [&](GameData& d, Console& c) { WriteTraderBytes(d, c, 2 * 1426 + 1420, records.data(), 6); }, 9,
       "**ERROR** File not open - \n  SEEKING During WRITE, Record #2, GAME\\TWUSER.DAT.\n"},
      {"message", Fd::kWritable,
       [&](GameData& d, Console& c) {
         AppendTraderMessages(d, c, message);
         EXPECT_EQ(d.Messages.records, 3u);
       },
       0, ""},
      // An append cuts the partial record first, which a read-only descriptor
      // refuses (EINVAL, 5).
      {"message, read only", Fd::kReadOnly,
       [&](GameData& d, Console& c) { AppendTraderMessages(d, c, message); }, 4,
       "**ERROR** File access denied - \n  WRITING GAME\\TWSMF.DAT.\n"},
      {"message, not open", Fd::kClosed,
       [&](GameData& d, Console& c) { AppendTraderMessages(d, c, message); }, 4,
       "**ERROR** File not open - \n  SEEKING During WRITE, End Of File, GAME\\TWSMF.DAT.\n"},
      {"room", Fd::kWritable, [&](GameData& d, Console& c) { ReserveMessageRoom(d, c, 2); }, 0, ""},
      {"room, read only", Fd::kReadOnly, [&](GameData& d, Console& c) { ReserveMessageRoom(d, c, 2); }, 4,
       "**ERROR** File access denied - \n  WRITING GAME\\TWSMF.DAT.\n"},
      {"log line", Fd::kWritable,
       [&](GameData& d, Console& c) { AppendLogEntry(d, c, upperCase, "10:00:00 am", "04-15-03", "a line"); },
       0, ""},
      {"log line, read only", Fd::kReadOnly,
       [&](GameData& d, Console& c) { AppendLogEntry(d, c, upperCase, "10:00:00 am", "04-15-03", "a line"); },
       1, "**ERROR** File access denied - \n  WRITING Record #2, GAME\\TWOPENG.DAT.\n"},
      {"log line, not open", Fd::kClosed,
       [&](GameData& d, Console& c) { AppendLogEntry(d, c, upperCase, "10:00:00 am", "04-15-03", "a line"); },
       1, "**ERROR** File not open - \n  SEEKING During WRITE, Record #2, GAME\\TWOPENG.DAT.\n"},
      {"close, not open", Fd::kClosed, [&](GameData& d, Console& c) { CloseGameLog(d, c); }, 11,
       "**ERROR** File not open - \n  CLOSING GAME\\TWOPENG.DAT.\n"},
  };
  for (const StepCase& c : cases) {
    const Outcome outcome = RunStep(c);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(outcome.console, c.console) << c.what;
  }
}

}  // namespace
}  // namespace kv

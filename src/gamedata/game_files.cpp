#include "gamedata/game_files.h"

#include "console/console.h"
#include "gamedata/game_config.h"
#include "host/host_files.h"
#include "program_exit.h"

namespace kv {
namespace {

Text Number(std::uint64_t n) { return DecimalText(static_cast<std::int64_t>(n)); }

// Checks the last step; on a failure the run ends with the file's code. The
// step's description is made by `describe`, only when the step failed: a
// payday checks several steps per trader.
template <typename Describe>
void Check(GameData& data, Console& console, int exitCode, const Describe& describe) {
  if (data.Io.result == 0) return;
  if (CheckIoResult(console, data.Io, describe())) throw ProgramExit{exitCode, ""};
}

// The positioning step: 0 for an open file, 103 (file not open) otherwise.
std::uint16_t Positionable(const GameFile& file) { return file.fd >= 0 ? 0 : 103; }

// The number of whole records in the file.
std::uint16_t CountWholeRecords(const GameData& data, const GameFile& file, std::uint64_t& count) {
  count = 0;
  if (file.fd < 0) return data.ReadOnly ? 0 : 103;  // a preview of a missing file: no records
  std::uint64_t size = 0;
  const HostResult result = FileSize(file.fd, size);
  count = size / file.recordLength;
  return result.code;
}

// After an append that failed part-way: the file is cut back to its `count`
// whole records, so that no partial record is left for the game to meet. The
// failure itself is reported by the caller.
void CutBackToWholeRecords(GameFile& file, std::uint64_t count) {
  std::uint64_t size = 0;
  if (!Failed(FileSize(file.fd, size)) && size > count * file.recordLength)
    TruncateFile(file.fd, count * file.recordLength);
}

void Close(GameData& data, Console& console, GameFile& file) {
  if (data.ReadOnly) {
    if (file.fd >= 0) CloseHostFile(file.fd);
    return;
  }
  data.Io.result = file.fd >= 0 ? SyncAndClose(file.fd).code : 103;
  Check(data, console, file.exitCode, [&] { return "CLOSING " + FullName(data, file.fileName); });
}

// Opens the file for reading and writing (for reading only in a preview); a
// missing file is result 2.
std::uint16_t OpenExisting(const GameData& data, const char* fileName, int& fd) {
  return OpenInDir(data.Dir, fileName, data.ReadOnly ? OpenMode::kRead : OpenMode::kUpdate,
                   FileKind::kGameFile, fd)
      .code;
}

// The whole records of the file, checked as the seeking step of an append.
std::uint64_t CountForAppend(GameData& data, Console& console, GameFile& file, int exitCode) {
  std::uint64_t count = 0;
  data.Io.result = CountWholeRecords(data, file, count);
  Check(data, console, exitCode,
        [&] { return "SEEKING During WRITE, End Of File, " + FullName(data, file.fileName); });
  return count;
}

// Cuts a file back to `count` whole records, when it holds no more than
// `count + extra` (what a run cut off may have appended): one the game has
// changed since is left as it is.
void CutBack(GameData& data, Console& console, GameFile& file, int exitCode, std::uint64_t count,
             std::uint64_t extra) {
  if (data.ReadOnly) return;
  const std::uint64_t now = CountForAppend(data, console, file, exitCode);
  if (now < count || now > count + extra) return;
  data.Io.result = TruncateFile(file.fd, count * file.recordLength).code;
  Check(data, console, exitCode, [&] { return "WRITING " + FullName(data, file.fileName); });
}

std::uint16_t OpenOrCreate(const GameData& data, const char* fileName, int& fd) {
  return OpenInDir(data.Dir, fileName, OpenMode::kUpdateOrCreate, FileKind::kGameFile, fd).code;
}

}  // namespace

Text FullName(const GameData& data, const char* fileName) { return data.DataPath + fileName; }

void OpenTraderFile(GameData& data, Console& console) {
  GameFile& file = data.Traders;
  data.Io.result = OpenExisting(data, file.fileName, file.fd);
  Check(data, console, file.exitCode, [&] { return "OPENING " + FullName(data, file.fileName); });
}

void OpenMessageFile(GameData& data, Console& console) {
  GameFile& file = data.Messages;
  const Text name = FullName(data, file.fileName);
  data.Io.result = OpenExisting(data, file.fileName, file.fd);
  if (data.Io.result == 2 && data.ReadOnly) data.Io.result = 0;
  if (data.Io.result == 2) {
    // Create it empty, then open it again as an existing file.
    data.Io.result = OpenOrCreate(data, file.fileName, file.fd);
    if (data.Io.result == 0) {
      data.Io.result = SyncAndClose(file.fd).code;
      if (data.Io.result == 0) data.Io.result = OpenExisting(data, file.fileName, file.fd);
    }
  }
  Check(data, console, file.exitCode, [&] { return "OPENING " + name; });
}

void OpenGameLog(GameData& data, Console& console) {
  GameFile& file = data.Log;
  const Text name = FullName(data, file.fileName);
  data.Io.result = OpenExisting(data, file.fileName, file.fd);
  if (data.Io.result == 2 && data.ReadOnly) data.Io.result = 0;
  if (data.Io.result == 2) data.Io.result = OpenOrCreate(data, file.fileName, file.fd);
  Check(data, console, file.exitCode, [&] { return "OPENING " + name; });
}

void CloseTraderFile(GameData& data, Console& console) { Close(data, console, data.Traders); }
void CloseMessageFile(GameData& data, Console& console) { Close(data, console, data.Messages); }
void CloseGameLog(GameData& data, Console& console) { Close(data, console, data.Log); }

void SyncAndCloseLeftOpen(GameData& data) {
  for (GameFile* file : {&data.Traders, &data.Messages, &data.Log})
    if (file->fd >= 0) SyncAndClose(file->fd);
}

void ReadTrader(GameData& data, Console& console, std::uint16_t n, TraderRecord& record) {
  GameFile& file = data.Traders;
  data.Io.result = Positionable(file);
  Check(data, console, file.exitCode,
        [&] { return "SEEKING During READ, Record #" + Number(n) + ", " + FullName(data, file.fileName); });
  data.Io.result =
      ReadAt(file.fd, std::uint64_t{n} * file.recordLength, record.bytes.data(), record.bytes.size()).code;
  Check(data, console, file.exitCode,
        [&] { return "READING Record #" + Number(n) + ", " + FullName(data, file.fileName); });
}

void WriteTrader(GameData& data, Console& console, std::uint16_t n, const TraderRecord& record) {
  if (data.ReadOnly) return;
  GameFile& file = data.Traders;
  data.Io.result = Positionable(file);
  Check(data, console, file.exitCode,
        [&] { return "SEEKING During WRITE, Record #" + Number(n) + ", " + FullName(data, file.fileName); });
  data.Io.result =
      WriteAt(file.fd, std::uint64_t{n} * file.recordLength, record.bytes.data(), record.bytes.size()).code;
  Check(data, console, file.exitCode,
        [&] { return "WRITING Record #" + Number(n) + ", " + FullName(data, file.fileName); });
}

void AppendTraderMessage(GameData& data, Console& console, const TraderMessageRecord& record) {
  if (data.ReadOnly) return;
  GameFile& file = data.Messages;
  const std::uint64_t count = CountForAppend(data, console, file, file.exitCode);
  data.Io.result = WriteAt(file.fd, count * file.recordLength, record.bytes.data(), record.bytes.size()).code;
  if (data.Io.result != 0) CutBackToWholeRecords(file, count);
  Check(data, console, file.exitCode, [&] { return "WRITING " + FullName(data, file.fileName); });
}

std::uint64_t ReserveMessageSpace(GameData& data, Console& console, int records) {
  GameFile& file = data.Messages;
  const std::uint64_t count = CountForAppend(data, console, file, file.exitCode);
  if (data.ReadOnly) return count;
  data.Io.result = ReserveSpace(file.fd, count * file.recordLength,
                                static_cast<std::uint64_t>(records) * file.recordLength)
                       .code;
  Check(data, console, file.exitCode, [&] { return "WRITING " + FullName(data, file.fileName); });
  return count;
}

std::uint64_t CountGameLogLines(GameData& data, Console& console) {
  // Checked as the seeking step of the announcement's append.
  GameFile& file = data.Log;
  std::uint64_t count = 0;
  data.Io.result = CountWholeRecords(data, file, count);
  Check(data, console, 1, [&] {
    return "SEEKING During WRITE, Record #" + Number(count) + ", " + FullName(data, file.fileName);
  });
  return count;
}

void CutBackMessages(GameData& data, Console& console, std::uint64_t count, std::uint64_t extra) {
  CutBack(data, console, data.Messages, data.Messages.exitCode, count, extra);
}

void CutBackGameLog(GameData& data, Console& console, std::uint64_t count, std::uint64_t extra) {
  CutBack(data, console, data.Log, 1, count, extra);
}

void SyncGameFiles(GameData& data, Console& console) {
  if (data.ReadOnly) return;
  for (GameFile* file : {&data.Traders, &data.Messages, &data.Log}) {
    data.Io.result = SyncFile(file->fd).code;
    Check(data, console, file->exitCode, [&] { return "WRITING " + FullName(data, file->fileName); });
  }
}

bool GameInUse(const GameData& data) {
  int fd = -1;
  if (Failed(OpenInDir(data.Dir, data.Traders.fileName, OpenMode::kRead, FileKind::kGameFile, fd)))
    return false;
  bool busy = false;
  LockFile(fd, false, busy);  // a shared lock, dropped at once
  UnlockFile(fd);
  CloseHostFile(fd);
  return busy;
}

GameLock LockGame(GameData& data) {
  bool busy = false;
  const HostResult result = LockFile(data.Traders.fd, !data.ReadOnly, busy);
  if (busy) return GameLock::kBusy;
  return Failed(result) ? GameLock::kUnsupported : GameLock::kLocked;
}

void AppendLogEntry(GameData& data, Console& console, const StampSource& stamps, const Text& text) {
  constexpr int kAppendExitCode = 1;
  if (data.ReadOnly) return;
  GameFile& file = data.Log;
  std::uint64_t before = 0;
  data.Io.result = CountWholeRecords(data, file, before);
  Check(data, console, kAppendExitCode, [&] {
    return "SEEKING During WRITE, Record #" + Number(before) + ", " + FullName(data, file.fileName);
  });
  const GameLogRecord record = MakeGameLogRecord(text, LogTimeStamp(stamps), LogDateStamp(stamps.gameDate));
  const std::uint16_t result =
      WriteAt(file.fd, before * file.recordLength, record.bytes.data(), record.bytes.size()).code;
  std::uint64_t after = 0;
  const std::uint16_t counted = CountWholeRecords(data, file, after);
  if (result != 0) CutBackToWholeRecords(file, before);
  data.Io.result = result != 0 ? result : counted;
  Check(data, console, kAppendExitCode,
        [&] { return "WRITING Record #" + Number(after) + ", " + FullName(data, file.fileName); });
}

Text LogTimeStamp(const StampSource& stamps) {
  return CountryUpperCase(stamps.upperCase, TimeText(stamps.calendar, kStampFlags, ClockText()));
}

Text LogDateStamp(const Text& gameDate) {
  Text date = gameDate;
  for (char& c : date)
    if (c == '-') c = '/';
  return date;
}

}  // namespace kv

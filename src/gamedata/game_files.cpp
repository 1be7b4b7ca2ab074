#include "gamedata/game_files.h"

#include "console/console.h"
#include "host/host_files.h"
#include "program_exit.h"

namespace kv {
namespace {

Text Number(std::uint64_t n) { return DecimalText(static_cast<std::int64_t>(n)); }

// Checks the last step; on a failure the run ends with the file's code. The
// step's description is made by `describe`, only when the step failed.
template <typename Describe>
void Check(GameData& data, Console& console, int exitCode, const Describe& describe) {
  if (data.Io.result == 0) return;
  if (CheckIoResult(console, data.Io, describe())) throw ProgramExit{exitCode, ""};
}

// The positioning step: 0 for an open file, 103 (file not open) otherwise.
std::uint16_t Positionable(const GameFile& file) { return file.fd >= 0 ? 0 : 103; }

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

std::uint16_t OpenOrCreate(const GameData& data, const char* fileName, int& fd) {
  return OpenInDir(data.Dir, fileName, OpenMode::kUpdateOrCreate, FileKind::kGameFile, fd).code;
}

// An appended file just opened: its whole records counted once, and every
// later write made at its end.
std::uint16_t StartAppending(const GameData& data, GameFile& file) {
  file.records = 0;
  file.partialTail = false;
  if (file.fd < 0) return 0;  // a preview of a missing file: no records
  std::uint64_t size = 0;
  HostResult result = FileSize(file.fd, size);
  file.records = size / file.recordLength;
  file.partialTail = size % file.recordLength != 0;
  if (!Failed(result) && !data.ReadOnly) result = AppendFromNowOn(file.fd);
  return result.code;
}

// Before the first append: a partial record at the end is cut off, so that
// the new records take its place.
void CutPartialTail(GameData& data, GameFile& file) {
  if (!file.partialTail || data.ReadOnly) return;
  data.Io.result = TruncateFile(file.fd, file.records * file.recordLength).code;
  if (data.Io.result == 0) file.partialTail = false;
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
  if (data.Io.result == 0) data.Io.result = StartAppending(data, file);
  Check(data, console, file.exitCode, [&] { return "OPENING " + name; });
}

void OpenGameLog(GameData& data, Console& console) {
  GameFile& file = data.Log;
  const Text name = FullName(data, file.fileName);
  data.Io.result = OpenExisting(data, file.fileName, file.fd);
  if (data.Io.result == 2 && data.ReadOnly) data.Io.result = 0;
  if (data.Io.result == 2) data.Io.result = OpenOrCreate(data, file.fileName, file.fd);
  if (data.Io.result == 0) data.Io.result = StartAppending(data, file);
  Check(data, console, file.exitCode, [&] { return "OPENING " + name; });
}

void CloseTraderFile(GameData& data, Console& console) { Close(data, console, data.Traders); }
void CloseMessageFile(GameData& data, Console& console) { Close(data, console, data.Messages); }
void CloseGameLog(GameData& data, Console& console) { Close(data, console, data.Log); }

void SyncAndCloseLeftOpen(GameData& data) {
  for (GameFile* file : {&data.Traders, &data.Messages, &data.Log})
    if (file->fd >= 0) SyncAndClose(file->fd);
}

std::uint32_t ReadTraders(const GameData& data, std::uint16_t first, std::uint32_t count,
                          std::uint8_t* records, std::uint16_t& failure) {
  const GameFile& file = data.Traders;
  failure = Positionable(file);
  if (failure != 0) return 0;
  std::size_t got = 0;
  const HostResult read =
      ReadAtMost(file.fd, std::uint64_t{first} * file.recordLength, records, count * file.recordLength, got);
  const std::uint32_t whole = static_cast<std::uint32_t>(got / file.recordLength);
  // A read that finds no whole record where one should be fails with 100.
  failure = Failed(read) ? read.code : whole < count ? std::uint16_t{100} : std::uint16_t{0};
  return whole;
}

void ReportTraderRead(GameData& data, Console& console, std::uint16_t n, std::uint16_t failure) {
  GameFile& file = data.Traders;
  data.Io.result = failure;
  if (file.fd < 0)
    Check(data, console, file.exitCode,
          [&] { return "SEEKING During READ, Record #" + Number(n) + ", " + FullName(data, file.fileName); });
  Check(data, console, file.exitCode,
        [&] { return "READING Record #" + Number(n) + ", " + FullName(data, file.fileName); });
}

void WriteTraderBytes(GameData& data, Console& console, std::uint64_t offset, const std::uint8_t* bytes,
                      std::size_t size) {
  if (data.ReadOnly) return;
  GameFile& file = data.Traders;
  const std::uint64_t firstRecord = offset / file.recordLength;
  data.Io.result = Positionable(file);
  Check(data, console, file.exitCode, [&] {
    return "SEEKING During WRITE, Record #" + Number(firstRecord) + ", " + FullName(data, file.fileName);
  });
  std::size_t written = 0;
  data.Io.result = WriteAt(file.fd, offset, bytes, size, &written).code;
  Check(data, console, file.exitCode, [&] {
    return "WRITING Record #" + Number((offset + written) / file.recordLength) + ", " +
           FullName(data, file.fileName);
  });
}

void ReserveMessageRoom(GameData& data, Console& console, std::uint64_t records) {
  if (data.ReadOnly) return;
  GameFile& file = data.Messages;
  CutPartialTail(data, file);
  if (data.Io.result == 0)
    data.Io.result =
        ReserveSpace(file.fd, file.records * file.recordLength, records * file.recordLength).code;
  Check(data, console, file.exitCode, [&] { return "WRITING " + FullName(data, file.fileName); });
}

void AppendRecords(GameData& data, Console& console, GameFile& file, const std::string& bytes) {
  const bool log = &file == &data.Log;
  const int exitCode = log ? 1 : file.exitCode;
  const std::uint64_t before = file.records;
  const std::uint64_t added = bytes.size() / file.recordLength;
  if (data.ReadOnly) {
    file.records += added;
    return;
  }
  data.Io.result = Positionable(file);
  Check(data, console, exitCode, [&] {
    return log ? "SEEKING During WRITE, Record #" + Number(before) + ", " + FullName(data, file.fileName)
               : "SEEKING During WRITE, End Of File, " + FullName(data, file.fileName);
  });
  CutPartialTail(data, file);
  if (data.Io.result == 0) data.Io.result = WriteAll(file.fd, bytes).code;
  std::uint64_t after = before + added;
  if (data.Io.result != 0) {
    // No part of a record is left for the game to meet.
    std::uint64_t size = 0;
    FileSize(file.fd, size);
    after = size / file.recordLength;
    TruncateFile(file.fd, before * file.recordLength);
  } else {
    file.records = after;
  }
  Check(data, console, exitCode, [&] {
    return log ? "WRITING Record #" + Number(after) + ", " + FullName(data, file.fileName)
               : "WRITING " + FullName(data, file.fileName);
  });
}

void AppendLogEntry(GameData& data, Console& console, const UpperCaseTable& upperCase, const Text& time,
                    const Text& gameDate, const Text& text) {
  const GameLogRecord record = MakeGameLogRecord(text, LogTimeStamp(upperCase, time), LogDateStamp(gameDate));
  AppendRecords(data, console, data.Log,
                std::string(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size()));
}

std::uint64_t ReadAppendedRecords(GameData& data, Console& console, GameFile& file, std::uint64_t first,
                                  std::uint64_t count, std::uint8_t* records) {
  if (file.fd < 0) return 0;
  std::size_t got = 0;
  data.Io.result = ReadAtMost(file.fd, first * file.recordLength, records,
                              static_cast<std::size_t>(count * file.recordLength), got)
                       .code;
  Check(data, console, file.exitCode, [&] { return "READING " + FullName(data, file.fileName); });
  return got / file.recordLength;
}

void CutBackTo(GameData& data, Console& console, GameFile& file, std::uint64_t count) {
  if (data.ReadOnly) {
    file.records = count;
    return;
  }
  data.Io.result = TruncateFile(file.fd, count * file.recordLength).code;
  Check(data, console, file.exitCode, [&] { return "WRITING " + FullName(data, file.fileName); });
  file.records = count;
  file.partialTail = false;
}

void SyncGameFiles(GameData& data, Console& console) {
  if (data.ReadOnly) return;
  for (GameFile* file : {&data.Traders, &data.Messages, &data.Log}) {
    data.Io.result = SyncFile(file->fd).code;
    Check(data, console, file->exitCode, [&] { return "WRITING " + FullName(data, file->fileName); });
  }
}

void SyncGameLog(GameData& data, Console& console) {
  if (data.ReadOnly) return;
  data.Io.result = SyncFile(data.Log.fd).code;
  Check(data, console, data.Log.exitCode, [&] { return "WRITING " + FullName(data, data.Log.fileName); });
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

Text LogTimeStamp(const UpperCaseTable& upperCase, const Text& time) {
  return CountryUpperCase(upperCase, time);
}

Text LogDateStamp(const Text& gameDate) {
  Text date = gameDate;
  for (char& c : date)
    if (c == '-') c = '/';
  return date;
}

}  // namespace kv

// Every step on TWUSER.DAT, TWSMF.DAT and TWOPENG.DAT, each returned as a
// FileStep, with how a step is described and the exit code it ends with.
#include "gamedata/game_files.h"

#include "host/host_files.h"

namespace kv {
namespace {

Text Number(std::uint64_t n) { return DecimalText(static_cast<std::int64_t>(n)); }

// The run's lock against the game. A DOS emulator turns a DOS program's open
// with a share mode into a record lock far past the data: dosemu up to
// 2.0pre8 and DOSBox-X (share=true) lock the byte at 4 GiB (0x100000000) for
// a deny-write or deny-read open, dosemu2 2.0pre9 takes an open file's read
// lock on the six bytes from there for every open; and it turns a region
// lock (DOS function 5Ch) into a record lock on those very bytes, which may
// lie past the end of a file that grows. A write lock from byte 0 to past
// any end covers all of these in one lock a file, and goes on covering an
// appended file as it grows: while the run holds it, the emulator refuses
// the game's open, and while the game holds any of them the run's lock is
// refused. (Plain DOSBox, DOSBox Staging and the newest dosemu2 lock nothing
// on the host file: a game under them is not seen.)
constexpr std::uint64_t kHoldStart = 0;
constexpr std::uint64_t kHoldLength = 0;  // to any end

// "0x" and the hexadecimal digits of n, as the lock's bytes are best read.
std::string HexText(std::uint64_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[n % 16]);
    n /= 16;
  } while (n != 0);
  return "0x" + digits;
}

GameFileId IdOf(const GameData& data, const GameFile& file) {
  if (&file == &data.traders) return GameFileId::kTraders;
  return &file == &data.messages ? GameFileId::kMessages : GameFileId::kLog;
}

// The defaults make a successful step on record 0, which is what the early returns for previews
// rely on.
FileStep Step(GameFileId file, StepKind kind, std::uint64_t record = 0, HostResult result = HostResult{}) {
  return FileStep{file, kind, record, result};
}

// The positioning step: fine for an open file, 103 (file not open) otherwise.
HostResult Positionable(const GameFile& file) {
  return file.fd >= 0 ? HostResult{} : HostResult{kFileNotOpen, 0};
}

FileStep Close(GameData& data, GameFile& file) {
  const GameFileId id = IdOf(data, file);
  if (data.readOnly) {
    if (file.fd >= 0) CloseHostFile(file.fd);
    return Step(id, StepKind::kClose);
  }
  if (file.fd < 0) return Step(id, StepKind::kClose, 0, HostResult{kFileNotOpen, 0});
  const bool flush = file.unsynced;
  file.unsynced = false;
  return Step(id, StepKind::kClose, 0, flush ? SyncAndClose(file.fd) : CloseHostFile(file.fd));
}

// Opens the file for reading and writing (for reading only in a preview); a
// missing file is result 2.
HostResult OpenExisting(const GameData& data, const char* fileName, int& fd) {
  HostResult result = OpenInDir(data.dir, fileName, data.readOnly ? OpenMode::kRead : OpenMode::kUpdate,
                                FileKind::kGameFile, fd);
  if (!Failed(result) && data.requireWritable) result = CheckAccess(data.dir, fileName, true);
  if (Failed(result) && fd >= 0) CloseHostFile(fd);
  return result;
}

// An appended file just opened: its whole records counted once, and every
// later write made at its end.
HostResult StartAppending(const GameData& data, GameFile& file) {
  file.records = 0;
  file.partialTail = false;
  if (file.fd < 0) return HostResult{};  // a preview of a missing file: no records
  std::uint64_t size = 0;
  HostResult result = FileSize(file.fd, size);
  file.records = size / file.recordLength;
  file.partialTail = size % file.recordLength != 0;
  if (!Failed(result) && !data.readOnly) result = AppendFromNowOn(file.fd);
  return result;
}

FileStep OpenAppended(GameData& data, GameFile& file, bool reopenCreated, bool create) {
  const GameFileId id = IdOf(data, file);
  if (file.fd >= 0) return Step(id, StepKind::kOpen);  // opened already, as it was there
  HostResult result = OpenExisting(data, file.fileName, file.fd);
  if (result.code == kFileNotFound && !create) return Step(id, StepKind::kOpen);
  // A preview of a missing file: no records, when a real run could create it.
  if (result.code == kFileNotFound && data.readOnly)
    result = data.requireWritable ? CheckAccess(data.dir, file.fileName, true) : HostResult{};
  if (result.code == kFileNotFound) {
    result = OpenInDir(data.dir, file.fileName, OpenMode::kUpdateOrCreate, FileKind::kGameFile, file.fd);
    // TWSMF.DAT is created empty, then opened again as an existing file.
    if (!Failed(result) && reopenCreated) {
      result = SyncAndClose(file.fd);
      if (!Failed(result)) result = OpenExisting(data, file.fileName, file.fd);
    }
  }
  if (!Failed(result)) result = StartAppending(data, file);
  return Step(id, StepKind::kOpen, 0, result);
}

}  // namespace

Text FullName(const GameData& data, const char* fileName) { return data.DataPath + fileName; }

// Only the kinds that act on a single record put its number in the text; for the others
// step.record has no effect here.
Text StepDescription(const GameData& data, const FileStep& step) {
  const Text path = data.DataPath + GameFileName(step.file);
  const Text n = Number(step.record);
  switch (step.kind) {
    case StepKind::kOpen: return "OPENING " + path;
    case StepKind::kClose: return "CLOSING " + path;
    case StepKind::kConfig: return path;
    case StepKind::kSeekRead: return "SEEKING During READ, Record #" + n + ", " + path;
    case StepKind::kRead: return "READING Record #" + n + ", " + path;
    case StepKind::kReadFile: return "READING " + path;
    case StepKind::kSeekWrite: return "SEEKING During WRITE, Record #" + n + ", " + path;
    case StepKind::kWrite: return "WRITING Record #" + n + ", " + path;
    case StepKind::kSeekEnd: return "SEEKING During WRITE, End Of File, " + path;
    case StepKind::kWriteFile: return "WRITING " + path;
  }
  return path;
}

int ExitCodeOf(const FileStep& step) {
  switch (step.file) {
    case GameFileId::kConfig: return 99;
    case GameFileId::kTraders: return 9;
    case GameFileId::kMessages: return 4;
    case GameFileId::kLog: break;
  }
  // Opening and closing the game's log end with 11; a line that cannot be
  // appended, with 1.
  return step.kind == StepKind::kOpen || step.kind == StepKind::kClose ? 11 : 1;
}

std::string HostPathOf(const GameData& data, const FileStep& step) {
  const char* name = GameFileName(step.file);
  return FullHostPath(data.DataPath + name);
}

FileStep OpenTraderFile(GameData& data) {
  return Step(GameFileId::kTraders, StepKind::kOpen, 0,
              OpenExisting(data, data.traders.fileName, data.traders.fd));
}

FileStep OpenMessageFile(GameData& data, bool create) {
  return OpenAppended(data, data.messages, true, create);
}
FileStep OpenGameLog(GameData& data, bool create) { return OpenAppended(data, data.log, false, create); }

FileStep CloseTraderFile(GameData& data) { return Close(data, data.traders); }
FileStep CloseMessageFile(GameData& data) { return Close(data, data.messages); }
FileStep CloseGameLog(GameData& data) { return Close(data, data.log); }

void SyncAndCloseLeftOpen(GameData& data) {
  for (GameFile* file : {&data.configFile, &data.traders, &data.messages, &data.log})
    if (file->fd >= 0) SyncAndClose(file->fd);
}

FileStep ReadTraders(const GameData& data, std::uint16_t first, std::uint32_t count, std::uint8_t* records,
                     std::uint32_t& whole) {
  const GameFile& file = data.traders;
  whole = 0;
  if (file.fd < 0) return Step(GameFileId::kTraders, StepKind::kSeekRead, first, Positionable(file));
  std::size_t got = 0;
  HostResult read =
      ReadAtMost(file.fd, std::uint64_t{first} * file.recordLength, records, count * file.recordLength, got);
  whole = static_cast<std::uint32_t>(got / file.recordLength);
  // A read that finds no whole record where one should be fails with 100.
  if (!Failed(read) && whole < count) read = HostResult{kDiskReadError, 0};
  return Step(GameFileId::kTraders, StepKind::kRead, first + std::uint64_t{whole}, read);
}

FileStep WriteTraderBytes(GameData& data, std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
  const GameFile& file = data.traders;
  const std::uint64_t firstRecord = offset / file.recordLength;
  if (data.readOnly) return Step(GameFileId::kTraders, StepKind::kWrite, firstRecord);
  if (file.fd < 0) return Step(GameFileId::kTraders, StepKind::kSeekWrite, firstRecord, Positionable(file));
  std::size_t written = 0;
  data.traders.unsynced = true;
  const HostResult result = WriteAt(file.fd, offset, bytes, size, &written);
  return Step(GameFileId::kTraders, StepKind::kWrite, (offset + written) / file.recordLength, result);
}

FileStep ReserveMessageRoom(GameData& data, std::uint64_t records, std::uint64_t& missing) {
  GameFile& file = data.messages;
  missing = 0;
  const std::uint64_t length = records * file.recordLength;
  // (a file a preview does not find is made in the game's directory)
  const int where = file.fd >= 0 ? file.fd : data.dir.fd;
  if (data.readOnly) {
    if (where < 0 || Failed(MissingRoom(where, length, missing)) || missing == 0)
      return Step(GameFileId::kMessages, StepKind::kWriteFile);
    return Step(GameFileId::kMessages, StepKind::kWriteFile, 0, NoRoomResult());
  }
  const HostResult reserved = ReserveSpace(file.fd, file.records * file.recordLength, length);
  if (DiskFull(reserved)) MissingRoom(file.fd, length, missing);
  return Step(GameFileId::kMessages, StepKind::kWriteFile, 0, reserved);
}

FileStep CheckTraderFileSize(const GameData& data) {
  const GameFile& file = data.traders;
  std::uint64_t size = 0;
  const HostResult looked = FileSize(file.fd, size);
  if (Failed(looked)) return Step(GameFileId::kTraders, StepKind::kRead, 0, looked);
  const std::uint64_t whole = size / file.recordLength;
  const std::uint64_t wanted = std::uint64_t{TraderCount(data.config)} + 1;
  if (whole >= wanted) return Step(GameFileId::kTraders, StepKind::kRead);
  return Step(GameFileId::kTraders, StepKind::kRead, whole, HostResult{kDiskReadError, 0});
}

FileStep AppendRecords(GameData& data, GameFile& file, const std::string& bytes) {
  const GameFileId id = IdOf(data, file);
  const bool log = id == GameFileId::kLog;
  const std::uint64_t before = file.records;
  const std::uint64_t added = bytes.size() / file.recordLength;
  if (data.readOnly) {
    file.records += added;
    return Step(id, StepKind::kWriteFile);
  }
  if (file.fd < 0)
    return log ? Step(id, StepKind::kSeekWrite, before, Positionable(file))
               : Step(id, StepKind::kSeekEnd, 0, Positionable(file));
  file.unsynced = true;
  const HostResult result = WriteAll(file.fd, bytes);
  std::uint64_t after = before + added;
  if (Failed(result)) {
    // No part of a record of ours is left for the game to meet, where the
    // file ends with what this write stored: the part is cut off. Whole
    // records stay, and so does anything another program appended after
    // it (the next run cuts a part left at the end), never cut: the journal
    // completes this step's records.
    std::uint64_t size = 0, end = 0;
    FileSize(file.fd, size);
    after = size / file.recordLength;
    if (size % file.recordLength != 0 && !Failed(FilePosition(file.fd, end)) && end == size)
      TruncateFile(file.fd, after * file.recordLength);
  } else {
    file.records = after;
  }
  // The write of a log line names the records the file holds after it.
  return log ? Step(id, StepKind::kWrite, after, result) : Step(id, StepKind::kWriteFile, 0, result);
}

std::string GameLogBytes(const UpperCaseTable& upperCase, const Text& time, const Text& gameDate,
                         const Text& text) {
  const GameLogRecord record = MakeGameLogRecord(text, LogTimeStamp(upperCase, time), LogDateStamp(gameDate));
  // The length is passed explicitly, so zero bytes inside the record do not end the string early.
  return std::string(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
}

FileStep AppendLogEntry(GameData& data, const UpperCaseTable& upperCase, const Text& time,
                        const Text& gameDate, const Text& text) {
  return AppendRecords(data, data.log, GameLogBytes(upperCase, time, gameDate, text));
}

FileStep LookAtEnd(const GameData& data, const GameFile& file, std::uint64_t& size) {
  size = 0;
  if (file.fd < 0) return Step(IdOf(data, file), StepKind::kReadFile);
  return Step(IdOf(data, file), StepKind::kReadFile, 0, FileSize(file.fd, size));
}

FileStep CutPartialRecord(GameData& data, GameFile& file, std::uint64_t size) {
  const GameFileId id = IdOf(data, file);
  file.records = size / file.recordLength;
  file.partialTail = false;
  if (data.readOnly || size % file.recordLength == 0) return Step(id, StepKind::kWriteFile);
  file.unsynced = true;
  return Step(id, StepKind::kWriteFile, 0, TruncateFile(file.fd, file.records * file.recordLength));
}

FileStep WriteRecordsInPlace(GameData& data, GameFile& file, std::uint64_t first, const std::string& bytes) {
  const GameFileId id = IdOf(data, file);
  if (data.readOnly) return Step(id, StepKind::kWriteFile);
  if (file.fd < 0) return Step(id, StepKind::kSeekEnd, 0, Positionable(file));
  file.unsynced = true;
  return Step(id, StepKind::kWriteFile, 0,
              WriteInPlace(file.fd, first * file.recordLength,
                           reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

FileStep ReadAppendedRecords(const GameData& data, const GameFile& file, std::uint64_t first,
                             std::uint64_t count, std::uint8_t* records, std::uint64_t& got) {
  got = 0;
  const GameFileId id = IdOf(data, file);
  // No descriptor means no records and is a success, which fits a preview of a missing file.
  if (file.fd < 0) return Step(id, StepKind::kReadFile);
  std::size_t bytes = 0;
  const HostResult result = ReadAtMost(file.fd, first * file.recordLength, records,
                                       static_cast<std::size_t>(count * file.recordLength), bytes);
  // A partial record at the end is not counted in `got`, though its bytes may already be in
  // `records`.
  got = bytes / file.recordLength;
  return Step(id, StepKind::kReadFile, 0, result);
}

FileStep CutBackTo(GameData& data, GameFile& file, std::uint64_t count) {
  const GameFileId id = IdOf(data, file);
  HostResult result;
  if (!data.readOnly) {
    file.unsynced = true;
    result = TruncateFile(file.fd, count * file.recordLength);
  }
  if (!Failed(result)) {
    file.records = count;
    file.partialTail = false;
  }
  return Step(id, StepKind::kWriteFile, 0, result);
}

FileStep SyncGameFiles(GameData& data) {
  if (data.readOnly) return Step(GameFileId::kTraders, StepKind::kWriteFile);
  for (GameFile* file : {&data.traders, &data.messages, &data.log}) {
    if (!file->unsynced) continue;
    const HostResult result = SyncFile(file->fd);
    if (Failed(result)) return Step(IdOf(data, *file), StepKind::kWriteFile, 0, result);
    file->unsynced = false;
  }
  return Step(GameFileId::kTraders, StepKind::kWriteFile);
}

FileStep SyncGameLog(GameData& data) {
  if (data.readOnly || !data.log.unsynced) return Step(GameFileId::kLog, StepKind::kWriteFile);
  const HostResult result = SyncFile(data.log.fd);
  if (!Failed(result)) data.log.unsynced = false;
  return Step(GameFileId::kLog, StepKind::kWriteFile, 0, result);
}

bool GameInUse(const GameData& data) {
  int fd = -1;
  if (Failed(OpenInDir(data.dir, data.traders.fileName, OpenMode::kRead, FileKind::kGameFile, fd)))
    return false;
  bool busy = false;
  LockFile(fd, false, busy);  // a shared lock, dropped at once
  UnlockFile(fd);
  CloseHostFile(fd);
  return busy;
}

GameLock LockGame(GameData& data) {
  bool busy = false;
  const HostResult result = LockFile(data.traders.fd, !data.readOnly, busy);
  if (busy) return GameLock::kBusy;
  return Failed(result) ? GameLock::kUnsupported : GameLock::kLocked;
}

GameHold HoldAgainstGame(const GameFile& file, RangeProbe& holder, HostResult& failure) {
  holder = RangeProbe{};
  bool busy = false;
  failure = LockRangeForWriting(file.fd, kHoldStart, kHoldLength, busy);
  if (busy) {
    // What is in the way, for the sysop; it may have gone meanwhile.
    ProbeRange(file.fd, kHoldStart, kHoldLength, holder);
    return GameHold::kInUse;
  }
  return Failed(failure) ? GameHold::kUnsupported : GameHold::kHeld;
}

HostResult ProbeGameHold(const GameFile& file, RangeProbe& holder) {
  return ProbeRange(file.fd, kHoldStart, kHoldLength, holder);
}

std::string GameHolderText(const RangeProbe& holder) {
  std::string who;
  switch (holder.holder) {
    case RangeHolder::kNone: return std::string();
    case RangeHolder::kProcess:
      who = holder.pid > 0 ? "process " + DecimalText(holder.pid) : "a process out of the run's sight";
      break;
    case RangeHolder::kOpenFile: who = "an open file of another program"; break;
    case RangeHolder::kOpener:
      return "another program has it open, and a run writes only what it holds alone";
  }
  std::string line = who + " holds a " + (holder.writeLock ? "write" : "read") + " lock on ";
  if (holder.length == 0) return line + "its bytes from " + HexText(holder.start) + " on";
  if (holder.length == 1) return line + "byte " + HexText(holder.start) + " of it";
  return line + "bytes " + HexText(holder.start) + " to " + HexText(holder.start + holder.length - 1) +
         " of it";
}

Text LogTimeStamp(const UpperCaseTable& upperCase, const Text& time) {
  return CountryUpperCase(upperCase, time);
}

// "04-15-03" becomes "04/15/03", while a date with other separators, such as "15.04.03", stays as
// it is.
Text LogDateStamp(const Text& gameDate) {
  Text date = gameDate;
  for (char& c : date)
    if (c == '-') c = '/';
  return date;
}

}  // namespace kv

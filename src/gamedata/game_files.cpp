#include "gamedata/game_files.h"

#include "console/console.h"
#include "gamedata/file_posix.h"
#include "gamedata/game_config.h"
#include "program_exit.h"

namespace kv {
namespace {

Text Number(std::uint64_t n) { return TrimLeft(std::to_string(n)); }

// Checks the last step; on a failure the run ends with the file's code.
void Check(GameData& data, Console& console, const Text& description, int exitCode) {
  if (CheckIoResult(console, data.Io, description)) throw ProgramExit{exitCode, ""};
}

void Close(GameData& data, Console& console, GameFile& file) {
  data.Io.result = SyncAndClose(file.fd);
  Check(data, console, "CLOSING " + FullName(data, file.fileName), file.exitCode);
}

// Reads record n into `read`, or writes `written` there when it is given.
void TraderStep(GameData& data, Console& console, std::uint16_t n, TraderRecord* read,
                const TraderRecord* written) {
  const bool write = written != nullptr;
  GameFile& file = data.Traders;
  const Text path = FullName(data, file.fileName);
  const Text verb = write ? "WRITE" : "READ";
  data.Io.result = CheckPositionable(file.fd);
  Check(data, console, "SEEKING During " + verb + ", Record #" + Number(n) + ", " + path, file.exitCode);
  const std::uint64_t offset = std::uint64_t{n} * file.recordLength;
  data.Io.result = write ? WriteAt(file.fd, offset, written->bytes.data(), written->bytes.size())
                         : ReadAt(file.fd, offset, read->bytes.data(), read->bytes.size());
  Check(data, console, (write ? "WRITING Record #" : "READING Record #") + Number(n) + ", " + path,
        file.exitCode);
}

}  // namespace

Text FullName(const GameData& data, const char* fileName) { return data.DataPath + fileName; }

void OpenTraderFile(GameData& data, Console& console) {
  GameFile& file = data.Traders;
  data.Io.result = OpenForUpdate(FullName(data, file.fileName), file.fd);
  Check(data, console, "OPENING " + FullName(data, file.fileName), file.exitCode);
}

void OpenMessageFile(GameData& data, Console& console) {
  GameFile& file = data.Messages;
  const Text name = FullName(data, file.fileName);
  data.Io.result = OpenForUpdate(name, file.fd);
  if (data.Io.result == 2) {
    // Create it empty, then open it again as an existing file.
    data.Io.result = OpenOrCreate(name, file.fd);
    if (data.Io.result == 0) {
      data.Io.result = SyncAndClose(file.fd);
      if (data.Io.result == 0) data.Io.result = OpenForUpdate(name, file.fd);
    }
  }
  Check(data, console, "OPENING " + name, file.exitCode);
}

void OpenGameLog(GameData& data, Console& console) {
  GameFile& file = data.Log;
  const Text name = FullName(data, file.fileName);
  data.Io.result = OpenForUpdate(name, file.fd);
  if (data.Io.result == 2) data.Io.result = OpenOrCreate(name, file.fd);
  Check(data, console, "OPENING " + name, file.exitCode);
}

void CloseTraderFile(GameData& data, Console& console) { Close(data, console, data.Traders); }
void CloseMessageFile(GameData& data, Console& console) { Close(data, console, data.Messages); }
void CloseGameLog(GameData& data, Console& console) { Close(data, console, data.Log); }

void ReadTrader(GameData& data, Console& console, std::uint16_t n, TraderRecord& record) {
  TraderStep(data, console, n, &record, nullptr);
}

void WriteTrader(GameData& data, Console& console, std::uint16_t n, const TraderRecord& record) {
  TraderStep(data, console, n, nullptr, &record);
}

void AppendTraderMessage(GameData& data, Console& console, const TraderMessageRecord& record) {
  GameFile& file = data.Messages;
  const Text path = FullName(data, file.fileName);
  std::uint64_t count = 0;
  data.Io.result = CountWholeRecords(file.fd, file.recordLength, count);
  Check(data, console, "SEEKING During WRITE, End Of File, " + path, file.exitCode);
  data.Io.result = WriteAt(file.fd, count * file.recordLength, record.bytes.data(), record.bytes.size());
  Check(data, console, "WRITING " + path, file.exitCode);
}

void AppendLogEntry(GameData& data, Console& console, const StampSource& stamps, const Text& text) {
  constexpr int kAppendExitCode = 1;
  StopIfSignalled();
  GameFile& file = data.Log;
  const Text path = FullName(data, file.fileName);
  std::uint64_t before = 0;
  data.Io.result = CountWholeRecords(file.fd, file.recordLength, before);
  Check(data, console, "SEEKING During WRITE, Record #" + Number(before) + ", " + path, kAppendExitCode);
  const GameLogRecord record =
      MakeGameLogRecord(text, LogTimeStamp(stamps), LogDateStamp(data, stamps.calendar));
  std::uint16_t result =
      WriteAt(file.fd, before * file.recordLength, record.bytes.data(), record.bytes.size());
  std::uint64_t after = 0;
  const std::uint16_t counted = CountWholeRecords(file.fd, file.recordLength, after);
  data.Io.result = result != 0 ? result : counted;
  Check(data, console, "WRITING Record #" + Number(after) + ", " + path, kAppendExitCode);
}

Text LogTimeStamp(const StampSource& stamps) {
  return CountryUpperCase(stamps.upperCase, TimeText(stamps.calendar, kStampFlags, ClockText()));
}

Text LogDateStamp(const GameData& data, const Calendar& calendar) {
  Text date = GameDateText(data, calendar);
  for (char& c : date)
    if (c == '-') c = '/';
  return date;
}

}  // namespace kv

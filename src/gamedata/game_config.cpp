// TWCFIG.DAT read at start-up and written back when its game day is unset,
// the data path from DP, and the game's date in short form.
#include "gamedata/game_config.h"

#include "host/host_files.h"
#include "program_exit.h"

namespace kv {
namespace {

constexpr const char* kConfigFileName = GameFileName(GameFileId::kConfig);

// Closing TWCFIG.DAT is not checked as a file step: a failure is a
// run-time error.
void CloseConfig(int& fd, bool sync) {
  const HostResult result = sync ? SyncAndClose(fd) : CloseHostFile(fd);
  if (Failed(result)) RunTimeError(result.code, std::string("closing ") + kConfigFileName);
}

// Closes the file after a failed step, which the caller reports.
void AbandonConfig(int& fd) {
  if (fd >= 0) CloseHostFile(fd);
}

}  // namespace

Text DataPathOf(const Text& value) {
  Text path = Cut(value, kDataPathLength);
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) {
    const bool slashOnly = path.find('/') != Text::npos && path.find('\\') == Text::npos;
    path += slashOnly ? '/' : '\\';
  }
  return Cut(path, kDataPathLength);
}

void OpenDataDirectory(GameData& data, const ParameterTable& params) {
  if (ParamSlot(params, "DP") != 0) data.DataPath = DataPathOf(ParamText(params, "DP"));
  OpenHostDir(data.DataPath, data.dir);
}

FileStep ReadGameConfig(GameData& data, RangeProbe& holder) {
  holder = RangeProbe{};
  data.gameDayUnset = false;
  FileStep step{GameFileId::kConfig, StepKind::kConfig, 0, HostResult{}};
  int fd = -1;
  step.result = OpenInDir(data.dir, kConfigFileName, data.readOnly ? OpenMode::kRead : OpenMode::kUpdate,
                          FileKind::kGameFile, fd);
  if (!Failed(step) && data.requireWritable) step.result = CheckAccess(data.dir, kConfigFileName, true);
  if (Failed(step)) {
    AbandonConfig(fd);
    return step;
  }
  step.result = ReadAt(fd, 0, data.config.bytes.data(), data.config.bytes.size());
  if (Failed(step)) {
    // A file opened for reading that may not be read: held by another
    // program, if a hold of the whole file would be refused.
    if (step.result.code == kInvalidFileHandle && Failed(ProbeRange(fd, 0, 0, holder))) holder = RangeProbe{};
    AbandonConfig(fd);
    data.config = GameConfigRecord{};
    return step;
  }
  CloseConfig(fd, false);
  if (GameDay(data.config) == 0) {
    SetGameDay(data.config, InitialGameDay(data.config));
    data.gameDayUnset = true;
  }
  return step;
}

FileStep OpenGameConfig(GameData& data) {
  FileStep step{GameFileId::kConfig, StepKind::kConfig, 0, HostResult{}};
  step.result =
      OpenInDir(data.dir, kConfigFileName, data.readOnly ? OpenMode::kRead : OpenMode::kUpdateOrCreate,
                FileKind::kGameFile, data.configFile.fd);
  return step;
}

FileStep WriteGameConfig(GameData& data) {
  FileStep step{GameFileId::kConfig, StepKind::kConfig, 0, HostResult{}};
  if (data.configFile.fd < 0) return step;
  step.result = WriteAt(data.configFile.fd, 0, data.config.bytes.data(), data.config.bytes.size());
  // On disk before anything else is written: the messages and log lines
  // that follow carry this game day.
  if (!Failed(step)) step.result = SyncFile(data.configFile.fd);
  return step;
}

void CloseGameConfig(GameData& data) {
  if (data.configFile.fd >= 0) CloseConfig(data.configFile.fd, false);
}

Text GameDateText(const GameData& data, const Calendar& calendar) {
  return GameDateTextOf(GameDay(data.config), calendar);
}

Text GameDateTextOf(std::int16_t gameDay, const Calendar& calendar) {
  const std::int16_t day = static_cast<std::int16_t>(gameDay - 365);
  const Text display = DateDisplayText(calendar, DaysToDate(calendar, day));
  if (calendar.yearPos == 5) return display.substr(0, 6) + display.substr(8, 2);
  // Year first: the last two digits of the year, then month and day.
  return display.substr(2, 8);
}

}  // namespace kv

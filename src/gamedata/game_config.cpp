#include "gamedata/game_config.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/console.h"
#include "gamedata/file_posix.h"
#include "program_exit.h"
#include "text/host_files_posix.h"

namespace kv {
namespace {

const char kConfigFileName[] = "TWCFIG.DAT";

// Closing TWCFIG.DAT is not checked as a file step: a failure is a
// run-time error.
void CloseConfig(int& fd, bool sync) {
  const std::uint16_t result =
      sync ? SyncAndClose(fd) : (close(fd) == 0 ? 0 : ResultFromErrno(errno, IoDirection::kOther));
  fd = -1;
  if (result != 0) RunTimeError(result, std::string("closing ") + kConfigFileName);
}

void CloseQuietly(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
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

void InitGameData(GameData& data, const ParameterTable& params, Console& console) {
  if (ParamExists(params, "?")) return;
  if (ParamSlot(params, "DP") != 0) data.DataPath = DataPathOf(ParamText(params, "DP"));
  if (!ReadGameConfig(data, console)) {
    WriteLine(console, "Unable to open " + FullName(data, kConfigFileName) + ".");
    throw ProgramExit{99, ""};
  }
}

bool ReadGameConfig(GameData& data, Console& console) {
  const Text description = FullName(data, kConfigFileName);
  int fd = -1;
  data.Io.result = OpenForUpdate(description, fd);
  if (CheckIoResult(console, data.Io, description)) return false;
  data.Io.result = ReadAt(fd, 0, data.Config.bytes.data(), data.Config.bytes.size());
  if (CheckIoResult(console, data.Io, description)) {
    CloseQuietly(fd);
    data.Config = GameConfigRecord{};
    return false;
  }
  CloseConfig(fd, false);
  if (GameDay(data.Config) == 0) {
    SetGameDay(data.Config, InitialGameDay(data.Config));
    WriteGameConfig(data, console);
  }
  return true;
}

void WriteGameConfig(GameData& data, Console& console) {
  const Text description = FullName(data, kConfigFileName);
  int fd = -1;
  data.Io.result = OpenOrCreate(description, fd);
  if (CheckIoResult(console, data.Io, description)) return;
  data.Io.result = WriteAt(fd, 0, data.Config.bytes.data(), data.Config.bytes.size());
  if (CheckIoResult(console, data.Io, description)) {
    CloseQuietly(fd);
    return;
  }
  CloseConfig(fd, true);
}

Text GameDateText(const GameData& data, const Calendar& calendar) {
  const std::int16_t day = static_cast<std::int16_t>(GameDay(data.Config) - 365);
  const Text display = DateDisplayText(calendar, DaysToDate(calendar, day));
  if (calendar.YearPos == 5) return display.substr(0, 6) + display.substr(8, 2);
  // Year first: the last two digits of the year, then month and day.
  return display.substr(2, 8);
}

}  // namespace kv

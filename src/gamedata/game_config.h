// The data path and the game's configuration, TWCFIG.DAT.
#pragma once

#include "calendar/calendar.h"
#include "gamedata/game_data.h"
#include "params/params.h"

namespace kv {

struct Console;

// The data path for a DP value: the value (at most 79 characters) with a
// separator appended unless it ends in "\" or "/" ("/" when the value holds
// a "/" and no "\", else "\").
Text DataPathOf(const Text& value);

// Start-up, first half: nothing for a help request ("?"); otherwise the data
// path from DP, and its directory opened for the run (a directory that cannot
// be opened makes every step on the game's files fail, as a missing file).
void OpenDataDirectory(GameData& data, const ParameterTable& params);
// Start-up, second half: nothing for a help request; otherwise the
// configuration from TWCFIG.DAT in the data directory, or "Unable to open
// ..." and the end of the program with exit code 99.
void InitGameData(GameData& data, const ParameterTable& params, Console& console);
// Loads the configuration record; false when TWCFIG.DAT cannot be opened or
// read (the failure has been reported). Writes the record back when its
// GameDay is 0, with GameDay set to InitialGameDay.
bool ReadGameConfig(GameData& data, Console& console);
// Stores the record over the first 354 bytes of TWCFIG.DAT; a failure is
// reported and otherwise ignored.
void WriteGameConfig(GameData& data, Console& console);
// The game's date in short form: day number GameDay - 365 as a display date
// with only two digits of the year (eight characters).
Text GameDateText(const GameData& data, const Calendar& calendar);
// The same for a given game day.
Text GameDateTextOf(std::int16_t gameDay, const Calendar& calendar);

}  // namespace kv

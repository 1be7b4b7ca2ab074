// The data path and the game's configuration, TWCFIG.DAT.
#pragma once

#include "calendar/calendar.h"
#include "gamedata/game_data.h"
#include "gamedata/io_result.h"
#include "params/params.h"

namespace kv {

// The data path for a DP value: the value (at most 79 characters) with a
// separator appended unless it ends in "\" or "/" ("/" when the value holds
// a "/" and no "\", else "\").
Text DataPathOf(const Text& value);

// Start-up: the data path from DP, and its directory opened for the run (a
// directory that cannot be opened makes every step on the game's files
// fail, as a missing file).
void OpenDataDirectory(GameData& data, const ParameterTable& params);
// Loads the configuration record from TWCFIG.DAT (nothing is kept of a
// failed read) and closes the file again. When its GameDay is 0, GameDay
// takes InitialGameDay in memory, and gameDayUnset says that the record is
// to be written back.
// A read refused because another program holds the file (Windows: it shares
// no reading) names that program in `holder`; else holder is kNone.
FileStep ReadGameConfig(GameData& data, RangeProbe& holder);
// Opens TWCFIG.DAT to write the record back (for reading only in a preview
// or a status report), held open as configFile to the end of the run.
FileStep OpenGameConfig(GameData& data);
// Stores the record over the first 354 bytes of TWCFIG.DAT, through
// configFile, and flushes it to disk.
FileStep WriteGameConfig(GameData& data);
// Closes configFile when it is open. A failure is a run-time error.
void CloseGameConfig(GameData& data);
// The game's date in short form: day number GameDay - 365 as a display date
// with only two digits of the year (eight characters).
Text GameDateText(const GameData& data, const Calendar& calendar);
// The same for a given game day.
Text GameDateTextOf(std::int16_t gameDay, const Calendar& calendar);

}  // namespace kv

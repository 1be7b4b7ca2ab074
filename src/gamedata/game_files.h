// The three game files held open for the run: opening, reading, writing,
// appending and closing, every step checked with CheckIoResult. A failed
// step ends the run with the file's exit code (ProgramExit); what was
// written before stays written.
#pragma once

#include <cstdint>

#include "calendar/calendar.h"
#include "environment/country.h"
#include "gamedata/game_data.h"

namespace kv {

struct Console;

// What the log and message stamps are made of.
struct StampSource {
  const Calendar& calendar;
  const UpperCaseTable& upperCase;
  const Text& gameDate;  // GameDateText of the game day the stamps carry
};

enum class GameLock { kLocked, kBusy, kUnsupported };

void OpenTraderFile(GameData& data, Console& console);
// TWSMF.DAT and TWOPENG.DAT are created empty when missing.
void OpenMessageFile(GameData& data, Console& console);
void OpenGameLog(GameData& data, Console& console);
void CloseTraderFile(GameData& data, Console& console);
void CloseMessageFile(GameData& data, Console& console);
void CloseGameLog(GameData& data, Console& console);
// The files still open at the end of a run that ended early, synced and
// closed without reports, so that what was written stays written.
void SyncAndCloseLeftOpen(GameData& data);

void ReadTrader(GameData& data, Console& console, std::uint16_t n, TraderRecord& record);
void WriteTrader(GameData& data, Console& console, std::uint16_t n, const TraderRecord& record);
// Writes the record after the last whole record of TWSMF.DAT. A write that
// fails part-way is cut back to the last whole record before it is reported.
void AppendTraderMessage(GameData& data, Console& console, const TraderMessageRecord& record);
// Reserves the disk space of `records` message records after the last whole
// record of TWSMF.DAT, so that the appends of a paid trader's messages cannot
// fail for lack of space. A failure is reported as TWSMF.DAT's write failure
// ("WRITING" path, exit code 4); a file system that cannot reserve space is
// no failure.
// Returns the whole records of TWSMF.DAT before the reserved room.
std::uint64_t ReserveMessageSpace(GameData& data, Console& console, int records);
// The whole records of TWOPENG.DAT; a failure ends the run (exit code 1).
std::uint64_t CountGameLogLines(GameData& data, Console& console);
// Cut TWSMF.DAT (TWOPENG.DAT) back to `count` whole records, when it holds no
// more than `count + extra` of them: the records that a payday cut off may
// have appended. A file that has changed more since is left as it is.
void CutBackMessages(GameData& data, Console& console, std::uint64_t count, std::uint64_t extra);
void CutBackGameLog(GameData& data, Console& console, std::uint64_t count, std::uint64_t extra);
// Flushes the three game files to disk; a failure is the file's write
// failure ("WRITING" path).
void SyncGameFiles(GameData& data, Console& console);
// Takes an advisory lock on TWUSER.DAT without waiting: exclusive, or shared
// in a preview. It goes with the descriptor.
GameLock LockGame(GameData& data);
// True when another run holds the lock on TWUSER.DAT at this moment.
bool GameInUse(const GameData& data);
// Builds a log record of the text (its first 160 characters) and the current
// stamps, and writes it after the last whole record of TWOPENG.DAT.
void AppendLogEntry(GameData& data, Console& console, const StampSource& stamps, const Text& text);

// The Time of a log record: the time of day as TimeText 55, upper-cased.
Text LogTimeStamp(const StampSource& stamps);
// The Date of a log record: the game date with every "-" replaced by "/".
Text LogDateStamp(const Text& gameDate);

}  // namespace kv

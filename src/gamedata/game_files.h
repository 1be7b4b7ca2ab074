// The three game files held open for the run: opening, reading, writing,
// appending and closing, every step checked with CheckIoResult. A failed
// step ends the run with the file's exit code (ProgramExit); what was
// written before stays written (the journal completes it).
#pragma once

#include <cstdint>
#include <string>

#include "environment/country.h"
#include "gamedata/game_data.h"

namespace kv {

struct Console;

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

// Reads the `count` trader records from record `first` on in one read, into
// `records` (count * 1426 bytes). Returns how many were read whole; when
// that is fewer than `count`, `failure` is the result code of the read of
// the first record missing (100 when the file ends before it), for
// ReportTraderRead once the whole ones are dealt with.
std::uint32_t ReadTraders(const GameData& data, std::uint16_t first, std::uint32_t count,
                          std::uint8_t* records, std::uint16_t& failure);
// Ends the run with the report of the failed read of trader `n` (exit code
// 9) when `failure` is not 0.
void ReportTraderRead(GameData& data, Console& console, std::uint16_t n, std::uint16_t failure);
// Writes `size` bytes of TWUSER.DAT at byte `offset` in one write. A failure
// is reported as the write of the first record not written whole.
void WriteTraderBytes(GameData& data, Console& console, std::uint64_t offset, const std::uint8_t* bytes,
                      std::size_t size);
// Reserves the disk space of `records` message records at the end of
// TWSMF.DAT, so that their append cannot fail for lack of space. A failure
// is reported as TWSMF.DAT's write failure ("WRITING" path, exit code 4); a
// file system that cannot reserve space is no failure.
void ReserveMessageRoom(GameData& data, Console& console, std::uint64_t records);
// Appends whole records (`bytes`, a multiple of the file's record length) to
// TWSMF.DAT or TWOPENG.DAT in one write. A write that fails part-way is cut
// back to the records before it, then reported as the file's write failure
// ("WRITING" path and exit code 4 for TWSMF.DAT; "WRITING Record #m" and 1
// for TWOPENG.DAT).
void AppendRecords(GameData& data, Console& console, GameFile& file, const std::string& bytes);
inline void AppendTraderMessages(GameData& data, Console& console, const std::string& bytes) {
  AppendRecords(data, console, data.Messages, bytes);
}
// Builds a log record of the text (its first 160 characters) stamped with
// `time` (TimeText 55, upper-cased here) and `gameDate`, and appends it to
// TWOPENG.DAT (exit code 1 on a failure).
void AppendLogEntry(GameData& data, Console& console, const UpperCaseTable& upperCase, const Text& time,
                    const Text& gameDate, const Text& text);

// Reads up to `count` whole records of an appended file from record `first`
// on into `records`; returns how many there were.
std::uint64_t ReadAppendedRecords(GameData& data, Console& console, GameFile& file, std::uint64_t first,
                                  std::uint64_t count, std::uint8_t* records);
// Cuts an appended file back to its first `count` whole records.
void CutBackTo(GameData& data, Console& console, GameFile& file, std::uint64_t count);
// Flushes the three game files to disk; a failure is the file's write
// failure ("WRITING" path).
void SyncGameFiles(GameData& data, Console& console);
// Flushes TWOPENG.DAT to disk, as SyncGameFiles does.
void SyncGameLog(GameData& data, Console& console);
// Takes an advisory lock on TWUSER.DAT without waiting: exclusive, or shared
// in a preview. It goes with the descriptor.
GameLock LockGame(GameData& data);
// True when another run holds the lock on TWUSER.DAT at this moment.
bool GameInUse(const GameData& data);

// The Time of a log record: the time of day as TimeText 55, upper-cased.
Text LogTimeStamp(const UpperCaseTable& upperCase, const Text& time);
// The Date of a log record: the game date with every "-" replaced by "/".
Text LogDateStamp(const Text& gameDate);

}  // namespace kv

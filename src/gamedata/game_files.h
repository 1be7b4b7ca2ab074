// The three game files held open for the run: opening, reading, writing,
// appending and closing them. Every step returns what it did as a FileStep;
// the run reports a failed one and ends with its file's exit code (what was
// written before stays written: the journal completes it).
#pragma once

#include <cstdint>
#include <string>

#include "gamedata/game_data.h"
#include "gamedata/io_result.h"
#include "locale/country.h"

namespace kv {

enum class GameLock { kLocked, kBusy, kUnsupported };

// The step's description, as its report shows it ("READING Record #3,
// C:\TW\TWUSER.DAT").
Text StepDescription(const GameData& data, const FileStep& step);
// The run's exit code when the step failed: its file's (99 TWCFIG.DAT, 9
// TWUSER.DAT, 4 TWSMF.DAT; TWOPENG.DAT 11 for its open or close, 1 for any
// other step on it, an append or a sync).
int ExitCodeOf(const FileStep& step);
// The file of the step as the system names it, for a line on standard error.
std::string HostPathOf(const GameData& data, const FileStep& step);

FileStep OpenTraderFile(GameData& data);
// TWSMF.DAT and TWOPENG.DAT are created empty when missing.
// With `create` false, one that is missing is left unopened (its descriptor
// -1) and no failure; a file opened already is left as it is.
FileStep OpenMessageFile(GameData& data, bool create);
FileStep OpenGameLog(GameData& data, bool create);
FileStep CloseTraderFile(GameData& data);
FileStep CloseMessageFile(GameData& data);
FileStep CloseGameLog(GameData& data);
// The files still open at the end of a run that ended early (TWCFIG.DAT
// among them), synced and closed without reports, so that what was written
// stays written.
void SyncAndCloseLeftOpen(GameData& data);

// Reads the `count` trader records from record `first` on in one read, into
// `records` (count * 1426 bytes); `whole` is how many were read whole. When
// that is fewer than `count`, the step is the failed read of the first
// record missing (100 when the file ends before it), to be reported once the
// whole ones are dealt with.
FileStep ReadTraders(const GameData& data, std::uint16_t first, std::uint32_t count, std::uint8_t* records,
                     std::uint32_t& whole);
// Writes `size` bytes of TWUSER.DAT at byte `offset` in one write. A failure
// names the first record not written whole.
FileStep WriteTraderBytes(GameData& data, std::uint64_t offset, const std::uint8_t* bytes, std::size_t size);
// The size of an appended file now (0 for one a preview did not open).
FileStep LookAtEnd(const GameData& data, const GameFile& file, std::uint64_t& size);
// Cuts off the part of a record at the end of an appended file of `size`
// bytes, once, at the start of the run (never later: another program may
// append meanwhile), so that the run's records follow whole ones; its whole
// records are then counted from `size`. A preview cuts nothing.
FileStep CutPartialRecord(GameData& data, GameFile& file, std::uint64_t size);
// Writes whole records (`bytes`) of an appended file in place, from record
// `first` on: records of the run's own steps that a power cut left as zeros.
FileStep WriteRecordsInPlace(GameData& data, GameFile& file, std::uint64_t first, const std::string& bytes);
// Reserves the disk space of `records` message records at the end of
// TWSMF.DAT, so that their append cannot fail for lack of space ("WRITING"
// path on a failure; a file system that cannot reserve space is no failure).
// A run that writes nothing only looks whether the room is free. Where it is
// not, `missing` is the bytes lacking, when the system can tell.
FileStep ReserveMessageRoom(GameData& data, std::uint64_t records, std::uint64_t& missing);
// Whether TWUSER.DAT holds record 0 and every trader TWCFIG.DAT counts,
// whole: else the failed read of the first trader missing, as ReadTraders
// gives it.
FileStep CheckTraderFileSize(const GameData& data);
// Appends whole records (`bytes`, a multiple of the file's record length) to
// TWSMF.DAT or TWOPENG.DAT in one write. A write that fails part-way is cut
// back to its last whole record where the file ends with it (whole records
// stay, as does what another program may have appended since).
FileStep AppendRecords(GameData& data, GameFile& file, const std::string& bytes);
// Builds a log record of the text (its first 160 characters) stamped with
// `time` (TimeText 55, upper-cased here) and `gameDate`, and appends it to
// TWOPENG.DAT.
FileStep AppendLogEntry(GameData& data, const UpperCaseTable& upperCase, const Text& time,
                        const Text& gameDate, const Text& text);
// Reads up to `count` whole records of an appended file from record `first`
// on into `records`; `got` is how many there were.
FileStep ReadAppendedRecords(const GameData& data, const GameFile& file, std::uint64_t first,
                             std::uint64_t count, std::uint8_t* records, std::uint64_t& got);
// Cuts an appended file back to its first `count` whole records.
FileStep CutBackTo(GameData& data, GameFile& file, std::uint64_t count);
// Flushes the three game files to disk ("WRITING" path of the one that
// fails).
FileStep SyncGameFiles(GameData& data);
// Flushes TWOPENG.DAT to disk, as SyncGameFiles does.
FileStep SyncGameLog(GameData& data);
// Takes an advisory lock on TWUSER.DAT without waiting: exclusive, or shared
// in a preview. It goes with the descriptor. This is the program's own lock,
// which keeps two runs apart; the game does not see it.
GameLock LockGame(GameData& data);
// True when another run holds the lock on TWUSER.DAT at this moment.
bool GameInUse(const GameData& data);

// The game's lock on a file it has open, as a DOS emulator leaves it on the
// host file, and the run's lock that keeps the game out of a file while the
// run writes it (see game_files.cpp for the bytes).
enum class GameHold {
  kHeld,        // the run holds the file: a game that opens it now is refused
  kInUse,       // the game holds a lock on it: the run must not write it
  kUnsupported  // the file system takes no such lock (`failure` says why)
};
// Takes the run's write lock on the whole of the open file, without waiting,
// held to its close. For kInUse `holder` is the lock in the way, where the
// system still shows it.
GameHold HoldAgainstGame(const GameFile& file, RangeProbe& holder, HostResult& failure);
// Whether the game holds a lock that keeps the run's out (holder kNone when
// not), taking nothing: a preview's and a status report's look.
HostResult ProbeGameHold(const GameFile& file, RangeProbe& holder);
// The lock in the way, for a line on standard error: "process 4711 holds a
// read lock on byte 0x100000000 of it"; empty for none.
std::string GameHolderText(const RangeProbe& holder);

// The bytes of the log record AppendLogEntry appends.
std::string GameLogBytes(const UpperCaseTable& upperCase, const Text& time, const Text& gameDate,
                         const Text& text);
// The Time of a log record: the time of day as TimeText 55, upper-cased.
Text LogTimeStamp(const UpperCaseTable& upperCase, const Text& time);
// The Date of a log record: the game date with every "-" replaced by "/".
Text LogDateStamp(const Text& gameDate);

}  // namespace kv

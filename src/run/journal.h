// The payday journal, KELVORAN.JNL beside the game's files: where the payday
// in progress stands, so that a payday cut off at any point (a kill, a crash,
// a full disk, any failure) is completed by the next run instead of being
// repeated, and a payday is made once a day.
//
// The file is one block of kJournalSize bytes, little-endian:
//     0   4  tag "KVJN"
//     4   2  version (1)
//     6   2  block size (100)
//     8   4  day number of the day the payday belongs to (today's, int32)
//    12   8  clock text of its start (eight digits, hhmmsscc)
//    20   2  GameDay of the payday, whose date every stamp of it carries
//    22   1  complete: 1 once every part was made and the game files synced
//    23   1  stage: where it stands (JournalStage)
//    24   1  NG, 25 1 NE
//    26  40  GAR GER GB GA GE EAR EER EB EA EE, int32 each
//    66   2  trader number of the trader in progress (uint16)
//    68   6  that trader's Credits before the payment (six-byte real)
//    74   6  and after it
//    80   8  whole records of TWSMF.DAT before the trader's messages
//    88   8  whole records of TWOPENG.DAT before a part's announcement
//    96   4  CRC-32 of bytes 0 to 95
//
// It is created under a temporary name, synced with its directory and
// renamed into place at the start of a payday; then rewritten in place, one
// pwrite of the whole block, before each announcement and before each paid
// trader's record is written (no fsync per trader: the page cache keeps the
// order for a killed process); and marked complete after the last part, once
// the game files are synced. A complete journal stays as the record of the
// last payday.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "gamedata/six_byte_real.h"
#include "host/host_files.h"
#include "run/pay_rules.h"
#include "text/text.h"

namespace kv {

constexpr char kJournalName[] = "KELVORAN.JNL";
constexpr char kNewJournalName[] = "KELVORAN.JNL.new";
constexpr std::size_t kJournalSize = 100;
constexpr std::uint16_t kJournalVersion = 1;

enum class JournalStage : std::uint8_t {
  kStarted = 0,                  // nothing made yet
  kFederationAnnouncement = 1,   // the Federation's announcement is being appended
  kFederationTrader = 2,         // a good trader is being paid
  kUndergroundAnnouncement = 3,  // the Underground's announcement is being appended
  kUndergroundTrader = 4,        // an evil trader is being paid
};

struct JournalRecord {
  std::int32_t day = 0;
  Text clock = "00000000";
  std::int16_t gameDay = 0;
  bool complete = false;
  JournalStage stage = JournalStage::kStarted;
  PayRules rules;  // PayDay is not kept
  std::uint16_t trader = 0;
  SixByteReal creditsBefore, creditsAfter;
  std::uint64_t messagesBefore = 0;
  std::uint64_t logLinesBefore = 0;
};

using JournalBlock = std::array<std::uint8_t, kJournalSize>;

// The CRC-32 (IEEE 802.3, as zlib computes it) of the bytes.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

JournalBlock EncodeJournal(const JournalRecord& record);
// False when the bytes are no journal this program wrote: too short, or a
// wrong tag, version, size, check value or field value.
bool DecodeJournal(const std::uint8_t* data, std::size_t size, JournalRecord& record);

// The journal of a run: the record found at start-up or written since, and
// the file, open from the start of a payday to its end.
struct Journal {
  bool known = false;  // a journal was found, or written by this run
  JournalRecord record;
  int fd = -1;
};

enum class JournalFound { kNone, kFound, kDamaged };

// Reads the journal in the game's directory, if there is one, and keeps it
// open (opened with `mode`), to carry a cut-off payday on. A journal that
// cannot be read at all (a link, which is never followed, a directory, a
// short file) counts as damaged; `failure` then says why.
JournalFound ReadJournal(const HostDir& dir, OpenMode mode, Journal& journal, HostResult& failure);
// Creates the journal of a new payday (through the temporary name, synced
// with its directory) and keeps it open.
HostResult CreateJournal(const HostDir& dir, Journal& journal, const JournalRecord& record);
// Writes the record in place: one pwrite of the block.
HostResult UpdateJournal(Journal& journal);
// Marks the payday complete, writes, syncs and closes the journal.
HostResult CompleteJournal(Journal& journal);
// Closes the journal as it stands (a run that ended early).
void CloseJournal(Journal& journal);
// Deletes the journal when there is one.
HostResult RemoveJournal(const HostDir& dir);

}  // namespace kv

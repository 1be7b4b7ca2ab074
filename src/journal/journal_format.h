// journal/: the write-ahead journal KELVORAN.JNL: the format of its entries, and its file read and appended.
//
// The journal KELVORAN.JNL, beside the game's files: one write-ahead record of
// every step that changes the game (an announcement in the game's log, a
// batch of traders paid), so that a step cut off anywhere (a kill, a power
// cut, a full disk, any failure) is made again by the next run from what the
// journal says, and made once.
//
// The file is a sequence of entries, written in sync groups: the entries of
// a group are written one after another and made durable by one fdatasync,
// before any write of their steps reaches a game file (a payday part's
// announcement and every batch of it make one group). Little-endian
// throughout. An entry is a 16-byte header and its payload:
//     0   4  CRC-32 (as zlib computes it) of bytes 4 to the payload's end
//     4   4  length of the payload in bytes
//     8   4  sequence number: 0 for the file's first entry, then one more each
//    12   1  kind (EntryKind)
//    13   3  its sync group (uint24): bits 0 to 22 the group's number, 0 for
//            the file's first group, then one more each; bit 23 set on the
//            last entry of its group. Zero in version 2, whose every entry
//            was synced on its own.
//
// Payloads by kind:
//   kBegin, the first entry of every journal file and only there (23 bytes):
//     0   4  tag "KVJN"
//     4   2  format version (4; a journal of version 2 or 3 is read too, and
//            continued in its own version)
//     6   2  InitialGameDay of TWCFIG.DAT (int16)  } the game it belongs to,
//     8   2  TraderCount of TWCFIG.DAT (uint16)    } which no payday changes
//    10   1  1 when a payday was completed before this file was made
//    11   4  that payday's day number (int32)
//    15   8  the clock text of its start (eight digits, hhmmsscc)
//   kHistory, from version 4 on, second in a file and only there, where
//   paydays were completed before the file was made (45 x H bytes): what the
//   last H of them paid (H at most kPaydaysKept), the oldest first, each as
//   a done entry's summary below
//   kPayday, the start of a payday (65 bytes):
//     0   4  today's day number (int32), the day the payday belongs to
//     4   8  the clock text of its start
//    12   2  GameDay of the payday (int16)
//    14   9  its date as every stamp of the payday carries it, GameDateText
//            (CountedString 8)
//    23   1  NG, 24 1 NE (0 or 1)
//    25  40  GAR GER GB GA GE EAR EER EB EA EE (int32 each)
//   kAnnouncement, lines appended to TWOPENG.DAT (38 bytes):
//     0   1  which (Announcement)
//     1   9  the game date of the lines' stamps, GameDateText (CountedString 8)
//    10  12  the time of day of the stamps as TimeText 55 gives it
//            (CountedString 11)
//    22   8  whole records of TWOPENG.DAT before the lines (uint64)
//    30   8  the day (TodayText, eight digits) of an install or, from
//            version 3 on, of a removal; eight zero bytes otherwise
//   kBatch, a batch of traders of one part, of whom at least one is paid
//   (40 + 22 x P bytes; 36 + 22 x P in version 2, which has no digest):
//     0   1  part: 1 the Federation (good traders), 2 the Underground (evil)
//     1   2  the batch's first trader number (uint16)
//     3   2  its last trader number (uint16); every trader from the first
//            to the last was looked at
//     5   9  the game date of its messages' stamps (CountedString 8)
//    14  12  the time of day of its messages' stamps (CountedString 11)
//    26   8  whole records of TWSMF.DAT before its messages (uint64)
//    34   4  the digest of the names of its traders as read, the first to
//            the last (TraderNamesDigest): which game's traders they are
//    38   2  P, the number of paid traders (uint16, at least 1)
//    40      P times, in ascending trader order:
//             0  2  trader number (uint16)
//             2  6  Credits before the payment (six-byte real)
//             8  6  Credits after it
//            14  8  the amount paid (IEEE 754 double), as the messages show it
//   kDone (0 bytes; 45 from version 4 on where it completes a payday): every
//     step before it is on disk (the game files were synced first); after a
//     payday, the payday is complete, and from version 4 on it holds what the
//     payday paid (PaydaySummary):
//     0   1  flags: bit 0 completed by a run after one that was cut off;
//            bit 1 the Federation's part made, bit 2 the Underground's
//     1  16  the Federation's traders paid (uint32), credits paid (IEEE 754
//            double) and of those traders the ones the ceiling held down
//            (uint32)
//    17  16  the same of the Underground
//    33   4  the payday's day number (int32)
//    37   8  the clock text of its start: a summary never ends in a zero
//            byte, so that a lost sector at its end is seen (TornTail)
//
// The stamps' texts are kept as they were written, so that a step made
// again writes the same bytes whatever the locale of the run that makes it.
//
// A journal file is made whole under a temporary name, synced, renamed into
// place and its directory synced, at the first step of a run that changes the
// game; the run's further entries are appended to it, each synced before its
// step. So a power cut can tear only the last entry of the file, whose step
// has not begun, and only into the shapes unsynced data takes: shorter than
// its length, or with whole sectors of it read back as zeros (TornTail).
// Such an entry is dropped. Any other entry that fails its check, a last
// entry of full length without such a sector included (a synced entry
// damaged since), or a field outside what the program writes, makes the
// whole journal damaged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gamedata/six_byte_real.h"
#include "options/pay_rules.h"
#include "text/text.h"

namespace kv {

constexpr char kJournalName[] = "KELVORAN.JNL";
constexpr char kNewJournalName[] = "KELVORAN.JNL.new";
constexpr std::uint16_t kJournalVersion = 4;
constexpr std::uint16_t kOldestJournalVersion = 2;  // the oldest format still read
constexpr std::size_t kEntryHeaderSize = 16;
// The paydays whose summaries a journal file carries from the files before it.
constexpr std::size_t kPaydaysKept = 64;
// The most traders a batch pays, and so the largest entry there is: a torn
// write leaves no more than this at the end of the file.
constexpr std::size_t kMostPaidPerBatch = 1024;
constexpr std::size_t kMostEntryBytes = kEntryHeaderSize + 40 + 22 * kMostPaidPerBatch;

enum class EntryKind : std::uint8_t {
  kBegin = 1,
  kPayday = 2,
  kAnnouncement = 3,
  kBatch = 4,
  kDone = 5,
  kHistory = 6,  // from version 4 on
};

enum class Announcement : std::uint8_t { kInstall = 1, kFederation = 2, kUnderground = 3, kRemoval = 4 };

enum class Part : std::uint8_t { kFederation = 1, kUnderground = 2 };
// A part's place in what is kept for each part: 0 the Federation, 1 the
// Underground.
constexpr int PartIndex(Part part) { return part == Part::kFederation ? 0 : 1; }

// The game a journal belongs to: fields of TWCFIG.DAT that no payday
// changes, so that a journal copied with its directory still belongs to it.
struct GameIdentity {
  std::int16_t initialGameDay = 0;
  std::uint16_t traderCount = 0;
};

inline bool operator==(const GameIdentity& a, const GameIdentity& b) {
  return a.initialGameDay == b.initialGameDay && a.traderCount == b.traderCount;
}

// What one part of a payday paid, over every run that made it.
struct PartSum {
  std::uint32_t traders = 0;
  double credits = 0;
  std::uint32_t heldAtCeiling = 0;  // paid less than the formula gave
};

// What a payday paid: the day and clock of its start, its parts.
struct PaydaySummary {
  std::int32_t day = 0;
  Text clock = "00000000";
  bool afterCut = false;          // completed by a run after one that was cut off
  bool made[2] = {false, false};  // the Federation's part, the Underground's
  PartSum parts[2];
};

struct BeginEntry {
  std::uint16_t version = kJournalVersion;  // the format of the file's entries
  GameIdentity game;
  bool lastPaydayKnown = false;
  std::int32_t lastPaydayDay = 0;
  Text lastPaydayClock = "00000000";
};

struct PaydayEntry {
  std::int32_t day = 0;
  Text clock = "00000000";
  std::int16_t gameDay = 0;
  Text gameDate;   // GameDateText of gameDay, at most 8 characters
  PayRules rules;  // PayDay is not kept
};

struct AnnouncementEntry {
  Announcement which = Announcement::kInstall;
  Text gameDate;  // GameDateText, at most 8 characters
  Text time;      // TimeText 55, at most 11 characters
  std::uint64_t logLinesBefore = 0;
  Text date;  // the day of an install or a removal (TodayText), else empty
};

struct PaidTrader {
  std::uint16_t number = 0;
  SixByteReal before, after;
  double pay = 0;
};

struct BatchEntry {
  Part part = Part::kFederation;
  std::uint16_t first = 0, last = 0;
  Text gameDate;
  Text time;
  std::uint64_t messagesBefore = 0;
  std::uint32_t names = 0;  // TraderNamesDigest of its traders (version 3 on)
  std::vector<PaidTrader> paid;
};

struct DoneEntry {
  bool payday = false;  // it completes a payday: `summary` says what it paid
  PaydaySummary summary;
};

// One entry; the fields of its kind only are meaningful.
struct JournalEntry {
  EntryKind kind = EntryKind::kDone;
  std::uint32_t sequence = 0;
  std::uint32_t group = 0;  // its sync group's number
  bool endsGroup = false;   // the last entry of its group
  BeginEntry begin;
  PaydayEntry payday;
  AnnouncementEntry announcement;
  BatchEntry batch;
  DoneEntry done;
  std::vector<PaydaySummary> history;  // kHistory: the paydays before the file, the oldest first
};

// The CRC-32 (IEEE 802.3, as zlib computes it) of the bytes; of the bytes
// following those whose CRC-32 is `crc`, as zlib's crc32() goes on.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

// The digest of the names of `count` trader records (1426 bytes each): the
// CRC-32 of each name's length byte and characters, in turn. Two games whose
// configuration and trader count are the same are told apart by it.
std::uint32_t TraderNamesDigest(const std::uint8_t* records, std::uint32_t count);

// The entry's bytes, header and payload, in the format `version`.
std::string EncodeEntry(const JournalEntry& entry, std::uint16_t version = kJournalVersion);

enum class EntryRead {
  kEntry,    // a whole entry that passed its check; `used` bytes
  kDamaged,  // anything else: `why` says what
  kNewer,    // a first entry of a format newer than this program reads
};

// The length of an entry's payload, from the first kEntryHeaderSize bytes of
// the entry (the length is not checked here).
std::uint32_t EntryPayloadLength(const std::uint8_t* header);

// The end of a check that finds what the program never writes: `why` says
// what it found, and the check answers false.
inline bool FailBecause(std::string& why, const char* reason) {
  why = reason;
  return false;
}

// Decodes the entry at the start of `data` (`size` bytes), whose payload is
// in the format `version` (the first entry gives its file's). Every field is
// checked against what the program writes (the pay rules within their
// clamps, texts of digits, counts within what a file of the game can hold,
// traders in ascending order, ...); `why` says what is wrong with one that
// is damaged or newer, whose format version is then in `entry.begin`.
EntryRead DecodeEntry(const std::uint8_t* data, std::size_t size, std::uint16_t version, JournalEntry& entry,
                      std::size_t& used, std::string& why);

// What is known around an entry that did not decode: the sync group of the
// whole entry before it, and the whole entries found after it.
struct TornContext {
  std::uint32_t group = 0;     // the group of the entry before
  bool groupEnded = true;      // that entry ended its group
  bool later = false;          // whole entries lie after it
  std::uint32_t laterLow = 0;  // the lowest and highest of their groups
  std::uint32_t laterHigh = 0;
};

// Whether an entry that did not decode is part of a torn tail, dropped
// rather than taken for damage: the `rest` bytes from it to the end of the
// file (at file offset `offset`; `data` holds them all, or the first
// kMostEntryBytes when there are more) are what a write of entry number
// `index` cut by a power cut leaves. The entry itself is fewer bytes than a
// header; or one whose header holds for its kind, number and group and
// whose length reaches past the file's end; or one of its length, or of no
// readable head, in which what a sector of the file held reads back as
// zeros: its head (at least its check value and length), a whole sector
// inside it, or its last 32 bytes or more (a batch's last 14 from a sector's
// start, a payday's done entry's last 2, its clock's digits), which no entry
// the program writes ends in. One byte changed in a
// whole entry never makes that shape. And it is in the file's last sync
// group, never synced: any whole entry after it is of its own group (from
// version 3 on, whose entries name their group; in version 2 nothing but
// zeros may follow it).
bool TornTail(const std::uint8_t* data, std::size_t size, std::uint64_t offset, std::uint64_t rest,
              std::uint32_t index, std::uint16_t version, const TornContext& context);

// Whether `data` (`size` bytes) begins with a whole entry that passes its
// check and whose header holds for a number after `index`; `length` its
// length and `group` its group when it does. The reader looks for such
// entries after one that did not decode.
bool WholeEntryAt(const std::uint8_t* data, std::size_t size, std::uint32_t index, std::uint16_t version,
                  std::size_t& length, std::uint32_t& group);

// The paid traders of a torn last entry (`data`, `size` bytes, at file
// offset `offset`) that can still be read, when it is a batch (its kind says
// so, or was lost with its head: no other entry that can be torn is long
// enough to hold a paid trader): each trader's number and credits before the
// payment, where none of their bytes lies in a part of a sector that reads
// as zeros (lost). The recovery checks with them that the entry's step had
// not begun.
std::vector<PaidTrader> ReadableTornPayments(const std::uint8_t* data, std::size_t size, std::uint64_t offset,
                                             std::uint16_t version);

}  // namespace kv

// The recovery of cut steps: the journal checked to be this game's, the open
// entries gathered, the paid traders' credits made again, the appends to
// TWSMF.DAT and TWOPENG.DAT matched with what the file holds and completed,
// the marker set right, and a cut payday carried on.
#include "recovery/recovery.h"

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "gamedata/game_config.h"
#include "gamedata/game_files.h"
#include "install/install.h"
#include "journal/journal_file.h"
#include "payday/payday.h"
#include "program_exit.h"
#include "recovery/journal_advice.h"
#include "run/file_reports.h"
#include "run/journal_steps.h"
#include "runlog/run_log.h"

namespace kv {
namespace {

const Text kBulletText(1, kBullet);

enum class MarkerStep { kNone, kInstalled, kRemoved };

// What the open steps hold, from one pass over them.
struct OpenSteps {
  bool payday = false;  // a payday begun and not completed
  PaydayEntry paydayEntry;
  PaydayPosition position;
  std::vector<AnnouncementEntry> announcements;
  bool batches = false;
  std::uint64_t messagesBefore = 0;       // TWSMF.DAT's whole records before the first open batch
  std::uint64_t messageRecords = 0;       // the records the open batches append to it
  MarkerStep marker = MarkerStep::kNone;  // the last of an install and a removal among them
  AnnouncementEntry markerStep;           // that install's or removal's entry
};

[[noreturn]] void JournalUnusable(Run& run, const Text& line, const std::string& reason) {
  WriteProgressLine(run, 12, kBulletText + line);
  run.failure = FullHostPath(run.game.DataPath + kJournalName) + ": " + reason;
  throw ProgramExit{kExitJournalDamaged, ""};
}

[[noreturn]] void JournalDamaged(Run& run, const std::string& why) {
  JournalUnusable(run, " KELVORAN.JNL is damaged; nothing was paid...", DamagedJournalReason(run, why));
}

[[noreturn]] void JournalOfAnotherGame(Run& run, const std::string& how) {
  JournalUnusable(run, " KELVORAN.JNL belongs to another game; nothing was paid...",
                  ForeignJournalReason(run, how));
}

[[noreturn]] void JournalUnreadable(Run& run, const HostResult& failure) {
  WriteProgressLine(run, 12, kBulletText + " Unable to read KELVORAN.JNL; nothing was paid...");
  run.failure = ExplainUnreadable(run, kJournalName, failure);
  throw ProgramExit{kExitJournalFailed, ""};
}

JournalReader OpenEntries(Run& run) {
  return ReaderOf(run.journal.foundFd, run.journal.found, run.journal.bytes, run.journal.found.openFrom);
}

// Reads the next open entry. The journal was checked whole at start-up: a
// read the system fails now ends the run as an unreadable journal does, and
// an entry that no longer reads as it did as a damaged one.
bool NextOpenEntry(Run& run, JournalReader& reader, JournalEntry& entry) {
  if (reader.offset >= reader.end) return false;
  if (NextEntry(reader, entry)) return true;
  if (Failed(reader.failure)) JournalUnreadable(run, reader.failure);
  JournalDamaged(run, "it no longer reads as it did when the run began");
}

// Every open batch's traders are the traders it was made for, as the digest
// of their names tells: a journal of another game of the same shape is
// refused before anything is written.
void CheckBatchTraders(Run& run) {
  BatchEntry other;
  if (OtherGamesBatch(run, OpenEntries(run), other)) JournalOfAnotherGame(run, OtherTradersOf(other));
}

// A torn last entry is one whose step had not begun: a batch of it whose
// trader (one that can still be read) no longer holds the credits from
// before the payment was written whole once, its step made, and damaged
// since (a sector of the disk lost after it was synced).
void CheckTornBatch(Run& run) {
  const JournalState& found = run.journal.found;
  if (!found.tornTail || found.tornEntry.empty()) return;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(found.tornEntry.data());
  for (const PaidTrader& t : ReadableTornPayments(bytes, found.tornEntry.size(), found.end, found.version)) {
    if (t.number > TraderCount(run.game.Config)) continue;
    run.traders.resize(kTraderRecordSize);
    std::uint32_t whole = 0;
    ReadTraders(run.game, t.number, 1, run.traders.data(), whole);
    if (whole == 1 && CreditsAt(run.traders.data()).bytes != t.before.bytes)
      JournalDamaged(run, "its last entry is cut short or has a sector lost, but trader " +
                              DecimalText(t.number) +
                              " of it no longer holds the credits from before its payment: the entry reached "
                              "the disk whole, and was damaged since");
  }
}

OpenSteps GatherOpenSteps(Run& run) {
  OpenSteps steps;
  JournalReader reader = OpenEntries(run);
  JournalEntry e;
  while (NextOpenEntry(run, reader, e)) {
    if (e.kind == EntryKind::kPayday) {
      steps.payday = true;
      steps.paydayEntry = e.payday;
      steps.position = PaydayPosition{};
    } else if (e.kind == EntryKind::kAnnouncement) {
      steps.announcements.push_back(e.announcement);
      switch (e.announcement.which) {
        case Announcement::kInstall:
          steps.marker = MarkerStep::kInstalled;
          steps.markerStep = e.announcement;
          break;
        case Announcement::kRemoval:
          steps.marker = MarkerStep::kRemoved;
          steps.markerStep = e.announcement;
          break;
        case Announcement::kFederation: steps.position.announced[0] = true; break;
        case Announcement::kUnderground: steps.position.announced[1] = true; break;
      }
    } else if (e.kind == EntryKind::kBatch) {
      if (!steps.batches) steps.messagesBefore = e.batch.messagesBefore;
      steps.batches = true;
      steps.messageRecords += 2 * std::uint64_t{e.batch.paid.size()};
      steps.position.nextTrader[e.batch.part == Part::kFederation ? 0 : 1] = std::uint32_t{e.batch.last} + 1;
    }
  }
  return steps;
}

// Credits torn between the two values by a cut write: the sectors of a
// write reach the disk whole but in any order, so the six bytes at file
// offset `at` may hold one value before a sector boundary that crosses them
// and the other after it.
bool MixOf(const SixByteReal& credits, const SixByteReal& before, const SixByteReal& after,
           std::uint64_t at) {
  constexpr std::uint64_t kSector = 512;
  const std::size_t split = static_cast<std::size_t>(kSector - at % kSector);
  if (split >= kSixByteRealSize) return false;
  const auto is = [&credits](const SixByteReal& head, const SixByteReal& tail, std::size_t k) {
    return std::equal(head.bytes.begin(), head.bytes.begin() + static_cast<std::ptrdiff_t>(k),
                      credits.bytes.begin()) &&
           std::equal(tail.bytes.begin() + static_cast<std::ptrdiff_t>(k), tail.bytes.end(),
                      credits.bytes.begin() + static_cast<std::ptrdiff_t>(k));
  };
  return is(before, after, split) || is(after, before, split);
}

// Every paid trader of the open batches: credits equal to the "after" bytes
// are kept; equal to the "before" bytes, or torn between the two, they are
// made the "after" bytes; anything else is the game's change since, and the
// trader is left alone (returned).
std::set<std::uint16_t> RedoTraders(Run& run, const PayRules& rules) {
  std::set<std::uint16_t> leftAlone;
  JournalReader reader = OpenEntries(run);
  JournalEntry e;
  while (NextOpenEntry(run, reader, e)) {
    if (e.kind != EntryKind::kBatch) continue;
    const BatchEntry& b = e.batch;
    run.partRan[b.part == Part::kFederation ? 0 : 1] = true;
    const std::uint32_t count = std::uint32_t{b.last} - b.first + 1;
    run.traders.resize(std::size_t{count} * kTraderRecordSize);
    std::uint32_t whole = 0;
    const FileStep readStep = ReadTraders(run.game, b.first, count, run.traders.data(), whole);
    if (std::uint32_t{b.paid.back().number} >= b.first + whole) EndIfFailed(run, readStep);
    std::uint32_t lowest = 0, highest = 0;
    // The traders paid again, shown and counted once their credits are written.
    struct Redone {
      Text name;
      double pay;
      bool held;
    };
    std::vector<Redone> redone;
    for (const PaidTrader& t : b.paid) {
      std::uint8_t* record = run.traders.data() + std::size_t{t.number} * kTraderRecordSize -
                             std::size_t{b.first} * kTraderRecordSize;
      const SixByteReal credits = CreditsAt(record);
      if (credits.bytes == t.after.bytes) continue;
      TraderRecord read;
      std::copy_n(record, kTraderRecordSize, read.bytes.begin());
      const Text name = TrimRight(TraderName(read));
      if (credits.bytes != t.before.bytes &&
          !MixOf(credits, t.before, t.after,
                 std::uint64_t{t.number} * kTraderRecordSize + trader_field::kCredits)) {
        leftAlone.insert(t.number);
        WriteProgressLine(run, 12,
                          "      " + kBulletText + " " + name + " (#" + DecimalText(t.number) +
                              ") has changed since the cut and is left as it is...");
        continue;
      }
      std::copy(t.after.bytes.begin(), t.after.bytes.end(), record + trader_field::kCredits);
      if (lowest == 0) lowest = t.number;
      highest = t.number;
      redone.push_back(Redone{name, t.pay, HeldAtCeiling(rules, b.part, record, t.pay)});
    }
    if (lowest != 0) WritePaidCredits(run, b.first, lowest, highest);
    for (const Redone& r : redone) {
      ShowPaidTrader(run, r.name, AmountText(r.pay));
      CountPaidTrader(run, b.part, r.pay, r.held);
    }
  }
  return leftAlone;
}

// The traders of the open batches whom the run that was cut off paid
// already (their credits are the "after" bytes), counted in the payday's
// totals before anything is made again: a completion that stops early
// still counts every trader the payday paid. A batch that cannot be read
// is left to its redo, which reports the read.
void CountEarlierPaid(Run& run, const PayRules& rules) {
  JournalReader reader = OpenEntries(run);
  JournalEntry e;
  while (NextOpenEntry(run, reader, e)) {
    if (e.kind != EntryKind::kBatch) continue;
    const BatchEntry& b = e.batch;
    const std::uint32_t count = std::uint32_t{b.last} - b.first + 1;
    run.traders.resize(std::size_t{count} * kTraderRecordSize);
    std::uint32_t whole = 0;
    ReadTraders(run.game, b.first, count, run.traders.data(), whole);
    for (const PaidTrader& t : b.paid) {
      if (std::uint32_t{t.number} >= b.first + whole) break;
      const std::uint8_t* record = run.traders.data() + (std::size_t{t.number} - b.first) * kTraderRecordSize;
      if (CreditsAt(record).bytes == t.after.bytes)
        CountEarlierPaidTrader(run, b.part, t.pay, HeldAtCeiling(rules, b.part, record, t.pay));
    }
  }
}

std::string LogRecords(Run& run, const AnnouncementEntry& a) {
  std::vector<Text> lines;
  switch (a.which) {
    case Announcement::kInstall: lines = InstallAnnouncement(); break;
    case Announcement::kRemoval: lines = RemovalAnnouncement(); break;
    case Announcement::kFederation:
    case Announcement::kUnderground: {
      const Part part = a.which == Announcement::kFederation ? Part::kFederation : Part::kUnderground;
      lines = {PartAnnouncement(part, a.time, a.gameDate)};
      break;
    }
  }
  std::string bytes;
  for (const Text& line : lines) bytes += GameLogBytes(run.env.UpperCase, a.time, a.gameDate, line);
  return bytes;
}

// --- the records the open steps append --------------------------------------------

// One record that the open steps append to a file, with the group it
// belongs to: the records that stand or fall together (a trader's two
// message lines, an announcement's lines).
struct ExpectedRecord {
  std::string bytes;
  bool keep = true;           // false: a trader whom the recovery leaves alone
  std::uint64_t group = 0;    // the group's number, in order
  std::uint32_t inGroup = 0;  // its place in its group
  std::uint32_t groupLength = 1;
};

// TWSMF.DAT's records: the paid traders' message lines of the open batches.
struct MessageSource {
  JournalReader reader;
  const std::set<std::uint16_t>* leftAlone = nullptr;
  BatchEntry batch;
  std::size_t next = 0;
};

// TWOPENG.DAT's records: the lines of the open announcements.
struct LogSource {
  const std::vector<AnnouncementEntry>* announcements = nullptr;
  std::size_t next = 0;
};

// The records one file is to hold, in order, read ahead as far as they are
// looked at.
struct Expected {
  std::size_t recordLength = 0;
  MessageSource* messages = nullptr;  // one source or the other
  LogSource* log = nullptr;
  std::deque<ExpectedRecord> ahead;
  std::uint64_t groups = 0;  // the groups read so far
};

bool NextMessageGroup(Run& run, MessageSource& source, std::string& records, bool& keep) {
  while (source.next >= source.batch.paid.size()) {
    JournalEntry e;
    do {
      if (!NextOpenEntry(run, source.reader, e)) return false;
    } while (e.kind != EntryKind::kBatch);
    source.batch = e.batch;
    source.next = 0;
  }
  const PaidTrader& t = source.batch.paid[source.next++];
  AppendMessageRecords(records, source.batch.part, t.number, AmountText(t.pay), source.batch.time,
                       source.batch.gameDate);
  keep = source.leftAlone->count(t.number) == 0;
  return true;
}

bool NextLogGroup(Run& run, LogSource& source, std::string& records) {
  if (source.next >= source.announcements->size()) return false;
  records = LogRecords(run, (*source.announcements)[source.next++]);
  return true;
}

// The expected record `k` places ahead; null past the last.
const ExpectedRecord* Peek(Run& run, Expected& x, std::size_t k) {
  while (x.ahead.size() <= k) {
    std::string records;
    bool keep = true;
    const bool more = x.messages != nullptr ? NextMessageGroup(run, *x.messages, records, keep)
                                            : NextLogGroup(run, *x.log, records);
    if (!more) return nullptr;
    const std::uint32_t n = static_cast<std::uint32_t>(records.size() / x.recordLength);
    for (std::uint32_t i = 0; i < n; ++i)
      x.ahead.push_back(
          ExpectedRecord{records.substr(i * x.recordLength, x.recordLength), keep, x.groups, i, n});
    ++x.groups;
  }
  return &x.ahead[k];
}

void Drop(Expected& x, std::size_t k) {
  x.ahead.erase(x.ahead.begin(), x.ahead.begin() + static_cast<std::ptrdiff_t>(k));
}

// The records of a file from `base` to `end` (its whole records when the
// recovery began), read a chunk at a time.
struct FileRecords {
  GameFile* file = nullptr;
  std::uint64_t end = 0;
  std::vector<std::uint8_t> chunk;
  std::uint64_t from = 0, held = 0;
};

// Record `index`; null at the end.
const std::uint8_t* RecordAt(Run& run, FileRecords& f, std::uint64_t index) {
  constexpr std::uint64_t kChunk = 256;
  if (index >= f.end) return nullptr;
  if (index < f.from || index >= f.from + f.held) {
    const std::size_t length = f.file->recordLength;
    f.chunk.resize(static_cast<std::size_t>(kChunk) * length);
    f.from = index;
    EndIfFailed(run, ReadAppendedRecords(run.game, *f.file, index, std::min(kChunk, f.end - index),
                                         f.chunk.data(), f.held));
    if (f.held == 0) {
      f.end = index;  // the file is shorter now than it was: the rest is not there
      return nullptr;
    }
  }
  return f.chunk.data() + static_cast<std::size_t>(index - f.from) * f.file->recordLength;
}

bool Same(const std::uint8_t* record, const ExpectedRecord& e) {
  return std::equal(e.bytes.begin(), e.bytes.end(), record,
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool Zeros(const std::uint8_t* record, std::size_t length) {
  return std::all_of(record, record + length, [](std::uint8_t b) { return b == 0; });
}

// A record that a power cut tore from the expected one: that record but
// where it holds zeros (a sector of the write that read back empty), with
// enough of its text kept to tell it by (a stamp alone, the date or the
// time, is what another program's records of the day share). A record that
// differs from it anywhere else is another's.
bool TornFrom(const std::uint8_t* record, const ExpectedRecord& e) {
  constexpr std::size_t kTextBytes = 161;  // the counted text both records begin with
  constexpr std::size_t kTextKept = 16;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < e.bytes.size(); ++i) {
    if (record[i] == 0) continue;
    if (record[i] != static_cast<std::uint8_t>(e.bytes[i])) return false;
    if (i < kTextBytes) ++kept;
  }
  return kept >= kTextKept;
}

// Records written again in place, gathered while they follow each other.
struct Rewrites {
  std::uint64_t first = 0;
  std::string bytes;
};

void FlushRewrites(Run& run, GameFile& file, Rewrites& w) {
  if (!w.bytes.empty()) EndIfFailed(run, WriteRecordsInPlace(run.game, file, w.first, w.bytes));
  w.bytes.clear();
}

void Rewrite(Run& run, GameFile& file, Rewrites& w, std::uint64_t index, const ExpectedRecord& e) {
  const std::uint64_t count = w.bytes.size() / file.recordLength;
  if (!w.bytes.empty() && (w.first + count != index || count >= 64)) FlushRewrites(run, file, w);
  if (w.bytes.empty()) w.first = index;
  w.bytes += e.bytes;
}

// The places, since the last record of the steps that was found whole, of
// records that a power cut left as zeros, or tore: where the steps' records
// that were not found whole go.
struct Slot {
  std::uint64_t index = 0;
  bool torn = false;  // torn from the record expected there in order
};

struct Slots {
  std::vector<Slot> at;
  bool touching = false;  // the last of them lies right before the record looked at
};

// The most slots kept before the oldest is taken as the next expected
// record's: the steps' own records lost in a row (a power cut gives nothing
// else so long).
constexpr std::size_t kMostSlots = 4096;
// How far on a record found whole is compared, to choose among the expected
// records alike (an announcement's two rule lines) the one it stands for.
constexpr std::uint64_t kAgreement = 8;

// The matches that follow record `p` of the file taken for the expected
// record `t` places ahead: how many records after both are alike.
std::uint64_t Agreement(Run& run, FileRecords& f, Expected& x, std::uint64_t p, std::size_t t) {
  std::uint64_t k = 1;
  for (; k <= kAgreement; ++k) {
    const std::uint8_t* r = RecordAt(run, f, p + k);
    const ExpectedRecord* e = Peek(run, x, t + static_cast<std::size_t>(k));
    if (r == nullptr || e == nullptr || !Same(r, *e)) break;
  }
  return k - 1;
}

// Which expected record, `t` places ahead, the record `r` at `p` is, when
// it is one of those that may come next: the next one, or one that comes
// as many places on as there are slots for those before it to have gone to
// (and a group of a trader left alone, which an earlier completion did not
// append). Of records alike, the one that the records after `p` agree with
// furthest, and of those the furthest on. False when it is none of them.
bool FindExpected(Run& run, FileRecords& f, Expected& x, std::uint64_t p, const std::uint8_t* r,
                  std::size_t slots, std::size_t& found) {
  const ExpectedRecord* first = Peek(run, x, 0);
  const std::size_t reach = slots + (first != nullptr && !first->keep ? first->groupLength : 0);
  bool any = false;
  bool scored = false;  // the agreement of `found` is worked out only once another is alike
  std::uint64_t best = 0;
  for (std::size_t t = 0; t <= reach; ++t) {
    const ExpectedRecord* e = Peek(run, x, t);
    if (e == nullptr) break;
    if (!Same(r, *e)) continue;
    if (!any) {
      any = true;
      found = t;
      continue;
    }
    if (!scored) best = Agreement(run, f, x, p, found);
    scored = true;
    const std::uint64_t agreement = Agreement(run, f, x, p, t);
    if (agreement >= best) {
      best = agreement;
      found = t;
    }
  }
  return any;
}

// Records written again in place, and the expected records that found no
// place, to be appended.
struct Placing {
  GameFile* file = nullptr;
  Rewrites rewrites;
  std::vector<ExpectedRecord> missing;
  std::set<std::uint64_t> present;  // the groups with a record in the file (or written again there)
};

void Place(Run& run, Placing& placing, std::uint64_t index, const ExpectedRecord& e) {
  Rewrite(run, *placing.file, placing.rewrites, index, e);
  placing.present.insert(e.group);
}

// The `skipped` expected records before one found whole go to the slots
// before it: where the slots lie right before it, the last of them (records
// of the same write as the one found), else the first of them, or in order
// where one of them is torn from its record; those that find no slot are
// missing. Slots left over were another program's records.
void FillSlots(Run& run, Expected& x, Slots& slots, std::size_t skipped, Placing& placing) {
  const std::size_t n = slots.at.size();
  const std::size_t k = std::min(skipped, n);
  const bool pinned = std::any_of(slots.at.begin(), slots.at.end(), [](const Slot& s) { return s.torn; });
  const bool last = slots.touching && !pinned;
  const std::size_t firstSlot = last ? n - k : 0;
  const std::size_t firstPlaced = last ? skipped - k : 0;
  for (std::size_t i = 0; i < skipped; ++i) {
    const ExpectedRecord& e = *Peek(run, x, 0);
    if (i >= firstPlaced && i < firstPlaced + k)
      Place(run, placing, slots.at[firstSlot + i - firstPlaced].index, e);
    else
      placing.missing.push_back(e);
    Drop(x, 1);
  }
  slots.at.clear();
  slots.touching = false;
}

// Makes the appends of the open steps to `file` again. Its records from
// `base` on (those before belong to earlier steps) are gone over in order
// with the records the steps append. One that is there whole stays. Another
// program's (the game, a tool appending to the file) stays where it is. One
// of the steps' that a power cut left as zeros, or tore, is written again in
// place: the records of the steps not found whole between two that are go to
// the zero or torn records between those two. What finds no place is
// appended at the end, but a trader's that the recovery leaves alone and of
// whom nothing is there. The file is never cut: what another program
// appended stays whole, and every record of the steps stands once.
void RedoAppends(Run& run, GameFile& file, Expected& x, std::uint64_t base) {
  const std::size_t length = file.recordLength;
  FileRecords f;
  f.file = &file;
  f.end = file.records;
  Placing placing;
  placing.file = &file;
  Slots slots;
  bool others = false;  // records of another program among the steps' own
  std::uint64_t p = base;
  for (const std::uint8_t* r; Peek(run, x, 0) != nullptr && (r = RecordAt(run, f, p)) != nullptr; ++p) {
    std::size_t t = 0;
    if (Zeros(r, length)) {
      if (slots.at.size() == kMostSlots) {  // the oldest is the next expected record's
        Place(run, placing, slots.at.front().index, *Peek(run, x, 0));
        Drop(x, 1);
        slots.at.erase(slots.at.begin());
      }
      slots.at.push_back(Slot{p, false});
      slots.touching = true;
    } else if (FindExpected(run, f, x, p, r, slots.at.size(), t)) {
      FillSlots(run, x, slots, t, placing);
      placing.present.insert(Peek(run, x, 0)->group);
      Drop(x, 1);
    } else if (const ExpectedRecord* e = Peek(run, x, slots.at.size()); e != nullptr && TornFrom(r, *e)) {
      slots.at.push_back(Slot{p, true});
      slots.touching = true;
    } else {
      others = true;
      slots.touching = false;
    }
  }
  // Slots after the last record found: the steps' records that follow, in
  // order (a write whose end a power cut lost).
  for (const Slot& slot : slots.at) {
    const ExpectedRecord* e = Peek(run, x, 0);
    if (e == nullptr) break;
    Place(run, placing, slot.index, *e);
    Drop(x, 1);
  }
  FlushRewrites(run, file, placing.rewrites);
  if (others)
    WriteProgressLine(run, 12,
                      kBulletText + " " + file.fileName +
                          " has changed since the cut; what is missing of it is added at its end...");

  std::string bytes;
  const auto append = [&](const ExpectedRecord& e) {
    // nothing of a trader left alone: none of it
    if (!e.keep && placing.present.count(e.group) == 0) return;
    bytes += e.bytes;
    if (bytes.size() < 64 * length) return;
    if (&file == &run.game.Messages) ReserveRoomForMessages(run, bytes.size() / length);
    EndIfFailed(run, AppendRecords(run.game, file, bytes));
    bytes.clear();
  };
  for (const ExpectedRecord& e : placing.missing) append(e);
  while (const ExpectedRecord* e = Peek(run, x, 0)) {
    append(*e);
    Drop(x, 1);
  }
  if (!bytes.empty()) {
    if (&file == &run.game.Messages) ReserveRoomForMessages(run, bytes.size() / length);
    EndIfFailed(run, AppendRecords(run.game, file, bytes));
  }
}

// Makes every open step again, then goes on with a payday cut off.
void RedoOpenSteps(Run& run) {
  const OpenSteps steps = GatherOpenSteps(run);
  run.journal.writer.paydayOpen = steps.payday;
  if (steps.payday) {
    ConfinePaydayLines(run);
    WriteProgressLine(run, 14,
                      kBulletText + " Completing the payday of " +
                          TrimLeft(TrimRight(steps.paydayEntry.gameDate)) + " that was cut off...");
    run.payday = PaydayProgress{};
    run.payday.afterCut = true;
    CountEarlierPaid(run, steps.paydayEntry.rules);
    // A TWUSER.DAT cut short since ends the run before anything is made
    // again, as it ends a payday before it begins.
    EndIfFailed(run, CheckTraderFileSize(run.game));
  }
  // Room for the messages the file does not hold yet, before a trader's
  // credits are made again: a full disk stops the completion before anyone
  // is paid without their messages, as it stops a batch.
  const std::uint64_t wanted = steps.messagesBefore + steps.messageRecords;
  if (steps.batches && wanted > run.game.Messages.records)
    ReserveRoomForMessages(run, wanted - run.game.Messages.records);
  const std::set<std::uint16_t> leftAlone = RedoTraders(run, steps.paydayEntry.rules);
  if (steps.batches) {
    MessageSource source;
    source.reader = OpenEntries(run);
    source.leftAlone = &leftAlone;
    Expected expected;
    expected.recordLength = run.game.Messages.recordLength;
    expected.messages = &source;
    RedoAppends(run, run.game.Messages, expected, steps.messagesBefore);
  }
  if (!steps.announcements.empty()) {
    LogSource source;
    source.announcements = &steps.announcements;
    Expected expected;
    expected.recordLength = run.game.Log.recordLength;
    expected.log = &source;
    RedoAppends(run, run.game.Log, expected, steps.announcements.front().logLinesBefore);
  }
  // The marker as the last install or removal left it, once the game's log
  // holds its announcement on disk.
  if (steps.marker == MarkerStep::kInstalled) {
    EndIfFailed(run, SyncGameLog(run.game));
    if (!IsInstalled(run)) WriteMarker(run, steps.markerStep.date);
    ShowInstalled(run);
  } else if (steps.marker == MarkerStep::kRemoved) {
    if (IsInstalled(run)) DeleteMarker(run);
    ShowRemoved(run);
  }
  if (steps.payday)
    CarryOnPayday(run, steps.paydayEntry, steps.position);
  else
    RecordDone(run);

  if (steps.marker == MarkerStep::kRemoved) {
    // The removal is whole, and its journal kept as the record of it; a run
    // that asks for the removal again ends here, as the removal would have.
    NoteRemovalComplete(run, steps.markerStep);
    if (ParamSlot(run.params, "REMOVE") != 0) {
      CloseGameFiles(run);
      throw ProgramExit{kExitRemoved, ""};
    }
  }
}

}  // namespace

bool OtherGamesBatch(Run& run, JournalReader reader, BatchEntry& batch) {
  if (reader.version < 3) return false;  // no digest in its batches
  JournalEntry e;
  while (NextOpenEntry(run, reader, e)) {
    if (e.kind != EntryKind::kBatch) continue;
    const std::uint32_t count = std::uint32_t{e.batch.last} - e.batch.first + 1;
    run.traders.resize(std::size_t{count} * kTraderRecordSize);
    std::uint32_t whole = 0;
    ReadTraders(run.game, e.batch.first, count, run.traders.data(), whole);
    // A batch whose traders cannot all be read is left to its redo, which
    // reports the read.
    if (whole == count && TraderNamesDigest(run.traders.data(), count) != e.batch.names) {
      batch = e.batch;
      return true;
    }
  }
  return false;
}

void CheckJournal(Run& run) {
  RunJournal& journal = run.journal;
  JournalState state;
  std::string why;
  HostResult failure;
  int fd = -1;
  const JournalFound found = ReadJournal(run.game.Dir, fd, state, journal.bytes, why, failure);
  if (found == JournalFound::kNone) return;
  if (found != JournalFound::kFound && fd >= 0) CloseHostFile(fd);
  switch (found) {
    case JournalFound::kNone:
    case JournalFound::kFound: break;
    case JournalFound::kUnreadable: JournalUnreadable(run, failure);
    case JournalFound::kDamaged: JournalDamaged(run, Failed(failure) ? HostErrorText(failure) : why);
    case JournalFound::kNewer:
      JournalUnusable(run, " KELVORAN.JNL was written by a newer KEL-VORAN; nothing was paid...",
                      NewerJournalReason(why));
  }
  journal.found = state;
  journal.foundFd = fd;
  const GameIdentity game = GameIdentityOf(run.game);
  if (!(state.game == game)) {
    if (state.openSteps) JournalOfAnotherGame(run, OtherGameOf(state.game, game));
    Warn(run.warnings,
         std::string(kJournalName) + " belongs to another game: its last payday is not counted here");
    journal.found.lastPaydayKnown = false;
    journal.found.removed = false;
  }
  if (state.game == game) CheckTornBatch(run);
  if (!state.openSteps || !(state.game == game)) {
    CloseHostFile(journal.foundFd);
    journal.bytes = JournalBytes{};
    return;
  }
  CheckBatchTraders(run);
}

void CarryOnCutSteps(Run& run) {
  RunJournal& journal = run.journal;
  if (journal.foundFd < 0) return;
  // The run log, when asked for, is opened early, so that it holds the
  // completion too.
  if (ParamSlot(run.params, "LOG") != 0 && !run.preview)
    StartRunLog(run.log, run.currentDir, run.calendar, run.gameDate, run.console, run.warnings);
  const HostResult continued = ContinueJournal(run.game.Dir, journal.writer, journal.foundFd, journal.found);
  if (Failed(continued)) JournalFailed(run, continued, true);
  RedoOpenSteps(run);
  CloseHostFile(journal.foundFd);
  journal.bytes = JournalBytes{};
}

}  // namespace kv

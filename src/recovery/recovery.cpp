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
#include "recovery/recovery_plan.h"
#include "run/file_reports.h"
#include "run/journal_steps.h"
#include "runlog/run_log.h"

namespace kv {
namespace {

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

// The verdicts that a journal's reading may give at any point of the
// recovery, and the end of a run that a verdict refuses.
JournalVerdict UnreadableVerdict(Run& run, const HostResult& failure) {
  return JournalVerdict{
      JournalCondition::kUnreadable, " Unable to read KELVORAN.JNL; nothing was paid...",
      "KELVORAN.JNL cannot be read (" + Text(HostErrorText(failure)) + "): no run pays until it can.",
      ExplainUnreadable(run, kJournalName, failure), kExitJournalFailed};
}

JournalVerdict DamagedVerdict(Run& run, const std::string& what) {
  return JournalVerdict{
      JournalCondition::kDamaged, " KELVORAN.JNL is damaged; nothing was paid...",
      "KELVORAN.JNL is damaged (" + Text(what) +
          "): no run pays until it is looked at (see kelvoran(1), JOURNAL AND LOCK).",
      FullHostPath(run.game.DataPath + kJournalName) + ": " + DamagedJournalReason(run, what),
      kExitJournalDamaged};
}

[[noreturn]] void EndRefused(Run& run, const JournalVerdict& verdict) {
  WriteProgressLine(run, 12, kBulletText + verdict.runLine);
  run.failure = verdict.reason;
  throw ProgramExit{verdict.exitCode, ""};
}

[[noreturn]] void JournalDamaged(Run& run, const std::string& why) {
  EndRefused(run, DamagedVerdict(run, why));
}

[[noreturn]] void JournalUnreadable(Run& run, const HostResult& failure) {
  EndRefused(run, UnreadableVerdict(run, failure));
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

// A torn last entry is one whose step had not begun: a batch of it whose
// trader (one that can still be read) no longer holds the credits from
// before the payment was written whole once, its step made, and damaged
// since (a sector of the disk lost after it was synced).
void CheckTornBatch(Run& run) {
  const JournalState& found = run.journal.found;
  if (!found.tornTail || found.tornEntry.empty()) return;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(found.tornEntry.data());
  for (const PaidTrader& t : ReadableTornPayments(bytes, found.tornEntry.size(), found.end, found.version)) {
    if (t.number > TraderCount(run.game.config)) continue;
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
      steps.position.nextTrader[PartIndex(e.batch.part)] = std::uint32_t{e.batch.last} + 1;
    }
  }
  return steps;
}

// Credits torn between the two values by a cut write: the sectors of a
// write reach the disk whole but in any order, so the six bytes at file
// offset `at` may hold one value before a sector boundary that crosses them
// and the other after it.
bool CreditsTornBetween(const SixByteReal& credits, const SixByteReal& before, const SixByteReal& after,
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
    run.partRan[PartIndex(b.part)] = true;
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
          !CreditsTornBetween(credits, t.before, t.after,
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

std::string AnnouncementRecords(Run& run, const AnnouncementEntry& a) {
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
  for (const Text& line : lines) bytes += GameLogBytes(run.env.upperCase, a.time, a.gameDate, line);
  return bytes;
}

// --- the records the open steps append --------------------------------------------

// Room at the end of TWSMF.DAT for it to hold `records` whole records,
// reserved before anything that needs it is written: a full disk stops the
// recovery there, as it stops a batch.
void ReserveMessagesUpTo(Run& run, std::uint64_t records) {
  if (records > run.game.messages.records) ReserveRoomForMessages(run, records - run.game.messages.records);
}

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

GameFile& FileOf(Run& run, const MessageSource&) { return run.game.messages; }
GameFile& FileOf(Run& run, const LogSource&) { return run.game.log; }

// Before `records` more records are appended to the source's file.
void MakeRoom(Run& run, const MessageSource&, std::uint64_t records) {
  ReserveMessagesUpTo(run, run.game.messages.records + records);
}
void MakeRoom(Run&, const LogSource&, std::uint64_t) {}

// The next group of records: a paid trader's two message lines, whether
// the trader is paid or left alone.
bool NextGroup(Run& run, MessageSource& source, std::string& records, bool& keep) {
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

// An announcement's lines.
bool NextGroup(Run& run, LogSource& source, std::string& records, bool& keep) {
  if (source.next >= source.announcements->size()) return false;
  records = AnnouncementRecords(run, (*source.announcements)[source.next++]);
  keep = true;
  return true;
}

// The expected records of a source, read from it a group at a time as far
// as the matching looks at them.
template <typename Source>
struct ExpectedRecords {
  Source* source = nullptr;
  std::size_t recordLength = 0;
  std::deque<ExpectedRecord> ahead;
  std::uint64_t groups = 0;  // the groups read so far
  bool all = false;          // the source gave its last
};

template <typename Source>
void ReadExpected(Run& run, ExpectedRecords<Source>& x, std::size_t wanted) {
  while (!x.all && x.ahead.size() < wanted) {
    std::string records;
    bool keep = true;
    if (!NextGroup(run, *x.source, records, keep)) {
      x.all = true;
      break;
    }
    const auto n = static_cast<std::uint32_t>(records.size() / x.recordLength);
    for (std::uint32_t i = 0; i < n; ++i)
      x.ahead.push_back(
          ExpectedRecord{records.substr(i * x.recordLength, x.recordLength), keep, x.groups, n});
    ++x.groups;
  }
}

// The records a file read for the matching: from the one it looks at next,
// kAgreementLooked more after it, read a chunk at a time up to `end` (its
// whole records when the recovery began).
void ReadWindow(Run& run, const GameFile& file, std::uint64_t end, std::uint64_t next, RecordWindow& w) {
  constexpr std::uint64_t kChunk = 256;
  const std::size_t length = file.recordLength;
  std::uint64_t heldTo = w.first + w.records.size() / length;
  if (w.toTheEnd || next + kAgreementLooked < heldTo) return;
  w.records.erase(0, static_cast<std::size_t>(next - w.first) * length);
  w.first = next;
  while (!w.toTheEnd && next + kAgreementLooked >= heldTo) {
    const std::uint64_t count = heldTo < end ? std::min(kChunk, end - heldTo) : 0;
    std::uint64_t got = 0;
    if (count > 0) {
      const std::size_t at = w.records.size();
      w.records.resize(at + static_cast<std::size_t>(count) * length);
      EndIfFailed(run, ReadAppendedRecords(run.game, file, heldTo, count,
                                           reinterpret_cast<std::uint8_t*>(w.records.data() + at), got));
      w.records.resize(at + static_cast<std::size_t>(got) * length);
    }
    // a file shorter now than it was: the rest is not there
    if (got < count || count == 0 || heldTo + got == end) w.toTheEnd = true;
    heldTo += got;
  }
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

void Rewrite(Run& run, GameFile& file, Rewrites& w, const RecordRewrite& r) {
  const std::uint64_t count = w.bytes.size() / file.recordLength;
  if (!w.bytes.empty() && (w.first + count != r.index || count >= 64)) FlushRewrites(run, file, w);
  if (w.bytes.empty()) w.first = r.index;
  w.bytes += r.bytes;
}

// The plan's records to write again, written as they come.
void WriteRewrites(Run& run, GameFile& file, Rewrites& w, AppendPlan& plan) {
  for (const RecordRewrite& r : plan.rewrites) Rewrite(run, file, w, r);
  plan.rewrites.clear();
}

// Records added at the end of a file, 64 at a time.
template <typename Source>
void AppendPlanned(Run& run, const Source& source, std::string& bytes, AppendPlan& plan, bool last) {
  GameFile& file = FileOf(run, source);
  const std::size_t length = file.recordLength;
  for (const std::string& record : plan.appends) {
    bytes += record;
    if (bytes.size() < 64 * length) continue;
    MakeRoom(run, source, bytes.size() / length);
    EndIfFailed(run, AppendRecords(run.game, file, bytes));
    bytes.clear();
  }
  plan.appends.clear();
  if (last && !bytes.empty()) {
    MakeRoom(run, source, bytes.size() / length);
    EndIfFailed(run, AppendRecords(run.game, file, bytes));
  }
}

// Makes the appends of the open steps to the source's file again: its
// records from `base` on are matched with the steps' (MatchNextRecord), the
// records the plan gives are written again in place, and what finds no
// place is appended at the end. The file is never cut: what another program
// appended stays whole, and every record of the steps stands once.
template <typename Source>
void RedoAppends(Run& run, Source& source, std::uint64_t base) {
  GameFile& file = FileOf(run, source);
  const std::uint64_t end = file.records;
  ExpectedRecords<Source> x;
  x.source = &source;
  x.recordLength = file.recordLength;
  AppendMatching m = StartMatching(file.recordLength, base);
  AppendPlan plan;
  RecordWindow window;
  window.first = base;
  Rewrites rewrites;
  for (;;) {
    ReadWindow(run, file, end, m.next, window);
    while (!x.all && x.ahead.size() < ExpectedLookedAt(m, x.ahead))
      ReadExpected(run, x, ExpectedLookedAt(m, x.ahead));
    if (!MatchNextRecord(m, window, x.ahead, plan)) break;
    WriteRewrites(run, file, rewrites, plan);
  }
  ReadExpected(run, x, m.lost.at.size());
  EndMatching(m, x.ahead, plan);
  WriteRewrites(run, file, rewrites, plan);
  FlushRewrites(run, file, rewrites);
  if (plan.otherWriter)
    WriteProgressLine(run, 12,
                      kBulletText + " " + file.fileName +
                          " has changed since the cut; what is missing of it is added at its end...");

  std::string bytes;
  AppendPlanned(run, source, bytes, plan, false);
  for (;;) {
    ReadExpected(run, x, 64);
    AppendTheRest(m, x.ahead, plan);
    AppendPlanned(run, source, bytes, plan, x.all);
    if (x.all) break;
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
  if (steps.batches) ReserveMessagesUpTo(run, steps.messagesBefore + steps.messageRecords);
  const std::set<std::uint16_t> leftAlone = RedoTraders(run, steps.paydayEntry.rules);
  if (steps.batches) {
    MessageSource source;
    source.reader = OpenEntries(run);
    source.leftAlone = &leftAlone;
    RedoAppends(run, source, steps.messagesBefore);
  }
  if (!steps.announcements.empty()) {
    LogSource source;
    source.announcements = &steps.announcements;
    RedoAppends(run, source, steps.announcements.front().logLinesBefore);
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

JournalVerdict JournalVerdictOf(Run& run, JournalFound found, const JournalState& state, int fd,
                                JournalBytes& bytes, const std::string& why, const HostResult& failure) {
  const std::string path = FullHostPath(run.game.DataPath + kJournalName);
  JournalVerdict v;
  const auto refused = [&v, &path](JournalCondition condition, const Text& runLine, const Text& statusLine,
                                   const std::string& reason, int exitCode) {
    v = JournalVerdict{condition, runLine, statusLine, path + ": " + reason, exitCode};
  };
  const Text cutThere =
      "KELVORAN.JNL belongs to another game, with steps cut off there: no run pays until it is "
      "moved away.";
  const Text ofAnotherGame = " KELVORAN.JNL belongs to another game; nothing was paid...";
  switch (found) {
    case JournalFound::kNone:
      v.statusLine = "No payday has been made in this game yet (there is no KELVORAN.JNL).";
      return v;
    case JournalFound::kUnreadable: return UnreadableVerdict(run, failure);
    case JournalFound::kDamaged: return DamagedVerdict(run, Failed(failure) ? HostErrorText(failure) : why);
    case JournalFound::kNewer:
      refused(JournalCondition::kNewer, " KELVORAN.JNL was written by a newer KEL-VORAN; nothing was paid...",
              "KELVORAN.JNL was written by a newer KEL-VORAN (" + Text(why) +
                  "): no run of this one pays while it is there.",
              NewerJournalReason(why), kExitJournalDamaged);
      return v;
    case JournalFound::kFound: break;
  }
  const GameIdentity game = GameIdentityOf(run.game);
  if (!(state.game == game)) {
    if (state.openSteps) {
      refused(JournalCondition::kAnotherGame, ofAnotherGame, cutThere,
              ForeignJournalReason(run, OtherGameOf(state.game, game)), kExitJournalDamaged);
      return v;
    }
    v.condition = JournalCondition::kAnotherGame;
    v.statusLine = "KELVORAN.JNL belongs to another game: its last payday is not counted here.";
    v.reason = std::string(kJournalName) + " belongs to another game: its last payday is not counted here";
    return v;
  }
  BatchEntry other;
  if (state.openSteps && OtherGamesBatch(run, ReaderOf(fd, state, bytes, state.openFrom), other)) {
    refused(JournalCondition::kAnotherGamesTraders, ofAnotherGame, cutThere,
            ForeignJournalReason(run, OtherTradersOf(other)), kExitJournalDamaged);
    return v;
  }
  v.condition = JournalCondition::kFound;
  return v;
}

void CheckJournal(Run& run) {
  RunJournal& journal = run.journal;
  JournalState state;
  std::string why;
  HostResult failure;
  int fd = -1;
  const JournalFound found = ReadJournal(run.game.dir, fd, state, journal.bytes, why, failure);
  if (found == JournalFound::kNone) return;
  if (found != JournalFound::kFound && fd >= 0) CloseHostFile(fd);
  journal.found = state;
  journal.foundFd = fd;
  // A torn last entry of this game's journal is checked first: a batch's
  // step made and damaged since is damage, whatever else the journal holds.
  if (found == JournalFound::kFound && state.game == GameIdentityOf(run.game)) CheckTornBatch(run);
  const JournalVerdict verdict = JournalVerdictOf(run, found, state, fd, journal.bytes, why, failure);
  if (verdict.exitCode != 0) EndRefused(run, verdict);
  if (verdict.condition == JournalCondition::kAnotherGame) {
    Warn(run.warnings, verdict.reason);
    journal.found.lastPaydayKnown = false;
    journal.found.removed = false;
  }
  if (!state.openSteps || verdict.condition != JournalCondition::kFound) {
    CloseHostFile(journal.foundFd);
    journal.bytes = JournalBytes{};
  }
}

void CarryOnCutSteps(Run& run) {
  RunJournal& journal = run.journal;
  if (journal.foundFd < 0) return;
  // The run log, when asked for, is opened early, so that it holds the
  // completion too.
  if (ParamSlot(run.params, "LOG") != 0 && !IsPreview(run))
    StartRunLog(run.log, run.currentDir, run.calendar, run.gameDate, run.console, run.warnings);
  const HostResult continued = ContinueJournal(run.game.dir, journal.writer, journal.foundFd, journal.found);
  if (Failed(continued)) JournalFailed(run, continued, true);
  RedoOpenSteps(run);
  CloseHostFile(journal.foundFd);
  journal.bytes = JournalBytes{};
}

}  // namespace kv

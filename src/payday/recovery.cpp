// The recovery of cut steps: the open entries gathered, the paid traders'
// credits made again, the appends to TWSMF.DAT and TWOPENG.DAT compared and
// completed, the marker set right, and a cut payday carried on.
#include "payday/recovery.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/console.h"
#include "gamedata/game_config.h"
#include "gamedata/game_files.h"
#include "install/install.h"
#include "journal/journal_file.h"
#include "payday/journal_steps.h"
#include "payday/payday.h"
#include "program_exit.h"
#include "run/file_reports.h"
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
  Text installDate;
};

// A run of records that a step appends to one file and that stand or fall
// together: a trader's two message lines, an announcement's lines.
struct Group {
  std::string records;
  bool keep = true;  // false: a trader whom the recovery leaves alone
};

[[noreturn]] void JournalUnusable(Run& run, const Text& line, const std::string& reason) {
  WriteProgressLine(run, 12, kBulletText + line);
  run.failure = FullHostPath(run.game.DataPath + kJournalName) + ": " + reason;
  throw ProgramExit{kExitJournalDamaged, ""};
}

[[noreturn]] void JournalDamaged(Run& run, const std::string& why, const HostResult& failure) {
  JournalUnusable(run, " KELVORAN.JNL is damaged; nothing was paid...",
                  DamagedJournalReason(Failed(failure) ? HostErrorText(failure) : why));
}

JournalReader ReaderOf(int fd, const JournalState& state) {
  JournalReader reader;
  reader.fd = fd;
  reader.offset = state.openFrom;
  reader.end = state.end;
  return reader;
}

// Reads the next open entry; the journal was checked whole at start-up, so a
// failure now is one to read it again.
bool NextOpenEntry(Run& run, JournalReader& reader, JournalEntry& entry) {
  if (reader.offset >= reader.end) return false;
  if (!NextEntry(reader, entry)) JournalDamaged(run, "it cannot be read again", HostResult{});
  return true;
}

OpenSteps GatherOpenSteps(Run& run, int fd, const JournalState& state) {
  OpenSteps steps;
  JournalReader reader = ReaderOf(fd, state);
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
          steps.installDate = e.announcement.installDate;
          break;
        case Announcement::kRemoval: steps.marker = MarkerStep::kRemoved; break;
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
std::set<std::uint16_t> RedoTraders(Run& run, int fd, const JournalState& state) {
  std::set<std::uint16_t> leftAlone;
  JournalReader reader = ReaderOf(fd, state);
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
      CountPaidTrader(run, b.part, name, AmountText(t.pay), t.pay, false);
    }
    if (lowest != 0) WritePaidCredits(run, b.first, lowest, highest);
  }
  return leftAlone;
}

// The groups of records that the open steps append to one file, in order.
struct GroupSource {
  // TWSMF.DAT: the paid traders of the open batches.
  bool messages = false;
  JournalReader reader;
  const std::set<std::uint16_t>* leftAlone = nullptr;
  BatchEntry batch;
  std::size_t next = 0;
  // TWOPENG.DAT: the open announcements.
  const std::vector<AnnouncementEntry>* announcements = nullptr;
  std::size_t announcement = 0;
};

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

bool NextGroup(Run& run, GroupSource& source, Group& group) {
  group = Group{};
  if (!source.messages) {
    if (source.announcement >= source.announcements->size()) return false;
    group.records = LogRecords(run, (*source.announcements)[source.announcement++]);
    return true;
  }
  while (source.next >= source.batch.paid.size()) {
    JournalEntry e;
    do {
      if (!NextOpenEntry(run, source.reader, e)) return false;
    } while (e.kind != EntryKind::kBatch);
    source.batch = e.batch;
    source.next = 0;
  }
  const PaidTrader& t = source.batch.paid[source.next++];
  AppendMessageRecords(group.records, source.batch.part, t.number, AmountText(t.pay), source.batch.time,
                       source.batch.gameDate);
  group.keep = source.leftAlone->count(t.number) == 0;
  return true;
}

std::uint64_t RecordHash(const std::uint8_t* record, std::size_t size) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) h = (h ^ record[i]) * 1099511628211ull;
  return h;
}

// A record that a cut tore: it holds what was to be written but where it
// holds zeros (a write cut off in a sector that read back empty). A record
// that differs from it anywhere else is another's, the game's.
bool TornFrom(const std::uint8_t* record, const std::uint8_t* wanted, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    if (record[i] != wanted[i] && record[i] != 0) return false;
  return true;
}

// Makes the appends of the open steps to `file` again. Its records from
// `base` on are compared with what the steps appended, in order; the group
// of a trader left alone may be missing from them (an earlier completion
// took out the part of it that was there). When they are those records (a
// part of them, the last one perhaps torn), the file is cut back to the end
// of the last whole group and the rest is appended again, but a trader left
// alone's: the file ends as one uninterrupted run leaves it. When the file holds anything else after `base`
// (the game wrote to it since), nothing of it is cut but a torn last record of ours: each group of records
// that is missing is appended at the end, a group found in part is completed, so nothing stands twice and a
// trader has both message lines or none.
void RedoAppends(Run& run, GameFile& file, const GroupSource& start, std::uint64_t base) {
  const std::size_t length = file.recordLength;
  const std::uint64_t have = file.records;
  std::vector<std::uint8_t> read;

  // The file's records after `base` matched with the groups in order. From
  // the first group that the file holds only in part, or that is missing at
  // its end, nothing stands: the file is cut back to where that group begins
  // (`cutAt` records after `base`), and every group to stand from it on
  // (numbered from `cutGroup`) is appended again.
  bool parted = have < base;  // a file shorter than the journal says is no longer ours to cut
  const std::uint64_t held = parted ? 0 : have - base;
  bool cut = false, ended = held == 0;
  std::uint64_t at = 0, cutAt = 0, cutGroup = 0;
  const auto cutHere = [&](std::uint64_t index) {
    if (cut) return;
    cut = true;
    cutAt = at;
    cutGroup = index;
  };
  {
    GroupSource source = start;
    Group group;
    for (std::uint64_t index = 0; !parted && NextGroup(run, source, group); ++index) {
      if (ended) {
        if (group.keep) cutHere(index);
        continue;
      }
      const std::uint64_t n = group.records.size() / length;
      // Compared as bytes: a char may be signed.
      const auto* wanted = reinterpret_cast<const std::uint8_t*>(group.records.data());
      const std::uint64_t want = std::min<std::uint64_t>(n, held - at);
      read.resize(static_cast<std::size_t>(want * length));
      std::uint64_t got = 0;
      EndIfFailed(run, ReadAppendedRecords(run.game, file, base + at, want, read.data(), got));
      std::uint64_t same = 0;
      while (same < got && std::equal(read.begin() + static_cast<std::ptrdiff_t>(same * length),
                                      read.begin() + static_cast<std::ptrdiff_t>((same + 1) * length),
                                      wanted + same * length))
        ++same;
      if (same == n) {  // the group whole: it stands, a trader left alone's too
        at += n;
        ended = at == held;
      } else if (at + same == held && same == 0 && !group.keep) {
        ended = true;  // the file ends before a group not to stand
      } else if (at + same == held || (at + same + 1 == held && TornFrom(read.data() + same * length,
                                                                         wanted + same * length, length))) {
        cutHere(index);  // the file ends in the group, its last record perhaps torn
        at = held;
        ended = true;
      } else if (same == 0 && !group.keep) {
        // a trader left alone whose lines an earlier completion took out
      } else {
        parted = true;
      }
    }
  }
  if (!ended) parted = true;    // records after the steps' own: the game's
  if (!parted && !cut) return;  // every record to stand is there, and no more

  if (!parted) {
    EndIfFailed(run, CutBackTo(run.game, file, base + cutAt));
    GroupSource source = start;
    Group group;
    std::string bytes;
    for (std::uint64_t index = 0; NextGroup(run, source, group); ++index) {
      if (index < cutGroup || !group.keep) continue;
      bytes += group.records;
      if (bytes.size() >= 64 * length) {
        if (&file == &run.game.Messages)
          EndIfFailed(run, ReserveMessageRoom(run.game, bytes.size() / length));
        EndIfFailed(run, AppendRecords(run.game, file, bytes));
        bytes.clear();
      }
    }
    if (!bytes.empty()) {
      if (&file == &run.game.Messages) EndIfFailed(run, ReserveMessageRoom(run.game, bytes.size() / length));
      EndIfFailed(run, AppendRecords(run.game, file, bytes));
    }
    return;
  }
  // The game wrote to the file since: its records after `base`, counted.
  WriteProgressLine(run, 12,
                    kBulletText + " " + file.fileName +
                        " has changed since the cut; what is missing of it is added at its end...");
  // A last record that is none of the steps' but torn from one of them (a
  // power cut in their append) goes first, so that nothing follows it.
  std::uint64_t end = have;
  if (have > base) {
    std::vector<std::uint8_t> last(length);
    std::uint64_t got = 0;
    EndIfFailed(run, ReadAppendedRecords(run.game, file, have - 1, 1, last.data(), got));
    bool ours = false, torn = false;
    GroupSource source = start;
    Group group;
    while (got == 1 && !ours && NextGroup(run, source, group)) {
      const auto* records = reinterpret_cast<const std::uint8_t*>(group.records.data());
      for (std::size_t i = 0; i < group.records.size() / length; ++i) {
        if (std::equal(last.begin(), last.end(), records + i * length))
          ours = true;
        else if (TornFrom(last.data(), records + i * length, length))
          torn = true;
      }
    }
    if (torn && !ours) {
      EndIfFailed(run, CutBackTo(run.game, file, have - 1));
      end = have - 1;
    }
  }
  std::unordered_map<std::uint64_t, std::uint64_t> found;
  constexpr std::uint64_t kChunk = 256;
  read.resize(static_cast<std::size_t>(kChunk * length));
  for (std::uint64_t from = base; from < end; from += kChunk) {
    std::uint64_t got = 0;
    EndIfFailed(run,
                ReadAppendedRecords(run.game, file, from, std::min(kChunk, end - from), read.data(), got));
    for (std::uint64_t i = 0; i < got; ++i) ++found[RecordHash(read.data() + i * length, length)];
  }
  GroupSource source = start;
  Group group;
  while (NextGroup(run, source, group)) {
    const std::size_t n = group.records.size() / length;
    std::string missing;
    std::size_t present = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* record = reinterpret_cast<const std::uint8_t*>(group.records.data()) + i * length;
      auto it = found.find(RecordHash(record, length));
      if (it != found.end() && it->second > 0) {
        --it->second;
        ++present;
      } else {
        missing.append(reinterpret_cast<const char*>(record), length);
      }
    }
    if (missing.empty() || (present == 0 && !group.keep)) continue;
    if (&file == &run.game.Messages) EndIfFailed(run, ReserveMessageRoom(run.game, missing.size() / length));
    EndIfFailed(run, AppendRecords(run.game, file, missing));
  }
}

// Makes every open step again, then goes on with a payday cut off.
void RedoOpenSteps(Run& run, int fd, const JournalState& state) {
  const OpenSteps steps = GatherOpenSteps(run, fd, state);
  run.journal.writer.paydayOpen = steps.payday;
  if (steps.payday) {
    ConfinePaydayLines(run);
    WriteProgressLine(run, 14,
                      kBulletText + " Completing the payday of " +
                          TrimLeft(TrimRight(steps.paydayEntry.gameDate)) + " that was cut off...");
  }
  // Room for the messages the file does not hold yet, before a trader's
  // credits are made again: a full disk stops the completion before anyone
  // is paid without their messages, as it stops a batch.
  const std::uint64_t wanted = steps.messagesBefore + steps.messageRecords;
  if (steps.batches && wanted > run.game.Messages.records)
    EndIfFailed(run, ReserveMessageRoom(run.game, wanted - run.game.Messages.records));
  const std::set<std::uint16_t> leftAlone = RedoTraders(run, fd, state);
  if (steps.batches) {
    GroupSource messages;
    messages.messages = true;
    messages.reader = ReaderOf(fd, state);
    messages.leftAlone = &leftAlone;
    RedoAppends(run, run.game.Messages, messages, steps.messagesBefore);
  }
  if (!steps.announcements.empty()) {
    GroupSource log;
    log.announcements = &steps.announcements;
    RedoAppends(run, run.game.Log, log, steps.announcements.front().logLinesBefore);
  }
  // The marker as the last install or removal left it, once the game's log
  // holds its announcement on disk.
  if (steps.marker == MarkerStep::kInstalled) {
    EndIfFailed(run, SyncGameLog(run.game));
    if (!IsInstalled(run)) WriteMarker(run, steps.installDate);
    run.log.held = true;  // as an install's lines never reach the run log
    WriteProgressLine(run, 14, kBulletText + " Adding KEL-VORAN to the universe...");
    WriteReportLine(run, "  " + kBulletText + " KEL-VORAN installation successful...");
    run.log.held = false;
  } else if (steps.marker == MarkerStep::kRemoved) {
    if (IsInstalled(run)) DeleteMarker(run);
    WriteProgressLine(run, 14, kBulletText + " Removing KEL-VORAN from the universe...");
    WriteReportLine(run, kBulletText + " KEL-VORAN has been removed...");
  }
  if (steps.payday)
    CarryOnPayday(run, steps.paydayEntry, steps.position);
  else
    RecordDone(run);

  if (steps.marker == MarkerStep::kRemoved) {
    // As the removal would have ended: without its journal, and a run that
    // asks for the removal again ends here.
    DeleteJournal(run);
    if (ParamSlot(run.params, "REMOVE") != 0) {
      CloseGameFiles(run);
      throw ProgramExit{kExitRemoved, ""};
    }
  }
}

}  // namespace

std::string DamagedJournalReason(const std::string& what) {
  return what +
         "; nothing in it is acted on. Find out from the game whether its last payday was made "
         "(kelvoran-game traders and messages), then move the file away: the next run starts a "
         "new journal (see kelvoran(1), JOURNAL AND LOCK)";
}

std::string ForeignJournalReason(const GameIdentity& journal, const GameIdentity& game) {
  const std::string other =
      journal.traderCount != game.traderCount
          ? "it was made for a game of " + DecimalText(journal.traderCount) + " traders, not this one of " +
                DecimalText(game.traderCount)
          : std::string("it was made for a game whose first game day is not this one's");
  return other + ", and holds steps that were cut off there; if it was copied here by mistake, move it away";
}

void CarryOnCutSteps(Run& run) {
  JournalState state;
  std::string why;
  HostResult failure;
  int fd = -1;
  const JournalFound found = ReadJournal(run.game.Dir, fd, state, why, failure);
  if (found == JournalFound::kNone) return;
  if (found == JournalFound::kUnreadable) {
    if (fd >= 0) CloseHostFile(fd);
    WriteProgressLine(run, 12, kBulletText + " Unable to read KELVORAN.JNL; nothing was paid...");
    run.failure = ExplainUnreadable(run, kJournalName, failure);
    throw ProgramExit{kExitJournalFailed, ""};
  }
  if (found == JournalFound::kDamaged) {
    if (fd >= 0) CloseHostFile(fd);
    JournalDamaged(run, why, failure);
  }
  RunJournal& journal = run.journal;
  journal.found = state;
  journal.foundFd = fd;
  const GameIdentity game = GameIdentityOf(run.game);
  if (!(state.game == game)) {
    if (state.openSteps)
      JournalUnusable(run, " KELVORAN.JNL belongs to another game; nothing was paid...",
                      ForeignJournalReason(state.game, game));
    Warn(run.warnings,
         std::string(kJournalName) + " belongs to another game: its last payday is not counted here");
    journal.found.lastPaydayKnown = false;
  }
  if (!state.openSteps || !(state.game == game)) {
    CloseHostFile(journal.foundFd);
    return;
  }
  // The run log, when asked for, is opened early, so that it holds the
  // completion too.
  if (ParamSlot(run.params, "LOG") != 0 && !run.preview) StartRunLog(run);
  const HostResult continued = ContinueJournal(run.game.Dir, journal.writer, journal.foundFd, state);
  if (Failed(continued)) JournalFailed(run, continued, true);
  RedoOpenSteps(run, journal.foundFd, state);
  CloseHostFile(journal.foundFd);
}

}  // namespace kv

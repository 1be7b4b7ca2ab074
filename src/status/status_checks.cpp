// What a real run made now would meet, for the /STATUS report: the locks,
// the files it writes, and what its payday needs, each placed at the step of
// that run where it would end it.
#include "status/status_checks.h"

#include "gamedata/game_config.h"
#include "gamedata/game_files.h"
#include "install/install.h"
#include "options/options.h"
#include "payday/payday.h"
#include "program_exit.h"
#include "run/file_reports.h"
#include "runlog/run_log.h"

namespace kv {
namespace {

Text Grouped(std::uint64_t n) { return GroupedNumber(static_cast<double>(n), 0, 0); }

// The exit code of a game file that a run cannot open as it opens it.
int OpenCode(GameFileId id) { return ExitCodeOf(FileStep{id, StepKind::kOpen, 0, HostResult{}}); }

// The message records of the parts of a payday under `rules` that `make`
// names: true where a read of TWUSER.DAT failed (noted).
bool CountMessages(Run& run, const PayRules& rules, const bool make[2], std::uint64_t& records,
                   Verdicts& verdicts) {
  if (!make[0] && !make[1]) return false;
  FileStep read;
  records += MessagesOfPayday(run, rules, make, read);
  if (!Failed(read)) return false;
  WriteStatusLine(run, 12, "TWUSER.DAT cannot be read whole (" + Text(HostErrorText(read.result)) + ").");
  Note(verdicts, Stage::kPayday, ExitCodeOf(read), ExplainFailedStep(run, read));
  return true;
}

}  // namespace

void WriteStatusLine(Run& run, int colour, const Text& text) {
  WriteProgressLine(run, colour, kBulletText + " " + text);
}

void Note(Verdicts& verdicts, Stage stage, int code, const std::string& reason) {
  Verdict& v = verdicts.at[static_cast<int>(stage)];
  if (v.code != 0 || code == 0) return;
  v.code = code;
  v.reason = reason;
}

Verdict FirstFailure(const Verdicts& verdicts) {
  for (const Verdict& v : verdicts.at)
    if (v.code != 0) return v;
  return Verdict{};
}

void ShowInUse(Run& run, Verdicts& verdicts) {
  if (GameInUse(run.game)) {
    WriteStatusLine(run, 14, "A KEL-VORAN run is using this game right now.");
    Note(verdicts, Stage::kOwnLock, kExitGameInUse,
         "another KEL-VORAN run holds the lock on " +
             FullHostPath(run.game.DataPath + run.game.traders.fileName) +
             ": a real run now would do nothing");
    return;
  }
  // The locks another run holds against the game are that run's, not the
  // game's: only where no run holds the game are they the game's.
  struct Held {
    const GameFile* file;
    Stage stage;
  };
  const Held files[] = {{&run.game.configFile, Stage::kConfigHeld},
                        {&run.game.traders, Stage::kTradersHeld},
                        {&run.game.messages, Stage::kMessagesHeld},
                        {&run.game.log, Stage::kLogHeld}};
  std::vector<Text> held;
  for (const Held& h : files) {
    RangeProbe holder;
    if (h.file->fd < 0 || Failed(ProbeGameHold(*h.file, holder)) || holder.holder == RangeHolder::kNone)
      continue;
    held.push_back(h.file->fileName);
    // (TWCFIG.DAT is held by a run only where it writes the game day back)
    if (h.stage == Stage::kConfigHeld && !run.game.gameDayUnset) continue;
    const std::string holderText = GameHolderText(holder);
    Note(verdicts, h.stage, kExitGameInUse,
         FullHostPath(run.game.DataPath + h.file->fileName) + " is in use by the game" +
             (holderText.empty() ? std::string() : ": " + holderText) +
             "; a real run now would pay nobody: run it when no player is in the game");
  }
  if (held.empty()) return;
  WriteStatusLine(run, 14,
                  ListText(held, "and") + (held.size() == 1 ? " is" : " are") +
                      " in use by the game: a real run would not pay now.");
}

void ShowFiles(Run& run, const Writes& writes, Verdicts& verdicts) {
  struct Need {
    const HostDir* dir;
    Text name;
    Text shown;  // the file made through the temporary name
    Stage stage;
    int code;  // the run's exit code where it cannot write the file; -1 the system's result code; 0 none
    bool game;
    GameFileId id;
  };
  // Every run opens TWCFIG.DAT for update as it starts, and the game files
  // for writing; a run that cannot write its run log goes on without it.
  std::vector<Need> needs = {
      {&run.game.dir, "TWCFIG.DAT", "TWCFIG.DAT", Stage::kConfig, 99, true, GameFileId::kConfig},
      {&run.game.dir, "TWUSER.DAT", "TWUSER.DAT", Stage::kTraders, OpenCode(GameFileId::kTraders), true,
       GameFileId::kTraders},
      {&run.game.dir, "TWSMF.DAT", "TWSMF.DAT", Stage::kMessages, OpenCode(GameFileId::kMessages), true,
       GameFileId::kMessages},
      {&run.game.dir, "TWOPENG.DAT", "TWOPENG.DAT", Stage::kLog, OpenCode(GameFileId::kLog), true,
       GameFileId::kLog},
      {&run.game.dir, kNewJournalName, kJournalName, Stage::kJournalWrite,
       writes.journal ? kExitJournalFailed : 0, false, GameFileId::kConfig},
      {&run.currentDir, kNewInstallMarker, kInstallMarker, Stage::kMarker, writes.marker ? -1 : 0, false,
       GameFileId::kConfig}};
  if (ParamSlot(run.params, "LOG") != 0)
    needs.push_back(
        {&run.currentDir, kRunLogName, kRunLogName, Stage::kMarker, 0, false, GameFileId::kConfig});
  bool any = false;
  for (const Need& need : needs) {
    const HostResult access = CheckAccess(*need.dir, need.name, true);
    if (!Failed(access)) continue;
    any = true;
    WriteStatusLine(run, 12, "A real run could not write " + need.shown + ": " + HostErrorText(access) + ".");
    const std::string reason =
        need.game ? ExplainFailedStep(run, FileStep{need.id, StepKind::kOpen, 0, access})
                  : FullHostPath((need.dir == &run.game.dir ? run.game.DataPath : Text()) + need.shown) +
                        ": " + HostErrorText(access);
    Note(verdicts, need.stage, need.code < 0 ? access.code : need.code, reason);
  }
  if (!any) WriteStatusLine(run, 10, "Every file a real run writes can be written.");
}

CutPayday CutPaydayOf(JournalReader reader) {
  CutPayday cut;
  JournalEntry e;
  bool batches = false;
  std::uint64_t paid = 0;
  while (NextEntry(reader, e)) {
    if (e.kind == EntryKind::kPayday) {
      cut = CutPayday{};
      cut.open = true;
      cut.payday = e.payday;
      batches = false;
      paid = 0;
    } else if (e.kind == EntryKind::kAnnouncement && e.announcement.which == Announcement::kFederation) {
      cut.planned[0] = true;
    } else if (e.kind == EntryKind::kAnnouncement && e.announcement.which == Announcement::kUnderground) {
      cut.planned[1] = true;
    } else if (e.kind == EntryKind::kBatch) {
      if (!batches) cut.messagesEnd = e.batch.messagesBefore;
      batches = true;
      paid += e.batch.paid.size();
    }
  }
  cut.messagesEnd += 2 * paid;
  if (reader.offset < reader.end) return CutPayday{};  // no longer readable: the run says so
  return cut;
}

void CheckPayday(Run& run, bool due, const CutPayday& cut, Verdicts& verdicts) {
  const std::int32_t today = DateToDays(run.calendar, TodayText(run.calendar));
  // A payday cut off today is today's payday, made by its completion.
  const bool fresh = due && !(cut.open && cut.payday.day == today);
  if (!fresh && !cut.open) return;
  const FileStep size = CheckTraderFileSize(run.game);
  if (Failed(size)) {
    WriteStatusLine(
        run, 12,
        "TWUSER.DAT holds fewer traders than TWCFIG.DAT counts: a real run would pay nobody until it is "
        "mended.");
    Note(verdicts, Stage::kPayday, ExitCodeOf(size), ExplainFailedStep(run, size));
    return;
  }
  // The messages still to be appended: the cut payday's recorded batches',
  // its parts not planned yet (by its own rules), and today's payday's.
  std::uint64_t records = 0;
  if (cut.open) {
    if (cut.messagesEnd > run.game.messages.records) records += cut.messagesEnd - run.game.messages.records;
    const bool rest[2] = {!cut.payday.rules.NG && !cut.planned[0] && !cut.planned[1],
                          !cut.payday.rules.NE && !cut.planned[1]};
    if (CountMessages(run, cut.payday.rules, rest, records, verdicts)) return;
  }
  if (fresh) {
    const PayRules rules = PayRulesOf(run.params);
    const bool parts[2] = {!rules.NG, !rules.NE};
    if (CountMessages(run, rules, parts, records, verdicts)) return;
  }
  std::uint64_t missing = 0;
  const FileStep room = ReserveMessageRoom(run.game, records, missing);
  if (records == 0 || !Failed(room)) return;
  const Text need = Grouped(records * kTraderMessageRecordSize);
  const Text lacking = missing > 0 ? Grouped(missing) : Text();
  WriteStatusLine(run, 12,
                  "The disk of TWSMF.DAT has no room for the " + need + " bytes of the payday's messages" +
                      (missing > 0 ? " (" + lacking + " bytes are missing)" : Text()) +
                      ": a real run would pay nobody.");
  Note(verdicts, Stage::kPayday, ExitCodeOf(room),
       HostPathOf(run.game, room) + ": " + HostErrorText(room.result) + "; the payday needs " + need +
           " bytes for its messages" + (missing > 0 ? ", and " + lacking + " of them are missing" : "") +
           ": free that room before the payday");
}

}  // namespace kv

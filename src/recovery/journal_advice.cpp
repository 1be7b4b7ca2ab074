// The advice on a journal that cannot be acted on, with what TWOPENG.DAT
// shows of this game day's payday: the part announcements stamped with its
// date, read from the end of the log back.
#include "recovery/journal_advice.h"

#include <algorithm>
#include <vector>

#include "gamedata/game_files.h"
#include "gamedata/records.h"
#include "payday/payday.h"

namespace kv {
namespace {

// How far back the game's log is looked at: this day's lines are at its end.
constexpr std::uint64_t kLogRecordsLookedAt = 4096;
// A look back over the full 4096 records takes 16 reads of this size, and the buffer is allocated
// once for them all.
constexpr std::uint64_t kChunk = 256;

// Both `today` and `earlier` can be set, when a line of another date stands after this day's; the
// reader of this struct therefore tests `unreadable` first, then `today`, then `earlier`.
struct PaydaySeen {
  bool today = false;    // an announcement of this game day
  Text firstTime;        // the earliest of them, as the log stamps it
  bool earlier = false;  // else the latest of another day
  Text earlierTime, earlierDate;
  bool unreadable = false;
};

// Builds both parts' announcements with an empty time and date and compares only what stands
// before their first "~2", so the stamps in a logged line do not matter. A text shorter than the
// stem does not match.
bool IsPartAnnouncement(const Text& text) {
  const Text federation = PartAnnouncement(Part::kFederation, "", "");
  const Text underground = PartAnnouncement(Part::kUnderground, "", "");
  const auto opens = [&text](const Text& announcement) {
    const std::size_t stem = announcement.find("~2");
    return text.compare(0, stem, announcement, 0, stem) == 0;
  };
  return opens(federation) || opens(underground);
}

// Walks the log from its newest record to its oldest, a chunk at a time, without changing the
// file. A failed read ends the walk at once, keeping what was found so far.
PaydaySeen LookAtGameLog(Run& run) {
  PaydaySeen seen;
  const GameFile& log = run.game.log;
  const Text date = LogDateStamp(run.gameDate);
  const std::uint64_t end = log.records;
  // The subtraction is made only when it cannot wrap below zero: 5000 records give a stop of 904,
  // and 4096 or fewer give 0.
  const std::uint64_t stop = end > kLogRecordsLookedAt ? end - kLogRecordsLookedAt : 0;
  std::vector<std::uint8_t> records(static_cast<std::size_t>(kChunk * kGameLogRecordSize));
  for (std::uint64_t to = end; to > stop;) {
    // The last chunk may be short: with 300 records the reads cover 44 to 299, then 0 to 43.
    const std::uint64_t from = std::max(stop, to > kChunk ? to - kChunk : 0);
    std::uint64_t got = 0;
    // Fewer records than asked for count as unreadable too, since the buffer would otherwise hold
    // stale or empty records.
    if (Failed(ReadAppendedRecords(run.game, log, from, to - from, records.data(), got)) ||
        got != to - from) {
      seen.unreadable = true;
      return seen;
    }
    // Testing before the decrement lets the unsigned index reach record 0 and stop there.
    for (std::uint64_t i = got; i-- > 0;) {
      const std::uint8_t* r = records.data() + i * kGameLogRecordSize;
      if (!IsPartAnnouncement(GetCountedString(r + log_field::kText, log_field::kTextCapacity))) continue;
      const Text time = GetCountedString(r + log_field::kTime, log_field::kTimeCapacity);
      const Text day = GetCountedString(r + log_field::kDate, log_field::kDateCapacity);
      if (day == date) {
        seen.today = true;
        // Overwritten at each match: as the walk goes backwards, the value left is the earliest
        // one seen.
        seen.firstTime = time;
      } else if (!seen.earlier && !seen.today) {
        seen.earlier = true;
        seen.earlierTime = time;
        seen.earlierDate = day;
      }
    }
    to = from;
  }
  return seen;
}

// What the game's log shows, and what moving the journal away then does.
std::string WhatTheLogShows(Run& run) {
  // Trimmed for the message only; the matching uses the stamp as LogDateStamp gives it.
  const Text date = TrimLeft(TrimRight(LogDateStamp(run.gameDate)));
  const PaydaySeen seen = LookAtGameLog(run);
  if (seen.unreadable)
    return "TWOPENG.DAT cannot be read to tell whether a payday was made on this game day (" + date +
           "): find that out before the file is moved away, as the next run then pays as if none was";
  if (seen.today)
    return "TWOPENG.DAT shows a payday made on this game day (" + date + "), from " +
           TrimLeft(seen.firstTime) +
           " on: moving the file away today would pay it a second time; move it away after today";
  std::string line = "TWOPENG.DAT shows no payday made on this game day (" + date + ")";
  if (seen.earlier)
    line += "; the last it shows is of " + TrimLeft(TrimRight(seen.earlierDate)) + " at " +
            TrimLeft(seen.earlierTime);
  return line + ": once the file is moved away, the next run starts a new journal and pays on a payday";
}

}  // namespace

std::string DamagedJournalReason(Run& run, const std::string& what) {
  return what + "; nothing in it is acted on. " + WhatTheLogShows(run) +
         " (kelvoran-game traders and messages show what was paid; see kelvoran(1), JOURNAL AND LOCK)";
}

std::string ForeignJournalReason(Run& run, const std::string& how) {
  return how + ", and holds steps that were cut off there; if it was copied here by mistake, move it away. " +
         WhatTheLogShows(run) + " (see kelvoran(1), JOURNAL AND LOCK)";
}

std::string NewerJournalReason(const std::string& what) {
  return "written by a newer KEL-VORAN (" + what +
         "); nothing in it is acted on: run that KEL-VORAN, which reads it (see kelvoran(1), JOURNAL AND "
         "LOCK)";
}

// Expects two identities already found to differ: with equal trader counts it names the first game
// day without comparing it.
std::string OtherGameOf(const GameIdentity& journal, const GameIdentity& game) {
  return journal.traderCount != game.traderCount
             ? "it was made for a game of " + DecimalText(journal.traderCount) +
                   " traders, not this one of " + DecimalText(game.traderCount)
             : std::string("it was made for a game whose first game day is not this one's");
}

std::string OtherTradersOf(const BatchEntry& batch) {
  return "it was made for a game whose traders " + DecimalText(batch.first) + " to " +
         DecimalText(batch.last) + " are not this one's";
}

}  // namespace kv

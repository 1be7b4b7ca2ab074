#include "run/payday.h"

#include <algorithm>

#include "console/console.h"
#include "gamedata/game_config.h"
#include "gamedata/game_files.h"
#include "program_exit.h"
#include "run/options.h"
#include "run/run_log.h"

namespace kv {
namespace {

enum class Side { kGood, kEvil };

// What a part paid, for the lines of a preview.
struct PartTotals {
  std::uint32_t traders = 0;
  double credits = 0;
  std::uint32_t heldAtCeiling = 0;  // paid less than the formula gave
};

// One payday being made, completed after a cut, or previewed.
struct Payday {
  PayRules rules;
  Text gameDate;  // GameDateText of the payday's game day, on every stamp
  PartTotals totals[2];
  bool ran[2] = {false, false};
};

constexpr int kMessagesPerTrader = 2;

const Text kBulletText(1, kBullet);

int Index(Side side) { return side == Side::kGood ? 0 : 1; }

std::int64_t Magnitude(std::int32_t v) { return v < 0 ? -std::int64_t{v} : std::int64_t{v}; }

// The time of day of a stamp: the clock is read for every stamp.
const Text& TimeStamp(Run& run) { return StampTimeText(run.calendar, run.stampTime); }

Text Announcement(Run& run, const Payday& p, Side side) {
  const char* opening = side == Side::kGood ? "~Z~Z~c The~G FEDERATION~c passed out paychecks at ~2"
                                            : "~Z~Z~c The~G UNDERGROUND~c funded its rebels at ~2";
  return Text(opening) + TrimLeft(TimeStamp(run)) + "~c" + " on " + "~2" + TrimLeft(TrimRight(p.gameDate)) +
         " " + "~Z" + "~Z";
}

SixByteReal CreditsBytes(const TraderRecord& record) {
  SixByteReal real;
  std::copy_n(&record.bytes[trader_field::kCredits], kSixByteRealSize, real.bytes.begin());
  return real;
}

bool operator==(const SixByteReal& a, const SixByteReal& b) { return a.bytes == b.bytes; }

// Without its journal a payday may not go on: the run stops before the step
// it was about to make, and the next run carries the payday on.
[[noreturn]] void JournalFailed(Run& run, const HostResult& failure) {
  WriteProgressLine(run, 12, kBulletText + " Unable to write KELVORAN.JNL; the payday stops here...");
  run.warnings.lines.push_back("KEL-VORAN: " + Printable(run.game.DataPath + kJournalName) + ": " +
                               HostErrorText(failure));
  throw ProgramExit{kExitJournalFailed, ""};
}

// Records in the journal the step about to be made (not in a preview).
void JournalStep(Run& run) {
  if (run.preview) return;
  const HostResult result = UpdateJournal(run.journal);
  if (Failed(result)) JournalFailed(run, result);
}

void Announce(Run& run, Payday& p, Side side) {
  JournalRecord& r = run.journal.record;
  r.stage =
      side == Side::kGood ? JournalStage::kFederationAnnouncement : JournalStage::kUndergroundAnnouncement;
  r.logLinesBefore = CountGameLogLines(run.game, run.console);
  JournalStep(run);
  AppendGameLogLine(run, Announcement(run, p, side), p.gameDate);
}

void SendMessageLine(Run& run, const Payday& p, std::uint16_t n, const Text& text, std::int16_t tag) {
  AppendTraderMessage(run.game, run.console, MakeTraderMessage(text, n, tag, TimeStamp(run), p.gameDate));
}

// The paid trader's progress line and the two message lines.
void ReportPayment(Run& run, Payday& p, std::uint16_t n, Side side, const Text& name, double pay) {
  const Text amountText = TrimLeft(GroupedNumber(pay, 10, 0));
  const Text head = Text("      ") + kBullet + " " + TrimRight(name);
  Console& c = run.console;
  SetForeground(c, 10);
  WriteText(c, head);
  SetForeground(c, 2);
  WriteText(c, " receives ");
  SetForeground(c, 10);
  WriteText(c, amountText);
  SetForeground(c, 2);
  WriteText(c, " credits...");
  WriteLineEnd(c);
  if (InUse(run.log)) WriteRunLogLine(run.log, head + " receives " + amountText + " credits...");
  if (side == Side::kGood) {
    SendMessageLine(run, p, n, "~cFor your assistance in fighting the onslaught of Evil Scum,", -4);
    SendMessageLine(run, p, n, "~cyou are awarded a paycheck totaling ~2" + amountText + "~c" + " Credits!",
                    0);
  } else {
    SendMessageLine(run, p, n, "~cFor assisting the struggling rebellion against the Federation,", 0);
    SendMessageLine(run, p, n,
                    "~GKAL DURAK ~cand the ~GUNDERGROUND ~cslip you ~2" + amountText + "~c" + " Credits!", 0);
  }
  PartTotals& totals = p.totals[Index(side)];
  ++totals.traders;
  totals.credits += pay;
}

// Pays trader n, whose record has been read, when it qualifies.
void PayReadTrader(Run& run, Payday& p, std::uint16_t n, Side side, TraderRecord& record) {
  const Text name = TraderName(record);
  if (name.empty() || TraderActive(record) == 0) return;
  const PayRules& r = p.rules;
  const std::int32_t alignment = TraderAlignment(record);
  const std::int32_t experience = TraderExperience(record);
  const bool qualifies = side == Side::kGood ? alignment >= r.GAR && experience >= r.GER
                                             : alignment <= r.EAR && experience >= r.EER;
  if (!qualifies) return;
  const std::int64_t amount =
      side == Side::kGood ? GoodTraderPay(r, alignment, experience) : EvilTraderPay(r, alignment, experience);
  const double credits = TraderCredits(record);
  const double pay = PayUnderCeiling(credits, static_cast<double>(amount));
  const SixByteReal before = CreditsBytes(record);
  SetTraderCredits(record, credits + pay);
  if (!(pay > 0)) return;

  // Room for the two messages first: a full disk stops the run before the
  // trader is paid, not between the payment and its messages. Then the
  // journal, so that a cut anywhere after it is carried on, not repeated.
  JournalRecord& j = run.journal.record;
  j.messagesBefore = ReserveMessageSpace(run.game, run.console, kMessagesPerTrader);
  j.stage = side == Side::kGood ? JournalStage::kFederationTrader : JournalStage::kUndergroundTrader;
  j.trader = n;
  j.creditsBefore = before;
  j.creditsAfter = CreditsBytes(record);
  JournalStep(run);
  WriteTrader(run.game, run.console, n, record);
  if (pay < static_cast<double>(amount)) ++p.totals[Index(side)].heldAtCeiling;
  ReportPayment(run, p, n, side, name, pay);
}

void PayTrader(Run& run, Payday& p, std::uint16_t n, Side side) {
  AtSafePoint(run);
  // Lines written before a long stretch of traders who are not paid are
  // shown meanwhile.
  FlushConsoleWhenDue(run.console);
  TraderRecord record;
  ReadTrader(run.game, run.console, n, record);
  PayReadTrader(run, p, n, side, record);
}

void ResolveTrader(Run& run, Payday& p, const JournalRecord& cut, Side side);

// A part: its announcement and every trader; or, carrying on a part cut off
// at a trader (`cut`), that trader resolved and the traders after it.
void RunPart(Run& run, Payday& p, Side side, const JournalRecord* cut) {
  p.ran[Index(side)] = true;
  if (side == Side::kGood) {
    WriteProgressLine(run, 10, "  " + kBulletText + " The Federation passes out paychecks...");
    if (cut == nullptr) Announce(run, p, side);
  } else {
    if (cut == nullptr) Announce(run, p, side);
    WriteProgressLine(run, 10, "  " + kBulletText + " The Underground funds its Rebels...");
  }
  std::uint32_t first = 1;
  if (cut != nullptr) {
    ResolveTrader(run, p, *cut, side);
    first = std::uint32_t{cut->trader} + 1;
  }
  const std::uint16_t count = TraderCount(run.game.Config);
  for (std::uint32_t n = first; n <= count; ++n) PayTrader(run, p, static_cast<std::uint16_t>(n), side);
  if (side == Side::kGood) WriteLine(run.console, "");
}

// The parts that a payday still has to make: all of them, or from where a
// cut-off payday stands.
void RunParts(Run& run, Payday& p, const JournalRecord* cut) {
  const JournalStage stage = cut != nullptr ? cut->stage : JournalStage::kStarted;
  const bool federationDone =
      stage == JournalStage::kUndergroundAnnouncement || stage == JournalStage::kUndergroundTrader;
  if (!p.rules.NG && !federationDone)
    RunPart(run, p, Side::kGood, stage == JournalStage::kFederationTrader ? cut : nullptr);
  if (!p.rules.NE) RunPart(run, p, Side::kEvil, stage == JournalStage::kUndergroundTrader ? cut : nullptr);
}

// The game files on disk first, then the journal marked complete.
void FinishPayday(Run& run) {
  if (run.preview) {
    run.journal.record.complete = true;
    return;
  }
  // The lines so far are shown while the files are synced, which may take
  // a while.
  FlushConsole(run.console);
  SyncGameFiles(run.game, run.console);
  const HostResult result = CompleteJournal(run.journal);
  if (Failed(result)) JournalFailed(run, result);
}

// The trader whose payment was in progress at the cut: paid once, with both
// messages, whatever step the cut came after.
void ResolveTrader(Run& run, Payday& p, const JournalRecord& cut, Side side) {
  AtSafePoint(run);
  TraderRecord record;
  ReadTrader(run.game, run.console, cut.trader, record);
  const SixByteReal credits = CreditsBytes(record);
  if (credits == cut.creditsBefore) {
    PayReadTrader(run, p, cut.trader, side, record);  // not paid yet: the step afresh
  } else if (credits == cut.creditsAfter) {
    // Paid: its messages, whole or not, are written anew.
    CutBackMessages(run.game, run.console, cut.messagesBefore, kMessagesPerTrader);
    ReserveMessageSpace(run.game, run.console, kMessagesPerTrader);
    SixByteReal before = cut.creditsBefore;
    const double pay = SixByteRealToDouble(credits) - SixByteRealToDouble(before);
    ReportPayment(run, p, cut.trader, side, TraderName(record), pay);
  } else {
    WriteProgressLine(run, 12,
                      "      " + kBulletText + " " + TrimRight(TraderName(record)) + " (#" +
                          DecimalText(cut.trader) + ") has changed since the cut and is left as it is...");
  }
}

void WritePreviewLines(Run& run, const Payday& p) {
  for (const Side side : {Side::kGood, Side::kEvil}) {
    if (!p.ran[Index(side)]) continue;
    const PartTotals& t = p.totals[Index(side)];
    Text line = kBulletText + " Preview: " + DecimalText(t.traders) +
                (side == Side::kGood ? " good" : " evil") + (t.traders == 1 ? " trader" : " traders") +
                " would receive " + TrimLeft(GroupedNumber(t.credits, 10, 0)) + " credits";
    if (t.heldAtCeiling > 0) line += " (" + DecimalText(t.heldAtCeiling) + " held at the ceiling)";
    WriteProgressLine(run, 14, line + "; nothing was written.");
  }
  if (!p.ran[0] && !p.ran[1]) WriteProgressLine(run, 14, kBulletText + " Preview: nothing was written.");
}

// The payday's lines scroll in a window from the cursor's row down to row
// 23, below the banner; set once, for a completion and a payday alike.
void ConfinePaydayLines(Run& run) {
  if (run.paydayWindow) return;
  SetWindow(run.console, 1, CursorRow(run.console), 80, 23);
  run.paydayWindow = true;
}

// Completes the cut-off payday in the journal, with the rules stored there.
void CompleteCutOff(Run& run, const JournalRecord& cut) {
  ConfinePaydayLines(run);
  Payday p;
  p.rules = cut.rules;
  p.gameDate = GameDateTextOf(cut.gameDay, run.calendar);
  WriteProgressLine(
      run, 14,
      kBulletText + " Completing the payday of " + TrimLeft(TrimRight(p.gameDate)) + " that was cut off...");
  // An announcement that may have been cut: the game's log goes back to
  // where it stood, and the announcement is made again.
  if (cut.stage == JournalStage::kFederationAnnouncement ||
      cut.stage == JournalStage::kUndergroundAnnouncement)
    CutBackGameLog(run.game, run.console, cut.logLinesBefore, 1);
  RunParts(run, p, &cut);
  FinishPayday(run);
  if (run.preview) WritePreviewLines(run, p);
}

}  // namespace

std::int64_t GoodTraderPay(const PayRules& r, std::int32_t alignment, std::int32_t experience) {
  // With the options' ranges each product stays below 2^42: no overflow.
  return (std::int64_t{alignment} - r.GAR) * r.GA + r.GB + (std::int64_t{experience} - r.GER) * r.GE;
}

std::int64_t EvilTraderPay(const PayRules& r, std::int32_t alignment, std::int32_t experience) {
  return (Magnitude(alignment) - Magnitude(r.EAR)) * r.EA + r.EB + (std::int64_t{experience} - r.EER) * r.EE;
}

double PayUnderCeiling(double credits, double pay) {
  return credits + pay > kCreditCeiling ? kCreditCeiling - credits : pay;
}

void CarryOnCutOffPayday(Run& run) {
  HostResult failure;
  switch (
      ReadJournal(run.game.Dir, run.preview ? OpenMode::kRead : OpenMode::kUpdate, run.journal, failure)) {
    case JournalFound::kNone: return;
    case JournalFound::kDamaged:
      // Never acted on: left for the sysop to look at.
      WriteProgressLine(run, 12, kBulletText + " KELVORAN.JNL is damaged; nothing was paid...");
      if (Failed(failure))
        run.warnings.lines.push_back("KEL-VORAN: " + Printable(run.game.DataPath + kJournalName) + ": " +
                                     HostErrorText(failure));
      throw ProgramExit{kExitJournalDamaged, ""};
    case JournalFound::kFound: break;
  }
  const JournalRecord found = run.journal.record;
  if (found.complete) {
    CloseJournal(run.journal);
    return;
  }
  // The run log, when asked for, is opened early, so that it holds the
  // completion too.
  if (ParamSlot(run.params, "LOG") != 0 && !run.preview) StartRunLog(run);
  CompleteCutOff(run, found);
}

void RunPayday(Run& run) {
  WriteProgressLine(run, 15, kBulletText + " Checking Day...");
  if (!run.rules.PayDay) {
    WriteProgressLine(run, 12, kBulletText + " Today is not PayDay...");
    if (run.preview) WritePreviewLines(run, Payday{});
    return;
  }
  const std::int32_t today = DateToDays(run.calendar, TodayText(run.calendar));
  const JournalRecord& last = run.journal.record;
  if (run.journal.known && last.complete && last.day == today && !run.again) {
    WriteProgressLine(run, 12,
                      kBulletText + " Today's payday was made at " +
                          TrimLeft(TimeText(run.calendar, kStampFlags, last.clock)) + "...");
    if (run.preview) WritePreviewLines(run, Payday{});
    return;
  }
  Payday p;
  p.rules = run.rules;
  p.gameDate = run.gameDate;
  JournalRecord started;
  started.day = today;
  started.clock = ClockText();
  started.gameDay = GameDay(run.game.Config);
  started.rules = run.rules;
  if (run.preview) {
    run.journal.known = true;
    run.journal.record = started;
  } else {
    const HostResult created = CreateJournal(run.game.Dir, run.journal, started);
    if (Failed(created)) JournalFailed(run, created);
  }
  ConfinePaydayLines(run);
  RunParts(run, p, nullptr);
  FinishPayday(run);
  WriteProgressLine(run, 15, kBulletText + " KELVORAN run is complete...");
  if (run.preview) WritePreviewLines(run, p);
}

}  // namespace kv

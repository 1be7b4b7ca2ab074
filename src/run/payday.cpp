#include "run/payday.h"

#include "console/console.h"
#include "gamedata/game_config.h"
#include "gamedata/game_files.h"
#include "program_exit.h"
#include "run/run_log.h"

namespace kv {
namespace {

enum class Side { kGood, kEvil };

std::int64_t Magnitude(std::int32_t v) { return v < 0 ? -std::int64_t{v} : std::int64_t{v}; }

Text TimeStamp(const Run& run) { return TimeText(run.calendar, kStampFlags, ClockText()); }

Text Announcement(const Run& run, const char* opening) {
  return Text(opening) + TrimLeft(TimeStamp(run)) + "~c" + " on " + "~2" +
         TrimLeft(TrimRight(GameDateText(run.game, run.calendar))) + " " + "~Z" + "~Z";
}

void SendMessageLine(Run& run, std::uint16_t n, const Text& text, std::int16_t tag) {
  AppendTraderMessage(run.game, run.console,
                      MakeTraderMessage(text, n, tag, TimeStamp(run), GameDateText(run.game, run.calendar)));
}

void PayTrader(Run& run, std::uint16_t n, Side side, TraderRecord& record) {
  AtSafePoint(run);
  ReadTrader(run.game, run.console, n, record);
  const Text name = TraderName(record);
  if (name.empty() || TraderActive(record) == 0) return;
  const PayRules& r = run.rules;
  const std::int32_t alignment = TraderAlignment(record);
  const std::int32_t experience = TraderExperience(record);
  const bool qualifies = side == Side::kGood ? alignment >= r.GAR && experience >= r.GER
                                             : alignment <= r.EAR && experience >= r.EER;
  if (!qualifies) return;
  const std::int64_t amount =
      side == Side::kGood ? GoodTraderPay(r, alignment, experience) : EvilTraderPay(r, alignment, experience);
  const double credits = TraderCredits(record);
  const double pay = PayUnderCeiling(credits, static_cast<double>(amount));
  SetTraderCredits(record, credits + pay);
  if (!(pay > 0)) return;

  // Room for the two messages first: a full disk stops the run before the
  // trader is paid, not between the payment and its messages.
  ReserveMessageSpace(run.game, run.console, 2);
  WriteTrader(run.game, run.console, n, record);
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
  WriteRunLogLine(run.log, head + " receives " + amountText + " credits...");
  if (side == Side::kGood) {
    SendMessageLine(run, n, "~cFor your assistance in fighting the onslaught of Evil Scum,", -4);
    SendMessageLine(run, n, "~cyou are awarded a paycheck totaling ~2" + amountText + "~c" + " Credits!", 0);
  } else {
    SendMessageLine(run, n, "~cFor assisting the struggling rebellion against the Federation,", 0);
    SendMessageLine(run, n,
                    "~GKAL DURAK ~cand the ~GUNDERGROUND ~cslip you ~2" + amountText + "~c" + " Credits!", 0);
  }
}

void PayAll(Run& run, Side side) {
  TraderRecord record;
  const std::uint16_t count = TraderCount(run.game.Config);
  for (std::uint32_t n = 1; n <= count; ++n) PayTrader(run, static_cast<std::uint16_t>(n), side, record);
}

}  // namespace

// With the options' ranges each product stays below 2^42: no 64-bit overflow.
std::int64_t GoodTraderPay(const PayRules& r, std::int32_t alignment, std::int32_t experience) {
  return (std::int64_t{alignment} - r.GAR) * r.GA + r.GB + (std::int64_t{experience} - r.GER) * r.GE;
}

std::int64_t EvilTraderPay(const PayRules& r, std::int32_t alignment, std::int32_t experience) {
  return (Magnitude(alignment) - Magnitude(r.EAR)) * r.EA + r.EB + (std::int64_t{experience} - r.EER) * r.EE;
}

double PayUnderCeiling(double credits, double pay) {
  return credits + pay > kCreditCeiling ? kCreditCeiling - credits : pay;
}

void RunPayday(Run& run) {
  const Text bullet(1, kBullet);
  WriteProgressLine(run, 15, bullet + " Checking Day...");
  if (!run.rules.PayDay) {
    WriteProgressLine(run, 12, bullet + " Today is not PayDay...");
    return;
  }
  SetWindow(run.console, 1, CursorRow(run.console), 80, 23);
  if (!run.rules.NG) {
    WriteProgressLine(run, 10, "  " + bullet + " The Federation passes out paychecks...");
    AppendGameLogLine(run, Announcement(run, "~Z~Z~c The~G FEDERATION~c passed out paychecks at ~2"));
    PayAll(run, Side::kGood);
    WriteLine(run.console, "");
  }
  if (!run.rules.NE) {
    AppendGameLogLine(run, Announcement(run, "~Z~Z~c The~G UNDERGROUND~c funded its rebels at ~2"));
    WriteProgressLine(run, 10, "  " + bullet + " The Underground funds its Rebels...");
    PayAll(run, Side::kEvil);
  }
  WriteProgressLine(run, 15, bullet + " KELVORAN run is complete...");
}

}  // namespace kv

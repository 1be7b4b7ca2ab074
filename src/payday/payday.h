// payday/: the payday run: traders paid in journalled batches, the counts of a payday, a preview's end.
//
// The payday run: the Federation pays good traders, the Underground funds
// evil ones. Traders are read and paid in batches; each batch with a paid
// trader is a step of the journal, made durable before the batch's writes,
// so that a payday cut off anywhere is completed by the next run, once.
#pragma once

#include <cstdint>

#include "journal/journal_format.h"
#include "run/run.h"

namespace kv {

// The traders read, paid and written in one go.
constexpr std::uint16_t kTradersPerBatch = 256;
static_assert(kTradersPerBatch <= kMostPaidPerBatch);

// The amounts, in 64-bit arithmetic: every amount within the 32-bit range is
// what 32-bit arithmetic gives, and a larger one is not wrapped around (the
// ceiling then holds it).
std::int64_t GoodTraderPay(const PayRules& rules, std::int32_t alignment, std::int32_t experience);
std::int64_t EvilTraderPay(const PayRules& rules, std::int32_t alignment, std::int32_t experience);

// The pay after the ceiling: no payment raises credits above 2,000,000,000.
double PayUnderCeiling(double credits, double pay);

// The amount as the console and the messages show it: grouped, no decimals.
Text AmountText(double pay);
// The two message lines of a paid trader, showing `amount` (AmountText),
// stamped with `time` and `gameDate`.
void AppendMessageRecords(std::string& bytes, Part part, std::uint16_t trader, const Text& amount,
                          const Text& time, const Text& gameDate);
// The text of a part's announcement in the game's log.
Text PartAnnouncement(Part part, const Text& time, const Text& gameDate);

// Where a payday stands: what of it is still to be made.
struct PaydayPosition {
  bool announced[2] = {false, false};    // the Federation's, the Underground's announcement
  std::uint32_t nextTrader[2] = {1, 1};  // the first trader of each part not looked at yet
};

// The payday's lines scroll in a window from the cursor's row down to row
// 23, below the banner; set once, for a completion and a payday alike.
void ConfinePaydayLines(Run& run);
// The credits field of a trader record.
SixByteReal CreditsAt(const std::uint8_t* record);
// A paid trader's progress line showing `amount` (AmountText), on the
// console and in the run log, as a payday and its completion show one.
void ShowPaidTrader(Run& run, std::string_view name, std::string_view amount);
// A trader paid by this run, counted in the part's totals once the trader's
// credits are written.
void CountPaidTrader(Run& run, Part part, double pay, bool held);
// A trader of a payday cut off whom the run before paid: counted in the
// payday's totals, with no line.
void CountEarlierPaidTrader(Run& run, Part part, double pay, bool held);
// Whether the ceiling held the payment of the trader whose record is at
// `record` down: the formula gives more than `pay`.
bool HeldAtCeiling(const PayRules& rules, Part part, const std::uint8_t* record, double pay);
// Room for `records` message records, made before any of their traders is
// paid: a disk too full for them stops the payday there, and says how much
// room is missing.
void ReserveRoomForMessages(Run& run, std::uint64_t records);
// The message records that the parts of a payday under `rules` named by
// `parts` (the Federation's, the Underground's) would append, as its plans
// would count them: every trader read, a batch at a time, and nothing
// written. A read that ends early is `read`.
std::uint64_t MessagesOfPayday(Run& run, const PayRules& rules, const bool parts[2], FileStep& read);
// What the payday paid, as its kDone entry records it.
PaydaySummary SummaryOf(const PaydayProgress& progress, const PaydayEntry& payday);
// Writes the credits of the batch's paid traders `lowest` to `highest` in one
// write, from the batch's records in run.traders (read from trader `first`
// on): the records between go back as they were read.
void WritePaidCredits(Run& run, std::uint32_t first, std::uint32_t lowest, std::uint32_t highest);

// Goes on with a payday that the journal holds from `position` on, with its
// rules and game day, to its completion.
void CarryOnPayday(Run& run, const PaydayEntry& payday, const PaydayPosition& position);
// The payday: nothing on a day that is not a payday, or when today's payday
// was made already (unless AGAIN); else both parts, journalled.
void RunPayday(Run& run);

}  // namespace kv

// The payday run: the Federation pays good traders, the Underground funds
// evil ones; each paid trader's record is rewritten and the trader gets a
// two-line message.
#pragma once

#include <cstdint>

#include "run/run.h"

namespace kv {

constexpr double kCreditCeiling = 2000000000.0;

// The amounts, in 64-bit arithmetic: every amount within the 32-bit range is
// what 32-bit arithmetic gives, and a larger one is not wrapped around (the
// ceiling then holds it).
std::int64_t GoodTraderPay(const PayRules& rules, std::int32_t alignment, std::int32_t experience);
std::int64_t EvilTraderPay(const PayRules& rules, std::int32_t alignment, std::int32_t experience);

// The pay after the ceiling: no payment raises credits above 2,000,000,000.
double PayUnderCeiling(double credits, double pay);

// At start-up, once the game files are open and locked: a payday that the
// journal holds and that was cut off is completed, with the rules stored
// there. A damaged journal ends the run (exit code 65), nothing touched.
void CarryOnCutOffPayday(Run& run);
// The payday: nothing on a day that is not a payday, or when today's payday
// was made already (unless AGAIN); else both parts, journalled.
void RunPayday(Run& run);

}  // namespace kv

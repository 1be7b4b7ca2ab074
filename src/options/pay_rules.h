// The pay settings of one run and the ranges of the numeric ones, in a
// header of their own: the journal keeps them with each payday (and reads
// back only values within the ranges), and the option table names their
// fields and clamps the options to the same ranges. Beside them the credit
// ceiling, which the payday pays under and the journal checks its amounts
// against.
#pragma once

#include <cstdint>

namespace kv {

// No payment raises a trader's credits above this, so no one payment is
// larger.
constexpr double kCreditCeiling = 2000000000.0;

// The pay settings of one run: the options of the same names.
struct PayRules {
  bool NG = false;
  bool NE = false;
  std::int32_t GAR = 1000;
  std::int32_t GER = 1000;
  std::int32_t GB = 10000;
  std::int32_t GA = 5;
  std::int32_t GE = 5;
  std::int32_t EAR = -1000;
  std::int32_t EER = 1000;
  std::int32_t EB = 1000;
  std::int32_t EA = 2;
  std::int32_t EE = 2;
  bool PayDay = false;
};

// The range a numeric pay setting is clamped to.
struct PayRange {
  std::int32_t low = 0;
  std::int32_t high = 0;
};

constexpr PayRange kAlignmentAtLeast{1, 2000000};   // GAR
constexpr PayRange kExperienceAtLeast{1, 2000000};  // GER, EER
constexpr PayRange kBasePay{0, 1000000};            // GB, EB
constexpr PayRange kCreditsPerPoint{0, 1000};       // GA, GE, EA, EE
constexpr PayRange kAlignmentAtMost{-2000000, -1};  // EAR

// The range of the numeric pay setting `field`.
constexpr PayRange PayRangeOf(std::int32_t PayRules::*field) {
  if (field == &PayRules::GAR) return kAlignmentAtLeast;
  if (field == &PayRules::GER || field == &PayRules::EER) return kExperienceAtLeast;
  if (field == &PayRules::GB || field == &PayRules::EB) return kBasePay;
  if (field == &PayRules::EAR) return kAlignmentAtMost;
  return kCreditsPerPoint;  // GA, GE, EA, EE
}

}  // namespace kv

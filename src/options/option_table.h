// The options of the program, one row each: the names the command line is
// checked against, the pay options' fields and clamps, and the lines of the
// usage text. A new option is one row here.
#pragma once

#include <cstdint>
#include <span>

#include "options/pay_rules.h"
#include "text/text.h"

namespace kv {

enum class OptionValue : std::uint8_t {
  kNone,    // presence alone counts
  kNumber,  // a signed 32-bit number, clamped
  kDays,    // weekday digits and R
  kPath,    // a DOS or POSIX path
};

struct OptionRow {
  const char* name;  // upper case, without the prefix
  OptionValue value = OptionValue::kNone;
  // The run pays nothing and writes nothing: beside a parameter file, where
  // it would be ignored, the command line is refused rather than paying.
  bool writesNothing = false;
  // The pay option's field in PayRules and its range, PayRangeOf the field
  // (kNumber only).
  std::int32_t PayRules::*field = nullptr;
  std::int32_t low = 0, high = 0;
  // How the usage text shows it ("/GAR:n" when null) and what it says; a
  // row without a text is shown on another row's line.
  const char* shownAs = nullptr;
  const char* usage = nullptr;
};

std::span<const OptionRow> Options();
// The row of an option name (upper case, without prefix); null for none.
const OptionRow* FindOption(const Text& name);

}  // namespace kv

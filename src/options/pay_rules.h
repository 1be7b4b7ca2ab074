// The pay settings of one run, in a header of their own: the journal keeps
// them with each payday, and the option table names their fields.
#pragma once

#include <cstdint>

namespace kv {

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

}  // namespace kv

// Result codes of file steps and their report on the console.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace kv {

struct Console;

// The result code of the most recent file step; 0 is success.
struct IoState {
  std::uint16_t result = 0;
};

// The "**ERROR** ..." message of a result code; empty for codes without one.
Text IoErrorMessage(std::uint16_t code);

// Takes the result of the last step (resetting it to 0). On a failure writes
// the code's message line (when it has one) and a line of two blanks, the
// description and "." on the console in the current colour, and returns
// true. It never ends the run itself.
bool CheckIoResult(Console& console, IoState& io, const Text& operationText);

}  // namespace kv

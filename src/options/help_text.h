// The three help pages, shown between key waits by ShowHelp, and the usage
// text of --help.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace kv {

const std::vector<std::vector<std::string>>& HelpPages();

// The exit statuses of the program and what ends with each, as the usage
// text and the manual page list them.
struct ExitStatus {
  const char* codes;  // "0", "129, 143", "other"
  const char* ending;
};
std::span<const ExitStatus> ExitStatuses();

// The text of --help: every option with its range and default, the exit
// statuses, and the manual page's name; each line ended by "\n".
std::string UsageText();

}  // namespace kv

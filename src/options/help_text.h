// The three help pages, shown between key waits by ShowHelp, and the usage
// text of --help.
#pragma once

#include <string>
#include <vector>

namespace kv {

const std::vector<std::vector<std::string>>& HelpPages();

// The text of --help: every option with its range and default, the exit
// statuses, and the manual page's name; each line ended by "\n".
std::string UsageText();

}  // namespace kv

// The three help pages, shown between key waits by ShowHelp and printed
// without waits by --help.
#pragma once

#include <string>
#include <vector>

namespace kv {

const std::vector<std::vector<std::string>>& HelpPages();

// The pages for standard output: their lines without the "Press any
// key..." prompts, each ended by "\n".
std::string HelpTextWithoutWaits();

}  // namespace kv

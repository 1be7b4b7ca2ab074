// Result codes of file steps: the "**ERROR** ..." messages the report of a
// failed step shows, and the outcome of one step on a game file as a value,
// which the run turns into its report and exit code.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_files.h"
#include "text/text.h"

namespace kv {

// The "**ERROR** ..." message of a result code; empty for codes without one.
Text IoErrorMessage(std::uint16_t code);

// The report of a failed step: the code's message line (when it has one),
// then a line of two blanks, the description and ".".
std::vector<Text> IoReportLines(std::uint16_t code, const Text& description);

enum class GameFileId : std::uint8_t { kConfig, kTraders, kMessages, kLog };

constexpr const char* GameFileName(GameFileId id) {
  switch (id) {
    case GameFileId::kConfig: return "TWCFIG.DAT";
    case GameFileId::kTraders: return "TWUSER.DAT";
    case GameFileId::kMessages: return "TWSMF.DAT";
    case GameFileId::kLog: return "TWOPENG.DAT";
  }
  return "";
}

// A step and the description it is reported with.
enum class StepKind : std::uint8_t {
  kOpen,       // "OPENING " path
  kClose,      // "CLOSING " path
  kConfig,     // path (the steps on TWCFIG.DAT carry no verb)
  kSeekRead,   // "SEEKING During READ, Record #" n ", " path
  kRead,       // "READING Record #" n ", " path
  kReadFile,   // "READING " path (a look at what an appended file holds)
  kSeekWrite,  // "SEEKING During WRITE, Record #" n ", " path
  kWrite,      // "WRITING Record #" n ", " path
  kSeekEnd,    // "SEEKING During WRITE, End Of File, " path
  kWriteFile,  // "WRITING " path
};

// What one step on a game file did: the file, the step, the record number
// its description shows, and the result (0 success).
struct FileStep {
  GameFileId file = GameFileId::kTraders;
  StepKind kind = StepKind::kOpen;
  std::uint64_t record = 0;
  HostResult result;
};

inline bool Failed(const FileStep& step) { return Failed(step.result); }

}  // namespace kv

// diagnostics/: what the program says on standard error: warnings, and why a run ended with an error.
//
// What the run says on standard error: warnings, and the line that explains
// why a run ended with an error. Never written to the console or a file.
// When standard error is the systemd journal, each line starts with its
// priority (sd-daemon's "<3>" for an error, "<4>" for a warning), so that the
// journal keeps it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kv {

enum class Priority { kError = 3, kWarning = 4 };

struct DiagnosticLine {
  Priority priority = Priority::kWarning;
  std::string text;
};

// The lines of a run. Those about the options are shown once the options are
// read, before anything is written; the rest when the run has ended.
struct Warnings {
  std::vector<DiagnosticLine> lines;
  std::size_t shown = 0;  // the first lines, written to standard error already
};

// Adds "KEL-VORAN: warning: " and the text, its control bytes shown as "?".
void Warn(Warnings& warnings, const std::string& text);
// Adds "KEL-VORAN: " and the text of an error, its control bytes as "?".
void Complain(Warnings& warnings, const std::string& text);
// Writes the lines not shown yet to standard error.
void ShowWarnings(Warnings& warnings);
// Writes one line to standard error at once: the text as given (the caller
// puts "KEL-VORAN: " in front), "<N>" before it for the journal.
void WriteErrorLine(Priority priority, const std::string& text);
// A text for a line: control bytes (0x00 to 0x1F, 0x7F) as "?".
std::string Printable(const std::string& text);

// True when standard error is the systemd journal's stream: JOURNAL_STREAM
// names the device and inode of the descriptor.
bool StandardErrorIsJournal();
// The line as written: "<N>" before it for the journal.
std::string LineFor(Priority priority, const std::string& text, bool journal);

}  // namespace kv

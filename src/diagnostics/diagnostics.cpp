// The lines for standard error: warnings and errors with their prefix, their
// control bytes made printable, and the systemd journal's priority in front;
// and their writing there.
#include "diagnostics/diagnostics.h"

#include "host/host_files.h"

namespace kv {
namespace {

// One whole line on standard error, written through the host layer so that
// an interrupted write is made again. A line that cannot be written is lost:
// there is nowhere left to say so.
void WriteStandardError(const std::string& line) { WriteAll(2, line); }

}  // namespace

std::string Printable(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

void Warn(Warnings& warnings, const std::string& text) {
  warnings.lines.push_back(DiagnosticLine{Priority::kWarning, "KEL-VORAN: warning: " + Printable(text)});
}

void Complain(Warnings& warnings, const std::string& text) {
  warnings.lines.push_back(DiagnosticLine{Priority::kError, "KEL-VORAN: " + Printable(text)});
}

std::string LineFor(Priority priority, const std::string& text, bool journal) {
  if (!journal) return text + "\n";
  return "<" + std::to_string(static_cast<int>(priority)) + ">" + text + "\n";
}

void ShowWarnings(Warnings& warnings) {
  const bool journal = StandardErrorIsJournal();
  for (; warnings.shown < warnings.lines.size(); ++warnings.shown) {
    const DiagnosticLine& line = warnings.lines[warnings.shown];
    WriteStandardError(LineFor(line.priority, line.text, journal));
  }
}

void WriteErrorLine(Priority priority, const std::string& text) {
  WriteStandardError(LineFor(priority, text, StandardErrorIsJournal()));
}

}  // namespace kv

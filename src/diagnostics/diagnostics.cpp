// The lines for standard error as texts: warnings and errors with their
// prefix, their control bytes made printable, and the systemd journal's
// priority in front.
#include "diagnostics/diagnostics.h"

namespace kv {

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

}  // namespace kv

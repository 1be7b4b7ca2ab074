#include "text/text.h"

#include <cstdio>
#include <limits>

#include "text/host_files_posix.h"

namespace kv {

Text Cut(const Text& s, std::size_t n) { return s.size() > n ? s.substr(0, n) : s; }

Text Replicate(int n, char c) {
  if (n <= 0) return Text();
  return Text(static_cast<std::size_t>(n), c);
}

Text StripSpaces(const Text& s) {
  Text out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

Text TrimRight(const Text& s) {
  std::size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ') --end;
  return s.substr(0, end);
}

Text TrimLeft(const Text& s) {
  std::size_t start = 0;
  while (start < s.size() && s[start] == ' ') ++start;
  return s.substr(start);
}

Text PadText(const Text& s, int width, bool padAfter) {
  const int length = static_cast<int>(s.size());
  if (length >= width) return s;
  const Text blanks = Replicate(width - length, ' ');
  return padAfter ? s + blanks : blanks + s;
}

Text CenterText(const Text& s, int width) {
  const int length = static_cast<int>(s.size());
  if (length >= width) return s;
  const int front = (width - length) / 2;
  return PadText(PadText(s, width - front, true), width, false);
}

Text IntText(std::int32_t v, int width) { return PadText(std::to_string(v), width, false); }

Text GroupedNumber(double x, int width, int decimals) {
  if (decimals > 24) decimals = 24;
  if (decimals < 0) decimals = 0;
  if (width < 0) width = 0;
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%*.*f", width, decimals, x);
  Text s = buffer;
  // p is the 1-based position of the first of the last three digits before
  // the point; a comma goes in front of it while a digit stands before it.
  int p = decimals == 0 ? static_cast<int>(s.size()) - 2 : static_cast<int>(s.size()) - decimals - 3;
  int count = 0;
  while (p > 1 && s[p - 2] >= '0' && s[p - 2] <= '9') {
    s.insert(static_cast<std::size_t>(p - 1), 1, ',');
    ++count;
    p -= 3;
  }
  for (; count > 0; --count)
    if (!s.empty() && s[0] == ' ') s.erase(0, 1);
  return s;
}

std::int32_t TextToInt(const Text& s) {
  const Text t = StripSpaces(s);
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) return 0;
  std::int64_t value = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return 0;
    value = value * 10 + (t[i] - '0');
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return 0;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(value);
}

bool FileExists(const Text& name) {
  const Text cut = Cut(name, 79);
  if (StripSpaces(cut).empty()) return false;
  const HostPath host = ResolveHostPath(cut);
  return host.result == 0 && IsRegularFile(host.path);
}

}  // namespace kv

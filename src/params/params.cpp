#include "params/params.h"

#include <limits>

namespace kv {
namespace {

bool KeyMatches(const Text& key, const Text& upperName) {
  if (upperName == "?") return key == "?" || key == "H" || key == "HELP";
  return key == upperName;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Text UpperAscii(const Text& s) {
  Text out = s;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

ParamEntry SplitParameter(const Text& item) {
  ParamEntry entry;
  const std::size_t colon = item.find(kParamSeparator);
  if (colon == Text::npos) {
    entry.Key = Cut(UpperAscii(item), kParamTextLength);
  } else {
    entry.Key = Cut(UpperAscii(item.substr(0, colon)), kParamTextLength);
    entry.Value = Cut(UpperAscii(item.substr(colon + 1)), kParamTextLength);
  }
  if (!entry.Key.empty() && (entry.Key[0] == '-' || entry.Key[0] == '/')) entry.Key.erase(0, 1);
  return entry;
}

std::size_t FillParameterTable(ParameterTable& table, const std::vector<Text>& items) {
  table = ParameterTable{};
  const std::size_t n = items.size() < kParamEntries ? items.size() : kParamEntries;
  for (std::size_t i = 0; i < n; ++i) table.entries[i] = SplitParameter(items[i]);
  return items.size() - n;
}

std::vector<Text> ParameterFileLines(const std::string& contents) {
  std::string text = contents.substr(0, contents.find('\x1A'));
  std::vector<Text> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    Text line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(TrimRight(Cut(line, kParamLineLength)));
    start = end + 1;
  }
  return lines;
}

std::uint8_t ParamSlot(const ParameterTable& table, const Text& name) {
  const Text upper = UpperAscii(name);
  for (std::size_t i = 0; i < kParamEntries; ++i)
    if (KeyMatches(table.entries[i].Key, upper)) return static_cast<std::uint8_t>(i + 1);
  return 0;
}

bool ParamExists(const ParameterTable& table, const Text& name) { return ParamSlot(table, name) != 0; }

Text ParamText(const ParameterTable& table, const Text& name) {
  const std::uint8_t slot = ParamSlot(table, name);
  return slot == 0 ? Text() : table.entries[slot - 1].Value;
}

std::int32_t ParamNumber(const ParameterTable& table, const Text& name) {
  const Text value = ParamText(table, name);
  std::size_t i = 0;
  while (i < value.size() && value[i] == ' ') ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  int base = 10;
  if (i < value.size() && value[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == value.size()) return 0;
  std::int64_t number = 0;
  for (; i < value.size(); ++i) {
    const int digit = HexDigit(value[i]);
    if (digit < 0 || digit >= base) return 0;
    number = number * base + digit;
    if (number > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return 0;
  }
  if (negative) number = -number;
  if (number > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(number);
}

}  // namespace kv

#include "params/params.h"

namespace kv {
namespace {

bool KeyMatches(const Text& key, const Text& upperName) {
  if (upperName == "?") return key == "?" || key == "H" || key == "HELP";
  return key == upperName;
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

bool ReadParamNumber(const Text& value, std::int32_t& number) {
  std::string_view text = value;
  while (!text.empty() && text[0] == ' ') text.remove_prefix(1);
  // The sign comes before the "$" of a hexadecimal number: "-$10" is -16.
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  return SignedFromDigits(negative, text, base, number);
}

std::int32_t ParamNumber(const ParameterTable& table, const Text& name) {
  std::int32_t number = 0;
  return ReadParamNumber(ParamText(table, name), number) ? number : 0;
}

}  // namespace kv

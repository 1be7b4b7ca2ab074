// The parameter table: words split into key and value, a parameter file's
// bytes taken into lines, the lookups, and numbers read from values.
#include "params/params.h"

namespace kv {
namespace {

// Turns command-line words or file lines into a fixed table and answers lookups by name.
// FillParameterTable has SplitParameter make each key and value; ParamSlot finds the first
// matching key, and the other lookups build on its slot. File bytes may come in pieces of any size
// through TakeParameterBytes, and EndParameterFile must follow the last piece, or a final line
// without a line end is lost. The number readers first split off sign and base, then convert the
// digits.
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

bool IsInputSwitchKey(const Text& key) { return key == "K" || key == "NOIDLE"; }

bool IsInputSwitchWord(const Text& word) {
  const Text upper = UpperAscii(word);
  // The whole rest of the word must be the name, so "/K:1" is no switch word.
  return !upper.empty() && (upper[0] == '/' || upper[0] == '-') && IsInputSwitchKey(upper.substr(1));
}

ParamEntry SplitParameter(const Text& item) {
  ParamEntry entry;
  // Splitting at the first colon keeps later ones in the value: "/DP:C:\GAME" gives the key DP and
  // the value "C:\GAME".
  const std::size_t colon = item.find(kParamSeparator);
  if (colon == Text::npos) {
    entry.Key = Cut(UpperAscii(item), kParamTextLength);
  } else {
    entry.Key = Cut(UpperAscii(item.substr(0, colon)), kParamTextLength);
    entry.Value = Cut(UpperAscii(item.substr(colon + 1)), kParamTextLength);
  }
  // Only one prefix character goes, and only after the cut, so the prefix counts toward the 40
  // characters.
  if (!entry.Key.empty() && (entry.Key[0] == '-' || entry.Key[0] == '/')) entry.Key.erase(0, 1);
  // The line above leaves "-QUIET" for this word. The comparison uses the text as given, so
  // "--QUIET" does not match.
  if (item.substr(0, colon) == kQuietLongWord) entry.Key = "QUIET";
  return entry;
}

std::size_t FillParameterTable(ParameterTable& table, const std::vector<Text>& items) {
  // This clears fromFile too, so a caller sets that flag after filling.
  table = ParameterTable{};
  const std::size_t n = items.size() < kParamEntries ? items.size() : kParamEntries;
  for (std::size_t i = 0; i < n; ++i) {
    table.entries[i] = SplitParameter(items[i]);
    // Set after the split, whose result replaces the whole entry.
    table.entries[i].word = Cut(items[i], kParamLineLength);
  }
  return items.size() - n;
}

namespace {

void EndLine(ParameterFileReader& r) {
  Text line = r.line;
  // The CR goes before the cut, so a line of 255 characters ending in CR LF keeps them all.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  r.lines.push_back(TrimRight(Cut(line, kParamLineLength)));
  r.line.clear();
  r.inLine = false;
  if (r.lines.size() == kParamEntries) r.done = true;
}

}  // namespace

void TakeParameterBytes(ParameterFileReader& r, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Checked only when another byte is there: input that ends exactly with its 20th line does not
    // set more.
    if (r.done) {
      r.more = true;
      return;
    }
    if (r.taken == kParamFileMaxBytes) {
      r.done = r.more = true;
      return;
    }
    ++r.taken;
    const char c = bytes[i];
    if (c == '\x1A') {  // Ctrl-Z ends the text
      EndParameterFile(r);
      return;
    }
    if (c == '\n') {
      EndLine(r);
      continue;
    }
    r.inLine = true;
    // One character more than a line keeps: room for the CR of a CR LF end.
    if (r.line.size() <= kParamLineLength) r.line += c;
  }
}

void EndParameterFile(ParameterFileReader& r) {
  // Makes a second call harmless, as after a Ctrl-Z, which has ended the text already.
  if (r.done) return;
  if (r.inLine) EndLine(r);
  r.done = true;
}

std::vector<Text> ParameterFileLines(const std::string& contents) {
  ParameterFileReader reader;
  TakeParameterBytes(reader, contents);
  EndParameterFile(reader);
  return reader.lines;
}

// Slots count from 1, so that 0 can mean none. Unused entries have empty keys, so an empty name
// would match one of them.
std::uint8_t ParamSlot(const ParameterTable& table, const Text& name) {
  const Text upper = UpperAscii(name);
  for (std::size_t i = 0; i < kParamEntries; ++i)
    if (KeyMatches(table.entries[i].Key, upper)) return static_cast<std::uint8_t>(i + 1);
  return 0;
}

bool ParamExists(const ParameterTable& table, const Text& name) { return ParamSlot(table, name) != 0; }

// Empty both for a missing option and for one without a value; ParamSlot tells them apart.
Text ParamText(const ParameterTable& table, const Text& name) {
  const std::uint8_t slot = ParamSlot(table, name);
  return slot == 0 ? Text() : table.entries[slot - 1].Value;
}

namespace {

// A value text as a number is written: blanks, a sign, "$" for a
// hexadecimal number, then what must be its digits.
struct NumberText {
  bool negative = false;
  int base = 10;
  std::string_view digits;
};

// The digits are a view into value, which must outlive the result.
NumberText SplitNumber(const Text& value) {
  NumberText n;
  std::string_view text = value;
  while (!text.empty() && text[0] == ' ') text.remove_prefix(1);
  // The sign comes before the "$" of a hexadecimal number: "-$10" is -16.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    n.negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (!text.empty() && text[0] == '$') {
    n.base = 16;
    text.remove_prefix(1);
  }
  n.digits = text;
  return n;
}

}  // namespace

bool ReadParamNumber(const Text& value, std::int32_t& number) {
  const NumberText n = SplitNumber(value);
  return SignedFromDigits(n.negative, n.digits, n.base, number);
}

// Tells a number that is too large from text that is no number: "2147483648" gives true, "12X" and
// an empty value give false.
bool ParamNumberOutOfRange(const Text& value) {
  const NumberText n = SplitNumber(value);
  const char* digits = n.base == 16 ? "0123456789ABCDEFabcdef" : "0123456789";
  std::int32_t number = 0;
  return !n.digits.empty() && n.digits.find_first_not_of(digits) == std::string_view::npos &&
         !SignedFromDigits(n.negative, n.digits, n.base, number);
}

// A missing option also reads as 0, so ApplyPayOptions asks ParamSlot first.
std::int32_t ParamNumber(const ParameterTable& table, const Text& name) {
  std::int32_t number = 0;
  return ReadParamNumber(ParamText(table, name), number) ? number : 0;
}

}  // namespace kv

// The text and number helpers. Numbers are written and read here without
// regard to the locale; a whole amount is grouped in integer arithmetic.
#include "text/text.h"

#include <charconv>
#include <limits>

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

Text IntText(std::int32_t v, int width) { return PadText(DecimalText(v), width, false); }

namespace {

// Below 2^53 in magnitude every whole double is exactly a 64-bit integer.
constexpr double kExactWholeLimit = 9007199254740992.0;

// GroupedNumber of a whole number without decimals, in integer arithmetic:
// the digits with "," between groups of three, behind the blanks that pad
// it to `width` less one blank per comma.
Text GroupedWholeNumber(std::int64_t v, int width) {
  char digits[24];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, v);
  const int length = static_cast<int>(r.ptr - digits);
  const int sign = v < 0 ? 1 : 0;
  const int commas = (length - sign - 1) / 3;
  const int blanks = width - length - commas > 0 ? width - length - commas : 0;
  // The grouped digits are made in place, then the text once.
  char grouped[32];
  char* out = grouped;
  if (sign) *out++ = '-';
  // The first group holds what the groups of three leave over.
  int next = (length - sign) % 3 == 0 ? 3 : (length - sign) % 3;
  for (int i = sign; i < length; ++i) {
    if (next == 0) {
      *out++ = ',';
      next = 3;
    }
    *out++ = digits[i];
    --next;
  }
  Text s;
  s.reserve(static_cast<std::size_t>(blanks) + static_cast<std::size_t>(out - grouped));
  s.append(static_cast<std::size_t>(blanks), ' ');
  s.append(grouped, static_cast<std::size_t>(out - grouped));
  return s;
}

}  // namespace

Text GroupedNumber(double x, int width, int decimals) {
  if (decimals > 24) decimals = 24;
  if (decimals < 0) decimals = 0;
  if (width < 0) width = 0;
  // Credits are whole: they take the integer path. Minus zero ("-0") does not.
  if (decimals == 0 && x > -kExactWholeLimit && x < kExactWholeLimit && x != 0 &&
      static_cast<double>(static_cast<std::int64_t>(x)) == x)
    return GroupedWholeNumber(static_cast<std::int64_t>(x), width);
  char buffer[400];  // the digits of the largest double, a point and 24 decimals
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals);
  Text s = PadText(Text(buffer, r.ec == std::errc() ? r.ptr : buffer), width, false);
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
  std::int32_t value = 0;
  return ReadSignedDecimal(StripSpaces(s), value) ? value : 0;
}

Text ListText(const std::vector<Text>& items, const char* conjunction) {
  Text out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? Text(" ") + conjunction + " " : Text(", ");
    out += items[i];
  }
  return out;
}

Text DecimalText(std::int64_t v) {
  Text out;
  AppendDecimal(out, v);
  return out;
}

void AppendDecimal(std::string& out, std::int64_t v) {
  char buffer[24];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, r.ptr);
}

bool ReadDigits(std::string_view digits, int base, std::uint64_t max, std::uint64_t& value) {
  value = 0;
  // from_chars takes no sign for an unsigned type, so "+", "-" and blanks
  // are characters that do not belong to the number.
  const char* end = digits.data() + digits.size();
  std::uint64_t read = 0;
  const std::from_chars_result r = std::from_chars(digits.data(), end, read, base);
  if (digits.empty() || r.ec != std::errc() || r.ptr != end || read > max) return false;
  value = read;
  return true;
}

bool ReadSignedDecimal(std::string_view text, std::int32_t& value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  return SignedFromDigits(negative, text, 10, value);
}

bool SignedFromDigits(bool negative, std::string_view digits, int base, std::int32_t& value) {
  value = 0;
  constexpr std::uint64_t kLargest = std::numeric_limits<std::int32_t>::max();
  std::uint64_t magnitude = 0;
  if (!ReadDigits(digits, base, negative ? kLargest + 1 : kLargest, magnitude)) return false;
  value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                             : static_cast<std::int64_t>(magnitude));
  return true;
}

}  // namespace kv

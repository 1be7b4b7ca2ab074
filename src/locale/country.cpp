// A locale's date and time formats read into the country settings, and the
// code page 437 upper-case map.
#include "locale/country.h"

#include <vector>

namespace kv {
namespace {

// A format as a list of conversions ('d', 'm', 'y', 'H', 'M', ...) with the
// literal text in front of each; flags and the E and O modifiers dropped.
struct Piece {
  std::string before;
  char conversion;
};

// Cuts the format at its conversions: "%d.%m.%Y" gives d with nothing before it, then m and Y each
// with "." before them, and an empty tail. On false, pieces may already hold some conversions, so
// callers must drop them.
bool Tokenize(const std::string& format, std::vector<Piece>& pieces, std::string& tail) {
  std::string literal;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      literal += format[i];
      continue;
    }
    ++i;
    while (i < format.size() &&
           (format[i] == '-' || format[i] == '_' || format[i] == '0' || format[i] == '^' ||
            format[i] == '#' || format[i] == 'E' || format[i] == 'O'))
      ++i;
    if (i == format.size()) return false;
    pieces.push_back(Piece{literal, format[i]});
    literal.clear();
  }
  tail = literal;
  return true;
}

// Spells out the shorthand conversions so that Tokenize sees the single fields: "%D" becomes three
// conversions with "/" between them. It makes one pass only, so shorthands inside ampm stay as
// they are.
std::string Expand(const std::string& format, const std::string& ampm) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      const char c = format[i + 1];
      if (c == 'D') {
        out += "%m/%d/%y";
        ++i;
        continue;
      }
      if (c == 'F') {
        out += "%Y-%m-%d";
        ++i;
        continue;
      }
      if (c == 'T') {
        out += "%H:%M:%S";
        ++i;
        continue;
      }
      if (c == 'R') {
        out += "%H:%M";
        ++i;
        continue;
      }
      if (c == 'r') {
        out += ampm;
        ++i;
        continue;
      }
      out += format[i];
      out += c;
      ++i;
      continue;
    }
    out += format[i];
  }
  return out;
}

char FieldOf(char conversion) {
  switch (conversion) {
    case 'd':
    case 'e': return 'd';
    case 'm': return 'm';
    case 'y':
    case 'Y': return 'y';
    // The zero still takes a place in the order string, so "%d %B %Y" gives d, zero, y and matches
    // none of the known orders.
    default: return 0;
  }
}

bool UsableSeparator(const std::string& s) {
  // The upper bound keeps out the bytes of UTF-8 sequences and 0x7F, which the Windows side puts
  // for a character outside ASCII; the lower one keeps out blanks and controls.
  return s.size() == 1 && static_cast<unsigned char>(s[0]) > ' ' && static_cast<unsigned char>(s[0]) < 0x7F;
}

}  // namespace

CountryInfo DefaultCountryInfo() { return CountryInfo{}; }

bool ReadDateFormat(const std::string& format, CountryInfo& info) {
  std::vector<Piece> pieces;
  std::string tail;
  if (!Tokenize(Expand(format, ""), pieces, tail) || pieces.size() != 3) return false;
  std::string order;
  for (const Piece& p : pieces) order += FieldOf(p.conversion);
  std::int16_t code;
  if (order == std::string("mdy", 3))
    code = 0;
  else if (order == std::string("dmy", 3))
    code = 1;
  else if (order == std::string("ymd", 3))
    code = 2;
  else
    return false;
  // Both separators must be equal, for info has room for one: "%d-%m/%Y" fails here, and so does
  // "%Y. %m. %d.", whose separators are two characters long.
  if (!pieces[0].before.empty() || !UsableSeparator(pieces[1].before) || pieces[1].before != pieces[2].before)
    return false;
  // info is written only after the last check, which is what leaves it untouched on false.
  info.dateOrder = code;
  info.dateSeparator = pieces[1].before[0];
  return true;
}

bool ReadTimeFormat(const std::string& format, const std::string& ampmFormat, CountryInfo& info) {
  std::vector<Piece> pieces;
  std::string tail;
  if (!Tokenize(Expand(format, ampmFormat), pieces, tail)) return false;
  // Looks for an hour directly followed by minutes and ignores the rest, so "%I:%M:%S %p" gives
  // ":". Writing i + 1 < size also holds for an empty list, where size - 1 would wrap round.
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    const char hour = pieces[i].conversion;
    if ((hour == 'H' || hour == 'I' || hour == 'k' || hour == 'l') && pieces[i + 1].conversion == 'M') {
      if (!UsableSeparator(pieces[i + 1].before)) return false;
      info.timeSeparator = pieces[i + 1].before[0];
      return true;
    }
  }
  return false;
}

UpperCaseTable Cp437UpperCaseTable() {
  UpperCaseTable table;
  // Each byte first stands for itself, because the array starts with no set values and bytes not
  // named below must stay unchanged. An int counter is needed: a std::uint8_t would never reach
  // 256.
  for (int c = 0; c < 256; ++c) table[c] = static_cast<std::uint8_t>(c);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 'A');
  struct Pair {
    std::uint8_t small, capital;
  };
  static constexpr Pair kPairs[] = {{0x81, 0x9A},
                                    {0x84, 0x8E},
                                    {0x86, 0x8F},
                                    {0x82, 0x90},
                                    {0x87, 0x80},
                                    {0x91, 0x92},
                                    {0x94, 0x99},
                                    {0xA4, 0xA5},
                                    // accented small letters without an accented capital
                                    {0x83, 'A'},
                                    {0x85, 'A'},
                                    {0xA0, 'A'},
                                    {0x88, 'E'},
                                    {0x89, 'E'},
                                    {0x8A, 'E'},
                                    {0x8B, 'I'},
                                    {0x8C, 'I'},
                                    {0x8D, 'I'},
                                    {0xA1, 'I'},
                                    {0x93, 'O'},
                                    {0x95, 'O'},
                                    {0xA2, 'O'},
                                    {0x96, 'U'},
                                    {0x97, 'U'},
                                    {0xA3, 'U'},
                                    {0x98, 'Y'}};
  for (const Pair& p : kPairs) table[p.small] = p.capital;
  return table;
}

std::string CountryUpperCase(const UpperCaseTable& table, const std::string& text) {
  std::string out = text;
  // The cast comes before the indexing because char may be signed: the byte 0x81 would otherwise
  // be a negative index.
  for (char& c : out) c = static_cast<char>(table[static_cast<std::uint8_t>(c)]);
  return out;
}

}  // namespace kv

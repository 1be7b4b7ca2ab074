// The lines of kelvoran-game's listings: the game's texts as glyphs (without
// their colour codes unless raw), padded by screen columns, one line a
// record.
#include "listing/game_listing.h"

#include <cinttypes>
#include <cstdio>

#include "console/cp437.h"

namespace kv {
namespace {

// The first snprintf only measures, the second writes. Its size is one more than the string's, for
// the terminating zero, which lands on the string's own terminator. A formatting error gives an
// empty string. The values pass through C varargs, so each must match its conversion exactly and
// strings must come as char pointers.
std::string Format(const char* format, auto... values) {
  const int size = std::snprintf(nullptr, 0, format, values...);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  std::snprintf(out.data(), out.size() + 1, format, values...);
  return out;
}

}  // namespace

std::string ShownText(const std::string& text, bool raw, bool utf8) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A tilde with nothing after it is no code and is shown: "~1Bob~" becomes "Bob~".
    if (!raw && text[i] == '~' && i + 1 < text.size()) {
      ++i;
      continue;
    }
    AppendGlyph(out, static_cast<std::uint8_t>(text[i]), utf8);
  }
  return out;
}

// Counts every byte not of the form 10xxxxxx, so a two-byte glyph is one column and gets two
// blanks at width 3. A text that is too wide is returned whole, not cut.
std::string PaddedText(const std::string& text, std::size_t width) {
  std::size_t columns = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++columns;
  return columns >= width ? text : text + std::string(width - columns, ' ');
}

// The widths must stay equal to those in TraderLine, or the columns drift apart.
std::string TraderHeading() {
  return Format("%5s  %-41s %6s %11s %11s %15s", "#", "name", "active", "alignment", "experience", "credits");
}

// The name goes through PaddedText because printf's own width counts bytes and would pad UTF-8
// glyphs too little. The temporary strings behind the c_str() calls live until Format has
// returned.
std::string TraderLine(std::uint32_t n, const TraderRecord& r, bool raw, bool utf8) {
  return Format("%5" PRIu32 "  %s %6u %11" PRId32 " %11" PRId32 " %15s", n,
                PaddedText(ShownText(TraderName(r), raw, utf8), 41).c_str(), unsigned{TraderActive(r)},
                TraderAlignment(r), TraderExperience(r),
                TrimLeft(GroupedNumber(TraderCredits(r), 0, 0)).c_str());
}

std::string MessageHeading() {
  return Format("%5s %4s  %-11s  %-8s  %s", "to", "tag", "time", "date", "text");
}

// The time and date are shown raw whatever `raw` says, so a tilde in them stays visible; only the
// message text loses its colour codes.
std::string MessageLine(const TraderMessageRecord& r, bool raw, bool utf8) {
  using namespace message_field;
  return Format("%5u %4d  %-11s  %-8s  %s", unsigned{GetUint16(&r.bytes[kRecipient])},
                int{GetInt16(&r.bytes[kTag])},
                ShownText(GetCountedString(&r.bytes[kTime], kTimeCapacity), true, utf8).c_str(),
                ShownText(GetCountedString(&r.bytes[kDate], kDateCapacity), true, utf8).c_str(),
                ShownText(GetCountedString(&r.bytes[kText], kTextCapacity), raw, utf8).c_str());
}

std::string LogHeading() { return Format("%-11s  %-8s  %s", "time", "date", "text"); }

std::string LogLine(const GameLogRecord& r, bool raw, bool utf8) {
  using namespace log_field;
  return Format("%-11s  %-8s  %s",
                ShownText(GetCountedString(&r.bytes[kTime], kTimeCapacity), true, utf8).c_str(),
                ShownText(GetCountedString(&r.bytes[kDate], kDateCapacity), true, utf8).c_str(),
                ShownText(GetCountedString(&r.bytes[kText], kTextCapacity), raw, utf8).c_str());
}

}  // namespace kv

// The glyphs of code page 437, and each byte's form on the terminal: UTF-8,
// or an ASCII look-alike.
#include "console/cp437.h"

#include <cstring>

namespace kv {
namespace {

// Glyphs of 0x00 to 0x1F (0x00 shows as a blank) and of 0x80 to 0xFF.
constexpr char32_t kLowGlyphs[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                     0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                     0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                     0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

constexpr char32_t kHighGlyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

char32_t Cp437Glyph(std::uint8_t c) {
  if (c < 0x20) return kLowGlyphs[c];
  if (c == 0x7F) return 0x2302;
  if (c >= 0x80) return kHighGlyphs[c - 0x80];
  return c;
}

bool Cp437HighByteOf(char32_t cp, std::uint8_t& byte) {
  for (std::size_t i = 0; i < 128; ++i) {
    if (kHighGlyphs[i] != cp) continue;
    byte = static_cast<std::uint8_t>(0x80 + i);
    return true;
  }
  return false;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // (one append of the whole sequence: a glyph's bytes are not appended one
  // at a time)
  char bytes[3];
  std::size_t n = 0;
  if (cp < 0x80) {
    bytes[n++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    bytes[n++] = static_cast<char>(0xC0 | (cp >> 6));
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    bytes[n++] = static_cast<char>(0xE0 | (cp >> 12));
    bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  out.append(bytes, n);
}

void AppendGlyph(std::string& out, std::uint8_t c, bool utf8) {
  if (utf8) {
    AppendUtf8(out, Cp437Glyph(c));
  } else if (c >= 0x20 && c < 0x7F) {
    out += static_cast<char>(c);
  } else if (c == 0xFE) {
    out += '*';
  } else if (c == 0xC4) {
    out += '-';
  } else {
    out += '?';
  }
}

namespace {

// Whether the byte is printable ASCII, which every terminal shows as itself.
bool Plain(char c) { return static_cast<unsigned char>(c) - 0x20u < 0x5Fu; }

// Whether all eight bytes of `w` are printable ASCII: none below 0x20 and
// none above 0x7E (the high bit of each byte of the two sums says so).
bool AllPlain(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighBits = 0x8080808080808080u;
  const std::uint64_t below = (w - kOnes * 0x20) & ~w;
  const std::uint64_t above = (w + kOnes * (0x7F - 0x7E)) | w;  // 0x7F and up set the high bit
  return ((below | above) & kHighBits) == 0;
}

}  // namespace

void AppendGlyphs(std::string& out, std::string_view text, bool utf8) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* run = p;
    // Eight bytes at a time while they are all plain, then byte by byte.
    for (std::uint64_t w = 0; end - p >= 8 && (std::memcpy(&w, p, 8), AllPlain(w));) p += 8;
    while (p < end && Plain(*p)) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) return;
    AppendGlyph(out, static_cast<std::uint8_t>(*p++), utf8);
  }
}

}  // namespace kv

// Code page 437 for the console: how each of the 256 characters is shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// The Unicode code point of the glyph the DOS screen showed for byte c,
// control characters included (0x01 is U+263A, 0x7F is U+2302).
char32_t Cp437Glyph(std::uint8_t c);

// The byte from 0x80 to 0xFF whose glyph is `cp` (what a typed letter such
// as U+00E9 is in the code page); false when there is none.
bool Cp437HighByteOf(char32_t cp, std::uint8_t& byte);

// Appends the byte's glyph to `out`: UTF-8 when `utf8`, else the ASCII
// look-alike (0xFE as "*", 0xC4 as "-", printable ASCII as itself, anything
// else as "?"). Never appends a control character.
void AppendGlyph(std::string& out, std::uint8_t c, bool utf8);
// AppendGlyph of each byte of `text`; printable ASCII goes over in runs.
void AppendGlyphs(std::string& out, std::string_view text, bool utf8);

// Appends code point cp to `out` as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace kv

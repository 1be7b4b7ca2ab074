// Text and number helpers. Texts are byte strings of code page 437
// characters; a blank is the space character (32) only.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

using Text = std::string;

constexpr std::size_t kMaxTextLength = 255;

// n copies of c; the empty text for n of 0 or less.
Text Replicate(int n, char c);
// The text without any blank, inner blanks included.
Text StripSpaces(const Text& s);
Text TrimLeft(const Text& s);
Text TrimRight(const Text& s);
// Pads with blanks to `width`: behind the text when `padAfter`, else in front.
// A text at least `width` long is returned unchanged; nothing is ever cut.
Text PadText(const Text& s, int width, bool padAfter);
// Centres in `width`: the smaller half of the missing width goes in front.
Text CenterText(const Text& s, int width);
// Decimal text of v, right-aligned in at least `width` characters.
Text IntText(std::int32_t v, int width);
// Fixed-point text of x with "," between groups of three digits (see the
// definition for how the commas take the places of leading blanks).
Text GroupedNumber(double x, int width, int decimals);
// The whole decimal number the text holds once its blanks are removed, with an
// optional sign; 0 for anything else or a value outside 32 bits.
std::int32_t TextToInt(const Text& s);
// True when `name` (cut to 79 characters) names an existing regular file.
// The file is not opened; no search path is used.
bool FileExists(const Text& name);

// The first n characters of s.
Text Cut(const Text& s, std::size_t n);

}  // namespace kv

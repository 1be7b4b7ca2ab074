// text/: texts and numbers: code page 437 byte strings, trimming and padding, grouped numbers, digits read.
//
// Text and number helpers. Texts are byte strings of code page 437
// characters; a blank is the space character (32) only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

using Text = std::string;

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

// The first n characters of s.
Text Cut(const Text& s, std::size_t n);
// The items as a list in a sentence: "A", "A or B", "A, B or C" (with the
// conjunction given).
Text ListText(const std::vector<Text>& items, const char* conjunction);

// Numbers are written and read here only, without regard to the locale.
// The decimal digits of v, preceded by "-" when negative.
Text DecimalText(std::int64_t v);
void AppendDecimal(std::string& out, std::int64_t v);
// Reads the whole of `digits` as an unsigned number in `base` (10 or 16;
// hexadecimal digits in either case). False for an empty text, a sign or any
// other character, or a value above `max`.
bool ReadDigits(std::string_view digits, int base, std::uint64_t max, std::uint64_t& value);
// The digits as in ReadDigits, negated when `negative`: a signed 32-bit
// number; false for anything else or a value outside 32 bits.
bool SignedFromDigits(bool negative, std::string_view digits, int base, std::int32_t& value);
// An optional "+" or "-" followed by decimal digits, as a signed 32-bit
// number; false for anything else or a value outside 32 bits.
bool ReadSignedDecimal(std::string_view text, std::int32_t& value);

}  // namespace kv

// The game's six-byte real to a double and back.
#include "gamedata/six_byte_real.h"

#include <cmath>

namespace kv {
namespace {

// Converts by splitting a number into exponent, 39-bit fraction and sign, leaving the leading 1
// out of the stored bytes. The constant 2^39 stands for that leading 1 in the arithmetic and for
// the sign bit in the stored form, so the sign is masked off before the 1 is added.
constexpr std::uint64_t kFractionOne = std::uint64_t{1} << 39;

}  // namespace

double SixByteRealToDouble(const SixByteReal& r) {
  const int exponent = r.bytes[0];
  if (exponent == 0) return 0.0;
  std::uint64_t fraction = 0;
  for (int i = 5; i >= 1; --i) fraction = (fraction << 8) | r.bytes[i];
  const bool negative = (fraction >> 39) & 1;
  fraction &= kFractionOne - 1;
  // For 3.0 the exponent is 130 and the fraction 2^38: (2^39 + 2^38) * 2^(130 - 129 - 39) = 3.
  const double magnitude = std::ldexp(static_cast<double>(kFractionOne + fraction), exponent - 129 - 39);
  return negative ? -magnitude : magnitude;
}

SixByteReal DoubleToSixByteReal(double x) {
  SixByteReal r;
  // Infinities and NaN give zero too, not the largest value.
  if (x == 0.0 || !std::isfinite(x)) return r;
  const bool negative = x < 0;
  int power = 0;
  const double mantissa = std::frexp(std::fabs(x), &power);  // 0.5 <= mantissa < 1
  // frexp's mantissa is half the format's 1-to-2 range, so its power is one higher and the bias
  // 129 becomes 128: 3.0 is 0.75 * 2^2, exponent 130.
  int exponent = power + 128;
  std::uint64_t fraction =
      static_cast<std::uint64_t>(std::nearbyint((2.0 * mantissa - 1.0) * static_cast<double>(kFractionOne)));
  // Rounding can carry the fraction up to 2^39, the sign's place; the value is then the next power
  // of two. The range tests follow because this raises the exponent.
  if (fraction == kFractionOne) {
    fraction = 0;
    ++exponent;
  }
  if (exponent < 1) return r;
  if (exponent > 255) {
    exponent = 255;
    fraction = kFractionOne - 1;
  }
  if (negative) fraction |= kFractionOne;
  r.bytes[0] = static_cast<std::uint8_t>(exponent);
  for (int i = 1; i <= 5; ++i) r.bytes[i] = static_cast<std::uint8_t>(fraction >> (8 * (i - 1)));
  return r;
}

}  // namespace kv

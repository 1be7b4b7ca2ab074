// The game's six-byte real, in which a trader's credits are kept:
//   byte 0     exponent e, biased by 129; e = 0 means 0 whatever follows
//   bytes 1-5  fraction f, 39 bits, byte 1 least significant; the top bit of
//              byte 5 is the sign s
//   value = (-1)^s * 2^(e - 129) * (1 + f / 2^39)
// Whole numbers up to 2^40 in size are held exactly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kv {

constexpr std::size_t kSixByteRealSize = 6;

struct SixByteReal {
  std::array<std::uint8_t, kSixByteRealSize> bytes{};
};

double SixByteRealToDouble(const SixByteReal& r);
// Rounds to the nearest value the format holds; 0 for values too small for
// it, the largest value for values too large.
SixByteReal DoubleToSixByteReal(double x);

}  // namespace kv

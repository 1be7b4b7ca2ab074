// Integers as little-endian bytes, the lowest byte first: the one coding of
// the numbers in the game's records and in the journal's entries. Signed
// numbers are two's complement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv {

// The `n` bytes (at most 8) at `p` as a number.
constexpr std::uint64_t LoadLittleEndian(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = n; i > 0; --i) v = (v << 8) | p[i - 1];
  return v;
}

// The lowest `n` bytes (at most 8) of `v` at `p`.
constexpr void StoreLittleEndian(std::uint8_t* p, std::uint64_t v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The lowest `n` bytes (at most 8) of `v` after the end of `b`.
inline void AppendLittleEndian(std::string& b, std::uint64_t v, std::size_t n) {
  char bytes[8];
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(v >> (8 * i));
  b.append(bytes, n);
}

// Fields at a byte address.
constexpr std::uint16_t GetUint16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(LoadLittleEndian(p, 2));
}
constexpr std::uint32_t GetUint32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(LoadLittleEndian(p, 4));
}
constexpr std::int16_t GetInt16(const std::uint8_t* p) { return static_cast<std::int16_t>(GetUint16(p)); }
constexpr std::int32_t GetInt32(const std::uint8_t* p) { return static_cast<std::int32_t>(GetUint32(p)); }
constexpr void PutUint16(std::uint8_t* p, std::uint16_t v) { StoreLittleEndian(p, v, 2); }
constexpr void PutUint32(std::uint8_t* p, std::uint32_t v) { StoreLittleEndian(p, v, 4); }
constexpr void PutInt16(std::uint8_t* p, std::int16_t v) { PutUint16(p, static_cast<std::uint16_t>(v)); }
constexpr void PutInt32(std::uint8_t* p, std::int32_t v) { PutUint32(p, static_cast<std::uint32_t>(v)); }

// Fields after the end of a byte string.
inline void AppendUint8(std::string& b, std::uint8_t v) { b.push_back(static_cast<char>(v)); }
inline void AppendUint16(std::string& b, std::uint16_t v) { AppendLittleEndian(b, v, 2); }
inline void AppendUint32(std::string& b, std::uint32_t v) { AppendLittleEndian(b, v, 4); }
inline void AppendUint64(std::string& b, std::uint64_t v) { AppendLittleEndian(b, v, 8); }
inline void AppendInt16(std::string& b, std::int16_t v) { AppendUint16(b, static_cast<std::uint16_t>(v)); }
inline void AppendInt32(std::string& b, std::int32_t v) { AppendUint32(b, static_cast<std::uint32_t>(v)); }

}  // namespace kv

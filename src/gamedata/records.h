// The records of the game's four data files. Each file is a plain sequence
// of fixed-length records (no header, no trailer); record p starts at byte
// p * length. Integers are little-endian two's complement. A CountedString
// of capacity N is one length byte L followed by N character bytes, of which
// the first L count; the bytes behind them are carried unchanged.
//
// A record in memory is its file form byte for byte; the fields are read and
// written at their offsets, so every byte the program does not interpret
// (the reserved stretches below) goes back exactly as it was read.
//
// TWCFIG.DAT, GameConfigRecord, 354 bytes, one record:
//     0  61  reserved
//    61   2  InitialGameDay   int16   the day GameDay takes when it is 0
//    63  64  reserved
//   127   2  TraderCount      uint16  highest trader record number
//   129  19  reserved
//   148   2  GameDay          int16   day number of the game's date
//   150 204  reserved
//
// TWUSER.DAT, TraderRecord, 1426 bytes; trader n is record n (record 0 is
// never touched):
//     0  42  Name             CountedString 41; empty: no trader
//    42   1  Active           uint8   0: passed over
//    43 1367 reserved
//  1410   4  Alignment        int32
//  1414   4  Experience       int32
//  1418   2  reserved
//  1420   6  Credits          six-byte real (six_byte_real.h)
//
// TWSMF.DAT, TraderMessageRecord, 186 bytes, one line of a message:
//     0 161  Text             CountedString 160, with the game's colour codes
//   161   2  Recipient        uint16  trader record number
//   163   2  Tag              int16   line code (-4 or 0)
//   165  12  Time             CountedString 11
//   177   9  Date             CountedString 8
//
// TWOPENG.DAT, GameLogRecord, 182 bytes, one line of the game's log:
//     0 161  Text             CountedString 160
//   161  12  Time             CountedString 11
//   173   9  Date             CountedString 8
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gamedata/six_byte_real.h"
#include "text/little_endian.h"
#include "text/text.h"

namespace kv {

constexpr std::size_t kGameConfigRecordSize = 354;
constexpr std::size_t kTraderRecordSize = 1426;
constexpr std::size_t kTraderMessageRecordSize = 186;
constexpr std::size_t kGameLogRecordSize = 182;

namespace config_field {
constexpr std::size_t kInitialGameDay = 61;
constexpr std::size_t kTraderCount = 127;
constexpr std::size_t kGameDay = 148;
}  // namespace config_field

namespace trader_field {
constexpr std::size_t kName = 0, kNameCapacity = 41;
constexpr std::size_t kActive = 42;
constexpr std::size_t kAlignment = 1410;
constexpr std::size_t kExperience = 1414;
constexpr std::size_t kCredits = 1420;
}  // namespace trader_field

namespace message_field {
constexpr std::size_t kText = 0, kTextCapacity = 160;
constexpr std::size_t kRecipient = 161;
constexpr std::size_t kTag = 163;
constexpr std::size_t kTime = 165, kTimeCapacity = 11;
constexpr std::size_t kDate = 177, kDateCapacity = 8;
}  // namespace message_field

namespace log_field {
constexpr std::size_t kText = 0, kTextCapacity = 160;
constexpr std::size_t kTime = 161, kTimeCapacity = 11;
constexpr std::size_t kDate = 173, kDateCapacity = 8;
}  // namespace log_field

static_assert(config_field::kGameDay + 2 + 204 == kGameConfigRecordSize);
static_assert(trader_field::kName + 1 + trader_field::kNameCapacity == trader_field::kActive);
static_assert(trader_field::kActive + 1 + 1367 == trader_field::kAlignment);
static_assert(trader_field::kCredits + kSixByteRealSize == kTraderRecordSize);
static_assert(message_field::kText + 1 + message_field::kTextCapacity == message_field::kRecipient);
static_assert(message_field::kTime + 1 + message_field::kTimeCapacity == message_field::kDate);
static_assert(message_field::kDate + 1 + message_field::kDateCapacity == kTraderMessageRecordSize);
static_assert(log_field::kText + 1 + log_field::kTextCapacity == log_field::kTime);
static_assert(log_field::kTime + 1 + log_field::kTimeCapacity == log_field::kDate);
static_assert(log_field::kDate + 1 + log_field::kDateCapacity == kGameLogRecordSize);

struct GameConfigRecord {
  std::array<std::uint8_t, kGameConfigRecordSize> bytes{};
};
struct TraderRecord {
  std::array<std::uint8_t, kTraderRecordSize> bytes{};
};
struct TraderMessageRecord {
  std::array<std::uint8_t, kTraderMessageRecordSize> bytes{};
};
struct GameLogRecord {
  std::array<std::uint8_t, kGameLogRecordSize> bytes{};
};

static_assert(sizeof(GameConfigRecord) == kGameConfigRecordSize);
static_assert(sizeof(TraderRecord) == kTraderRecordSize);
static_assert(sizeof(TraderMessageRecord) == kTraderMessageRecordSize);
static_assert(sizeof(GameLogRecord) == kGameLogRecordSize);

// A CountedString field: reading takes exactly its L characters; writing
// stores the first `capacity` characters of the text and its length, and
// leaves the bytes behind them as they were.
Text GetCountedString(const std::uint8_t* field, std::size_t capacity);
// The same characters, in place.
std::string_view CountedStringView(const std::uint8_t* field, std::size_t capacity);
void PutCountedString(std::uint8_t* field, std::size_t capacity, std::string_view text);

std::int16_t InitialGameDay(const GameConfigRecord& r);
std::uint16_t TraderCount(const GameConfigRecord& r);
std::int16_t GameDay(const GameConfigRecord& r);
void SetGameDay(GameConfigRecord& r, std::int16_t day);

Text TraderName(const TraderRecord& r);
std::uint8_t TraderActive(const TraderRecord& r);
std::int32_t TraderAlignment(const TraderRecord& r);
std::int32_t TraderExperience(const TraderRecord& r);
double TraderCredits(const TraderRecord& r);
void SetTraderCredits(TraderRecord& r, double credits);

// A new message line; zero bytes behind its texts.
TraderMessageRecord MakeTraderMessage(std::string_view text, std::uint16_t recipient, std::int16_t tag,
                                      const Text& time, const Text& date);
// A new log line; zero bytes behind its texts.
GameLogRecord MakeGameLogRecord(const Text& text, const Text& time, const Text& date);

}  // namespace kv

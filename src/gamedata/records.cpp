// The fields of the game's records, read and written at their offsets, and
// new message and log records.
#include "gamedata/records.h"

#include <algorithm>
#include <cstring>

namespace kv {

Text GetCountedString(const std::uint8_t* field, std::size_t capacity) {
  return Text(CountedStringView(field, capacity));
}

// Byte 0 of the field is the length and the characters follow it. A length above the capacity is
// cut to it, so a stored 255 in a field of capacity 10 gives 10 characters and never reaches the
// next field. The view points into the record and is good only as long as those bytes are.
std::string_view CountedStringView(const std::uint8_t* field, std::size_t capacity) {
  return std::string_view(reinterpret_cast<const char*>(field + 1),
                          std::min<std::size_t>(field[0], capacity));
}

// The field needs capacity + 1 bytes, and the capacity must not exceed 255, as the length is kept
// in one byte (256 would be stored as 0). Longer text is cut; after shorter text the rest of the
// field keeps its old bytes.
void PutCountedString(std::uint8_t* field, std::size_t capacity, std::string_view text) {
  const std::size_t length = std::min(text.size(), capacity);
  field[0] = static_cast<std::uint8_t>(length);
  std::memcpy(field + 1, text.data(), length);
}

std::int16_t InitialGameDay(const GameConfigRecord& r) {
  return GetInt16(&r.bytes[config_field::kInitialGameDay]);
}

// Record 0 of TWUSER.DAT is not counted: a count of 2 goes with three records there.
std::uint16_t TraderCount(const GameConfigRecord& r) {
  return GetUint16(&r.bytes[config_field::kTraderCount]);
}

std::int16_t GameDay(const GameConfigRecord& r) { return GetInt16(&r.bytes[config_field::kGameDay]); }

void SetGameDay(GameConfigRecord& r, std::int16_t day) { PutInt16(&r.bytes[config_field::kGameDay], day); }

Text TraderName(const TraderRecord& r) {
  return GetCountedString(&r.bytes[trader_field::kName], trader_field::kNameCapacity);
}

std::uint8_t TraderActive(const TraderRecord& r) { return r.bytes[trader_field::kActive]; }

std::int32_t TraderAlignment(const TraderRecord& r) { return GetInt32(&r.bytes[trader_field::kAlignment]); }

std::int32_t TraderExperience(const TraderRecord& r) { return GetInt32(&r.bytes[trader_field::kExperience]); }

double TraderCredits(const TraderRecord& r) {
  SixByteReal real;
  std::copy_n(&r.bytes[trader_field::kCredits], kSixByteRealSize, real.bytes.begin());
  return SixByteRealToDouble(real);
}

// Six bytes hold fewer digits than a double, so TraderCredits may give back a slightly different
// amount than was set.
void SetTraderCredits(TraderRecord& r, double credits) {
  const SixByteReal real = DoubleToSixByteReal(credits);
  std::copy_n(real.bytes.begin(), kSixByteRealSize, &r.bytes[trader_field::kCredits]);
}

TraderMessageRecord MakeTraderMessage(std::string_view text, std::uint16_t recipient, std::int16_t tag,
                                      const Text& time, const Text& date) {
  using namespace message_field;
  TraderMessageRecord r;
  PutCountedString(&r.bytes[kText], kTextCapacity, text);
  PutUint16(&r.bytes[kRecipient], recipient);
  PutInt16(&r.bytes[kTag], tag);
  PutCountedString(&r.bytes[kTime], kTimeCapacity, time);
  PutCountedString(&r.bytes[kDate], kDateCapacity, date);
  return r;
}

// The stamps are stored as given, so they must already have the form LogTimeStamp and LogDateStamp
// produce.
GameLogRecord MakeGameLogRecord(const Text& text, const Text& time, const Text& date) {
  using namespace log_field;
  GameLogRecord r;
  PutCountedString(&r.bytes[kText], kTextCapacity, text);
  PutCountedString(&r.bytes[kTime], kTimeCapacity, time);
  PutCountedString(&r.bytes[kDate], kDateCapacity, date);
  return r;
}

}  // namespace kv

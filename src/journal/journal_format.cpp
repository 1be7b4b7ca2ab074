// The journal's entries as bytes: their encoding, the CRC-32, and their
// decoding with every field checked against what the program writes.
#include "journal/journal_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamedata/records.h"
#include "text/little_endian.h"

namespace kv {
namespace {

constexpr char kTag[4] = {'K', 'V', 'J', 'N'};
constexpr std::size_t kBeginSize = 23, kPaydaySize = 65, kAnnouncementSize = 38, kPaidSize = 22;
// From version 4 on: the bytes of a payday's summary.
constexpr std::size_t kSummarySize = 45;
static_assert(kPaydaysKept <= 255);
// A batch entry's payload before its paid traders; the count of them is its
// last two bytes.
constexpr std::size_t kBatchHeadSize = 40, kOldBatchHeadSize = 36;

std::size_t BatchHeadSize(std::uint16_t version) { return version >= 3 ? kBatchHeadSize : kOldBatchHeadSize; }
// No file of the game holds more records than this: a count above it is
// no count the program wrote.
constexpr std::uint64_t kMostRecords = std::uint64_t{1} << 40;

// The CRC-32 tables of the reflected polynomial 0xEDB88320, for eight bytes
// at a time ("slicing by 8"): table 0 is the CRC of each byte value, table k
// that of the byte followed by k zero bytes.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    t[0][n] = c;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (std::uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFFu];
  return t;
}

constexpr CrcTables kCrc = MakeCrcTables();

// --- writing ------------------------------------------------------------------

// Exactly `n` characters: the text, cut or filled with `fill`.
void PutChars(std::string& b, std::string_view text, std::size_t n, char fill) {
  const std::size_t kept = std::min(text.size(), n);
  b.append(text.data(), kept);
  b.append(n - kept, fill);
}

void PutCounted(std::string& b, const Text& text, std::size_t capacity) {
  const std::size_t length = text.size() < capacity ? text.size() : capacity;
  AppendUint8(b, static_cast<std::uint8_t>(length));
  PutChars(b, std::string_view(text).substr(0, length), capacity, '\0');
}

void PutReal(std::string& b, const SixByteReal& r) {
  b.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
}

void PutDouble(std::string& b, double v) {
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof v);
  std::memcpy(&bits, &v, sizeof bits);
  AppendUint64(b, bits);
}

void PutSummary(std::string& b, const PaydaySummary& s) {
  AppendUint8(b, static_cast<std::uint8_t>((s.afterCut ? 1 : 0) | (s.made[0] ? 2 : 0) | (s.made[1] ? 4 : 0)));
  for (const PartSum& part : s.parts) {
    AppendUint32(b, part.traders);
    PutDouble(b, part.credits);
    AppendUint32(b, part.heldAtCeiling);
  }
  AppendInt32(b, s.day);
  PutChars(b, s.clock, 8, '0');
}

// The ten pay values in the order they are stored. A payday's values lie in
// their ranges (PayRangeOf), which the options are clamped to.
constexpr std::int32_t PayRules::*kStoredValues[] = {
    &PayRules::GAR, &PayRules::GER, &PayRules::GB, &PayRules::GA, &PayRules::GE,
    &PayRules::EAR, &PayRules::EER, &PayRules::EB, &PayRules::EA, &PayRules::EE,
};

// Appends the entry's payload to `b`.
void PutPayload(std::string& b, const JournalEntry& e, std::uint16_t version) {
  switch (e.kind) {
    case EntryKind::kBegin:
      b.append(kTag, sizeof kTag);
      AppendUint16(b, version);
      AppendInt16(b, e.begin.game.initialGameDay);
      AppendUint16(b, e.begin.game.traderCount);
      AppendUint8(b, e.begin.lastPaydayKnown ? 1 : 0);
      AppendInt32(b, e.begin.lastPaydayDay);
      PutChars(b, e.begin.lastPaydayClock, 8, '0');
      break;
    case EntryKind::kPayday:
      AppendInt32(b, e.payday.day);
      PutChars(b, e.payday.clock, 8, '0');
      AppendInt16(b, e.payday.gameDay);
      PutCounted(b, e.payday.gameDate, 8);
      AppendUint8(b, e.payday.rules.NG ? 1 : 0);
      AppendUint8(b, e.payday.rules.NE ? 1 : 0);
      for (const auto field : kStoredValues) AppendInt32(b, e.payday.rules.*field);
      break;
    case EntryKind::kAnnouncement:
      AppendUint8(b, static_cast<std::uint8_t>(e.announcement.which));
      PutCounted(b, e.announcement.gameDate, 8);
      PutCounted(b, e.announcement.time, 11);
      AppendUint64(b, e.announcement.logLinesBefore);
      // a removal's day from version 3 on only
      PutChars(b,
               version >= 3 || e.announcement.which == Announcement::kInstall ? e.announcement.date : Text(),
               8, '\0');
      break;
    case EntryKind::kBatch:
      AppendUint8(b, static_cast<std::uint8_t>(e.batch.part));
      AppendUint16(b, e.batch.first);
      AppendUint16(b, e.batch.last);
      PutCounted(b, e.batch.gameDate, 8);
      PutCounted(b, e.batch.time, 11);
      AppendUint64(b, e.batch.messagesBefore);
      if (version >= 3) AppendUint32(b, e.batch.names);
      AppendUint16(b, static_cast<std::uint16_t>(e.batch.paid.size()));
      for (const PaidTrader& t : e.batch.paid) {
        AppendUint16(b, t.number);
        PutReal(b, t.before);
        PutReal(b, t.after);
        PutDouble(b, t.pay);
      }
      break;
    case EntryKind::kDone:
      if (version >= 4 && e.done.payday) PutSummary(b, e.done.summary);
      break;
    case EntryKind::kHistory:
      for (const PaydaySummary& s : e.history) PutSummary(b, s);
      break;
  }
}

// --- reading ------------------------------------------------------------------

// Reads the fields of a payload in order; `ok` turns false on a read past
// its end.
struct Fields {
  const std::uint8_t* p;
  std::size_t size;
  std::size_t at = 0;
  bool ok = true;

  const std::uint8_t* Take(std::size_t n) {
    static const std::uint8_t kZeros[16] = {};
    if (at + n > size) {
      ok = false;
      return kZeros;
    }
    const std::uint8_t* here = p + at;
    at += n;
    return here;
  }
  std::uint8_t U8() { return *Take(1); }
  std::uint16_t U16() { return GetUint16(Take(2)); }
  std::uint32_t U32() { return GetUint32(Take(4)); }
  std::uint64_t U64() {
    const std::uint64_t low = U32();
    return low | (std::uint64_t{U32()} << 32);
  }
  std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  Text Chars(std::size_t n) {
    const std::uint8_t* q = Take(n);
    return ok ? Text(reinterpret_cast<const char*>(q), n) : Text(n, '\0');
  }
  SixByteReal Real() {
    SixByteReal r;
    const std::uint8_t* q = Take(kSixByteRealSize);
    for (std::size_t i = 0; i < kSixByteRealSize; ++i) r.bytes[i] = q[i];
    return r;
  }
  double Double() {
    const std::uint64_t bits = U64();
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
};

bool Digits(const Text& t) {
  for (const char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

// Eight digits of a clock text as the calendar makes it: hours, minutes,
// seconds and hundredths.
bool ValidClock(const Text& t) {
  // The size is tested first, since `pair` indexes up to position 5. The hundredths need no test,
  // as two digits cannot exceed 99: "23595999" passes, "24000000" does not.
  if (t.size() != 8 || !Digits(t)) return false;
  const auto pair = [&t](std::size_t i) { return (t[i] - '0') * 10 + (t[i + 1] - '0'); };
  return pair(0) < 24 && pair(2) < 60 && pair(4) < 60;
}

// A stamp's text as the program writes it: 1 to `capacity` printable
// characters, zeros behind them.
bool ReadStampText(Fields& f, std::size_t capacity, Text& text) {
  const std::uint8_t length = f.U8();
  const Text chars = f.Chars(capacity);
  if (length == 0 || length > capacity) return false;
  text = chars.substr(0, length);
  // This refuses bytes from 0x80 up whether char is signed or not: as negative values they fall
  // below 0x20, as positive ones above 0x7E.
  for (const char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  for (std::size_t i = length; i < capacity; ++i)
    if (chars[i] != '\0') return false;
  return true;
}

bool ReadTime(Fields& f, Text& time) { return ReadStampText(f, 11, time); }
bool ReadDate(Fields& f, Text& date) { return ReadStampText(f, 8, date); }

// A byte such as 2 is refused rather than taken as true, so each flag has only one stored form.
bool ReadFlag(Fields& f, bool& flag) {
  const std::uint8_t byte = f.U8();
  flag = byte == 1;
  return byte <= 1;
}

EntryRead Damaged(std::string& why, const char* reason) {
  why = reason;
  return EntryRead::kDamaged;
}

// A payday's summary as the program writes it: the parts its flags name
// made, no count beyond a game's traders, credits that those traders can
// have been paid, and the clock text of a payday's start.
bool ReadSummary(Fields& f, PaydaySummary& s, std::string& why) {
  constexpr std::uint32_t kMostTraders = 65535;
  const std::uint8_t flags = f.U8();
  if ((flags & ~7u) != 0) return FailBecause(why, "a payday's summary with unknown flags");
  s.afterCut = (flags & 1) != 0;
  s.made[0] = (flags & 2) != 0;
  s.made[1] = (flags & 4) != 0;
  for (int side = 0; side < 2; ++side) {
    PartSum& part = s.parts[side];
    part.traders = f.U32();
    part.credits = f.Double();
    part.heldAtCeiling = f.U32();
    const bool none = part.traders == 0 && part.credits == 0 && part.heldAtCeiling == 0;
    if ((!s.made[side] && !none) || part.traders > kMostTraders || part.heldAtCeiling > part.traders ||
        !(part.credits >= 0) || part.credits > kCreditCeiling * part.traders ||
        (part.traders > 0) != (part.credits > 0))
      return FailBecause(why, "a payday's summary that the program never writes");
  }
  s.day = f.I32();
  s.clock = f.Chars(8);
  if (!ValidClock(s.clock)) return FailBecause(why, "a clock text that is no time of day");
  return true;
}

// The first entry's outcome: read, damaged, or of a newer format.
EntryRead DecodeBegin(Fields& f, BeginEntry& e, std::string& why) {
  if (f.size != kBeginSize) return Damaged(why, "a first entry of the wrong size");
  if (std::memcmp(f.Take(4), kTag, sizeof kTag) != 0) return Damaged(why, "no journal tag");
  e.version = f.U16();
  if (e.version > kJournalVersion) {
    why = "format version " + std::to_string(e.version) + ", newer than this program's " +
          std::to_string(kJournalVersion);
    return EntryRead::kNewer;
  }
  if (e.version < kOldestJournalVersion) {
    why = "format version " + std::to_string(e.version) + ", which no KEL-VORAN writes";
    return EntryRead::kDamaged;
  }
  e.game.initialGameDay = f.I16();
  e.game.traderCount = f.U16();
  if (!ReadFlag(f, e.lastPaydayKnown)) return Damaged(why, "a flag that is neither 0 nor 1");
  e.lastPaydayDay = f.I32();
  e.lastPaydayClock = f.Chars(8);
  if (!ValidClock(e.lastPaydayClock)) return Damaged(why, "a clock text that is no time of day");
  return EntryRead::kEntry;
}

bool DecodePayday(Fields& f, PaydayEntry& e, std::string& why) {
  if (f.size != kPaydaySize) return FailBecause(why, "a payday entry of the wrong size");
  e.day = f.I32();
  e.clock = f.Chars(8);
  if (!ValidClock(e.clock)) return FailBecause(why, "a clock text that is no time of day");
  e.gameDay = f.I16();
  if (!ReadDate(f, e.gameDate)) return FailBecause(why, "a date stamp that the program never writes");
  if (!ReadFlag(f, e.rules.NG) || !ReadFlag(f, e.rules.NE))
    return FailBecause(why, "a flag that is neither 0 nor 1");
  for (const auto field : kStoredValues) {
    const std::int32_t value = f.I32();
    const PayRange range = PayRangeOf(field);
    if (value < range.low || value > range.high) return FailBecause(why, "a pay rule outside its range");
    e.rules.*field = value;
  }
  return true;
}

bool DecodeAnnouncement(Fields& f, AnnouncementEntry& e, std::uint16_t version, std::string& why) {
  if (f.size != kAnnouncementSize) return FailBecause(why, "an announcement entry of the wrong size");
  const std::uint8_t which = f.U8();
  if (which < 1 || which > 4) return FailBecause(why, "an announcement of no known kind");
  e.which = static_cast<Announcement>(which);
  if (!ReadDate(f, e.gameDate)) return FailBecause(why, "a date stamp that the program never writes");
  if (!ReadTime(f, e.time)) return FailBecause(why, "a time stamp that the program never writes");
  e.logLinesBefore = f.U64();
  if (e.logLinesBefore > kMostRecords) return FailBecause(why, "a count of records beyond any file");
  const Text date = f.Chars(8);
  e.date.clear();
  // An install carries its day; from version 3 on, a removal does too.
  const bool dated = e.which == Announcement::kInstall || (e.which == Announcement::kRemoval && version >= 3);
  if (dated) {
    if (!Digits(date)) return FailBecause(why, "an install or removal date that is no date");
    e.date = date;
  } else if (date != Text(8, '\0')) {
    return FailBecause(why, "a date on an announcement that carries none");
  }
  return true;
}

bool DecodeBatch(Fields& f, BatchEntry& e, std::uint16_t version, std::string& why) {
  const std::size_t head = BatchHeadSize(version);
  if (f.size < head) return FailBecause(why, "a batch entry of the wrong size");
  const std::uint8_t part = f.U8();
  if (part < 1 || part > 2) return FailBecause(why, "a batch of no known part");
  e.part = static_cast<Part>(part);
  e.first = f.U16();
  e.last = f.U16();
  if (e.first == 0 || e.first > e.last) return FailBecause(why, "a batch of no traders");
  if (!ReadDate(f, e.gameDate)) return FailBecause(why, "a date stamp that the program never writes");
  if (!ReadTime(f, e.time)) return FailBecause(why, "a time stamp that the program never writes");
  e.messagesBefore = f.U64();
  if (e.messagesBefore > kMostRecords) return FailBecause(why, "a count of records beyond any file");
  e.names = version >= 3 ? f.U32() : 0;
  const std::uint16_t count = f.U16();
  if (count == 0 || count > kMostPaidPerBatch || f.size != head + kPaidSize * std::size_t{count})
    return FailBecause(why, "a batch entry of the wrong size");
  e.paid.assign(count, PaidTrader{});
  std::uint32_t previous = 0;
  for (PaidTrader& t : e.paid) {
    t.number = f.U16();
    t.before = f.Real();
    t.after = f.Real();
    t.pay = f.Double();
    if (t.number <= previous || t.number < e.first || t.number > e.last)
      return FailBecause(why, "a paid trader out of order or outside its batch");
    previous = t.number;
    if (!std::isnormal(t.pay) || !(t.pay > 0) || t.pay > kCreditCeiling)
      return FailBecause(why, "an amount that the program never pays");
    if (t.before.bytes == t.after.bytes) return FailBecause(why, "a payment that changes no credits");
  }
  return true;
}

bool DecodePayload(Fields& f, JournalEntry& e, std::uint16_t version, std::string& why) {
  switch (e.kind) {
    case EntryKind::kBegin: return false;  // decoded on its own
    case EntryKind::kPayday: return DecodePayday(f, e.payday, why);
    case EntryKind::kAnnouncement: return DecodeAnnouncement(f, e.announcement, version, why);
    case EntryKind::kBatch: return DecodeBatch(f, e.batch, version, why);
    case EntryKind::kDone:
      e.done = DoneEntry{};
      if (f.size == 0) return true;
      if (version < 4 || f.size != kSummarySize) return FailBecause(why, "a done entry of the wrong size");
      e.done.payday = true;
      return ReadSummary(f, e.done.summary, why);
    case EntryKind::kHistory: {
      const std::size_t kept = f.size / kSummarySize;
      if (version < 4 || f.size % kSummarySize != 0 || kept == 0 || kept > kPaydaysKept)
        return FailBecause(why, "a history entry of the wrong size");
      e.history.assign(kept, PaydaySummary{});
      for (PaydaySummary& s : e.history)
        if (!ReadSummary(f, s, why)) return false;
      return true;
    }
  }
  return FailBecause(why, "an entry of no known kind");
}

// --- torn tails ------------------------------------------------------------------

constexpr std::uint64_t kSector = 512;
// A tail of an entry this long or longer that reads as zeros is a sector
// that never reached the disk: no entry the program writes ends in so many
// zero bytes (an announcement ends in at most 15, its empty date and the
// high bytes of a count), nor does one byte changed make so many. A batch
// ends in its last trader's credits after the payment and the amount paid:
// the credits' exponent byte and the amount's high byte, 14 bytes apart, are
// never zero, so 14 zero bytes there, from a sector's start, are a lost
// sector.
// A payday's summary in a done entry ends in the eight digits of a clock
// text: two zero bytes there, from a sector's start, are a lost sector.
constexpr std::size_t kLostTail = 32, kLostBatchTail = 14, kLostDoneTail = 2;

bool AllZero(const std::uint8_t* data, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (data[i] != 0) return false;
  return true;
}

std::uint32_t GroupField(const std::uint8_t* header) {
  return static_cast<std::uint32_t>(LoadLittleEndian(header + 13, 3));
}
constexpr std::uint32_t kEndsGroup = 1u << 23;

// Whether the header's kind and length are ones the program writes: a
// known kind, and a length that it has (a batch's as its count of paid
// traders gives it, where that count is there to read).
bool KindAndLengthHold(const std::uint8_t* data, std::size_t size, std::uint16_t version) {
  const std::uint32_t length = EntryPayloadLength(data);
  switch (data[12]) {
    case static_cast<std::uint8_t>(EntryKind::kBegin): return length == kBeginSize;
    case static_cast<std::uint8_t>(EntryKind::kHistory):
      return version >= 4 && length > 0 && length % kSummarySize == 0 &&
             length / kSummarySize <= kPaydaysKept;
    case static_cast<std::uint8_t>(EntryKind::kPayday): return length == kPaydaySize;
    case static_cast<std::uint8_t>(EntryKind::kAnnouncement): return length == kAnnouncementSize;
    case static_cast<std::uint8_t>(EntryKind::kDone):
      return length == 0 || (version >= 4 && length == kSummarySize);
    case static_cast<std::uint8_t>(EntryKind::kBatch): {
      const std::size_t head = BatchHeadSize(version);
      if (length < head || (length - head) % kPaidSize != 0 || kEntryHeaderSize + length > kMostEntryBytes)
        return false;
      const std::size_t countAt = kEntryHeaderSize + head - 2;
      if (size < countAt + 2) return true;
      const std::size_t count = GetUint16(data + countAt);
      return count == 0 || length == head + kPaidSize * count;  // a count of 0 was lost with its sector
    }
    default: return false;
  }
}

// Whether the group an entry names may follow the entry before it (in
// `context`): the next group, or the same one where that entry did not end
// it. Version 2 names none.
bool GroupFollows(std::uint32_t field, std::uint16_t version, const TornContext& context) {
  if (version < 3) return field == 0;
  const std::uint32_t group = field & ~kEndsGroup;
  return group == context.group + 1 || (group == context.group && !context.groupEnded);
}

// Whether the header of an entry, read whole, is one the program writes for
// entry number `index` after the entry before it.
bool HeaderHolds(const std::uint8_t* data, std::size_t size, std::uint32_t index, std::uint16_t version,
                 const TornContext& context) {
  return GetUint32(data + 8) == index && GroupFollows(GroupField(data), version, context) &&
         KindAndLengthHold(data, size, version);
}

// Whether the first sector's part of an entry of `size` bytes at file offset
// `offset` was lost: zeros there, its check value and its length's first
// bytes among them. No entry's check value and length read as zeros but one
// byte (a length is never 0 but a done entry's, and a done entry's check
// value is no more likely to be zero than any other's), so one byte changed
// never makes that shape; a head of fewer than eight bytes in its sector
// cannot be told from a changed byte, and is no sign of a lost sector.
bool HeadLost(const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  constexpr std::size_t kLostHead = 8;
  const std::size_t head =
      static_cast<std::size_t>(std::min<std::uint64_t>(kSector - offset % kSector, size));
  return head >= kLostHead && AllZero(data, 0, head);
}

// Whether a whole sector inside the entry reads as zeros, or its last
// kLostTail bytes or more do, or its part in its last sector where that is
// `lostTail` bytes or more.
bool InnerPartLost(const std::uint8_t* data, std::size_t size, std::uint64_t offset, std::size_t lostTail) {
  std::size_t from = static_cast<std::size_t>(kSector - offset % kSector);
  for (; from + kSector <= size; from += kSector)
    if (AllZero(data, from, from + kSector)) return true;
  if (size >= kLostTail && AllZero(data, size - kLostTail, size)) return true;
  return from < size && size - from >= lostTail && AllZero(data, from, size);
}

}  // namespace

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
  std::uint32_t c = ~crc;
  for (; size >= 8; data += 8, size -= 8) {
    const std::uint32_t low = c ^ GetUint32(data);
    c = kCrc[7][low & 0xFFu] ^ kCrc[6][(low >> 8) & 0xFFu] ^ kCrc[5][(low >> 16) & 0xFFu] ^
        kCrc[4][low >> 24] ^ kCrc[3][data[4]] ^ kCrc[2][data[5]] ^ kCrc[1][data[6]] ^ kCrc[0][data[7]];
  }
  for (; size > 0; ++data, --size) c = (c >> 8) ^ kCrc[0][(c ^ *data) & 0xFFu];
  return ~c;
}

std::uint32_t TraderNamesDigest(const std::uint8_t* records, std::uint32_t count) {
  std::uint32_t crc = 0;  // the CRC of the names one after another
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::uint8_t* name = records + std::size_t{n} * kTraderRecordSize + trader_field::kName;
    const std::size_t length = 1 + std::min<std::size_t>(name[0], trader_field::kNameCapacity);
    crc = Crc32(name, length, crc);
  }
  return crc;
}

std::string EncodeEntry(const JournalEntry& entry, std::uint16_t version) {
  std::string b;
  b.reserve(kEntryHeaderSize + kBatchHeadSize + kPaidSize * entry.batch.paid.size() + kPaydaySize);
  b.resize(kEntryHeaderSize);  // the header, below, once the payload's length is known
  PutPayload(b, entry, version);
  std::string header;
  AppendUint32(header, 0);  // the check value, below
  AppendUint32(header, static_cast<std::uint32_t>(b.size() - kEntryHeaderSize));
  AppendUint32(header, entry.sequence);
  AppendUint8(header, static_cast<std::uint8_t>(entry.kind));
  const std::uint32_t group =
      version >= 3 ? (entry.group & ~kEndsGroup) | (entry.endsGroup ? kEndsGroup : 0) : 0;
  AppendLittleEndian(header, group, 3);
  b.replace(0, kEntryHeaderSize, header);
  const std::uint32_t check = Crc32(reinterpret_cast<const std::uint8_t*>(b.data()) + 4, b.size() - 4);
  PutUint32(reinterpret_cast<std::uint8_t*>(b.data()), check);
  return b;
}

std::uint32_t EntryPayloadLength(const std::uint8_t* header) { return GetUint32(header + 4); }

EntryRead DecodeEntry(const std::uint8_t* data, std::size_t size, std::uint16_t version, JournalEntry& entry,
                      std::size_t& used, std::string& why) {
  used = 0;
  why.clear();
  if (size < kEntryHeaderSize) {
    why = "an entry cut short";
    return EntryRead::kDamaged;
  }
  const std::uint64_t whole = kEntryHeaderSize + std::uint64_t{EntryPayloadLength(data)};
  if (whole > size || whole > kMostEntryBytes) {
    why = "an entry cut short";
    return EntryRead::kDamaged;
  }
  if (GetUint32(data) != Crc32(data + 4, static_cast<std::size_t>(whole - 4))) {
    why = "an entry that fails its check value";
    return EntryRead::kDamaged;
  }
  if (version < 3 && GroupField(data) != 0) {
    why = "an entry header with unknown bytes";
    return EntryRead::kDamaged;
  }
  if (data[12] < static_cast<std::uint8_t>(EntryKind::kBegin) ||
      data[12] > static_cast<std::uint8_t>(EntryKind::kHistory)) {
    why = "an entry of no known kind";
    return EntryRead::kDamaged;
  }
  JournalEntry decoded;
  decoded.kind = static_cast<EntryKind>(data[12]);
  decoded.sequence = GetUint32(data + 8);
  decoded.group = GroupField(data) & ~kEndsGroup;
  decoded.endsGroup = (GroupField(data) & kEndsGroup) != 0;
  Fields fields{data + kEntryHeaderSize, static_cast<std::size_t>(whole - kEntryHeaderSize)};
  if (decoded.kind == EntryKind::kBegin) {
    const EntryRead begin = DecodeBegin(fields, decoded.begin, why);
    if (begin != EntryRead::kEntry) {
      entry.begin.version = decoded.begin.version;
      return begin;
    }
    // The first entry names the format of every entry, its own header's too.
    if (decoded.begin.version < 3 && GroupField(data) != 0) {
      why = "an entry header with unknown bytes";
      return EntryRead::kDamaged;
    }
  } else if (!DecodePayload(fields, decoded, version, why)) {
    return EntryRead::kDamaged;
  }
  entry = std::move(decoded);
  used = static_cast<std::size_t>(whole);
  return EntryRead::kEntry;
}

bool TornTail(const std::uint8_t* data, std::size_t size, std::uint64_t offset, std::uint64_t rest,
              std::uint32_t index, std::uint16_t version, const TornContext& context) {
  if (rest < kEntryHeaderSize) return true;  // a header cut short
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(rest, size));
  // In version 2 every entry was synced before the next was written: the
  // torn one is the last, nothing but zeros behind it.
  const bool grouped = version >= 3;
  if (!grouped && (rest > kMostEntryBytes || size < rest)) return false;
  bool lost = false;
  bool groupKnown = false;
  std::uint32_t group = 0;
  if (!HeaderHolds(data, n, index, version, context)) {
    lost = HeadLost(data, n, offset);
  } else {
    groupKnown = true;
    group = GroupField(data) & ~kEndsGroup;
    const std::uint64_t whole = kEntryHeaderSize + std::uint64_t{EntryPayloadLength(data)};
    if (whole > rest) {
      lost = true;  // the file ends inside it
    } else {
      const std::size_t m = static_cast<std::size_t>(whole);
      // Anything but zeros behind it (a size that reached the disk without
      // the data) is more of the file.
      if (!grouped && !AllZero(data, m, n)) return false;
      const bool summary = data[12] == static_cast<std::uint8_t>(EntryKind::kDone) && m > kEntryHeaderSize;
      const std::size_t lostTail = data[12] == static_cast<std::uint8_t>(EntryKind::kBatch) ? kLostBatchTail
                                   : summary                                                ? kLostDoneTail
                                                                                            : kLostTail;
      lost = HeadLost(data, m, offset) || InnerPartLost(data, m, offset, lostTail);
    }
  }
  if (!lost) return false;
  if (!context.later) return true;
  if (!grouped || context.laterLow != context.laterHigh) return false;
  // Whole entries after it are of its group: the last, never synced. Where
  // its header is lost, its group is the one after an entry that ended its
  // own, else that one (a group that followed one left open cannot be told
  // from it, and is no torn tail).
  if (groupKnown) return context.laterLow == group;
  return context.laterLow == (context.groupEnded ? context.group + 1 : context.group);
}

bool WholeEntryAt(const std::uint8_t* data, std::size_t size, std::uint32_t index, std::uint16_t version,
                  std::size_t& length, std::uint32_t& group) {
  if (size < kEntryHeaderSize || GetUint32(data + 8) <= index) return false;
  if (version < 3 && GroupField(data) != 0) return false;
  if (!KindAndLengthHold(data, size, version)) return false;
  const std::uint64_t whole = kEntryHeaderSize + std::uint64_t{EntryPayloadLength(data)};
  if (whole > size || GetUint32(data) != Crc32(data + 4, static_cast<std::size_t>(whole - 4))) return false;
  length = static_cast<std::size_t>(whole);
  group = GroupField(data) & ~kEndsGroup;
  return true;
}

std::vector<PaidTrader> ReadableTornPayments(const std::uint8_t* data, std::size_t size, std::uint64_t offset,
                                             std::uint16_t version) {
  std::vector<PaidTrader> readable;
  // An entry of the size of a paid trader or more after the first two is a
  // batch; one whose kind reads as zero lost it with its head.
  if (size < kEntryHeaderSize || (data[12] != static_cast<std::uint8_t>(EntryKind::kBatch) && data[12] != 0))
    return readable;
  // Whether the bytes from `from` to `to` of the entry lie outside every part
  // of a sector that reads as zeros.
  const auto intact = [&](std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to;) {
      const std::uint64_t fileAt = offset + at;
      const std::size_t partFrom =
          static_cast<std::size_t>(std::max<std::uint64_t>(fileAt / kSector * kSector, offset) - offset);
      const std::size_t partTo =
          static_cast<std::size_t>(std::min<std::uint64_t>((fileAt / kSector + 1) * kSector - offset, size));
      if (AllZero(data, partFrom, partTo)) return false;
      at = partTo;
    }
    return true;
  };
  constexpr std::size_t kNumberAndBefore = 2 + kSixByteRealSize;
  for (std::size_t at = kEntryHeaderSize + BatchHeadSize(version); at + kNumberAndBefore <= size;
       at += kPaidSize) {
    if (!intact(at, at + kNumberAndBefore)) continue;
    PaidTrader t;
    t.number = GetUint16(data + at);
    std::copy_n(data + at + 2, kSixByteRealSize, t.before.bytes.begin());
    if (t.number != 0) readable.push_back(t);
  }
  return readable;
}

}  // namespace kv

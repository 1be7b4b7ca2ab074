// The journal's codec as a table of encoded journals and their mutations, in
// the manner of leveldb's log tests: each a verdict (an entry, damage, a
// newer format) and, for an entry that does not decode, whether it is a torn
// last entry, which is dropped, or damage, which stops every run.
#include "journal/journal_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gamedata/records.h"

namespace kv {
namespace {

JournalEntry Begin() {
  JournalEntry e;
  e.kind = EntryKind::kBegin;
  e.begin.game = GameIdentity{1200, 300};
  return e;
}

JournalEntry Announce(Announcement which, std::uint32_t sequence) {
  JournalEntry e;
  e.kind = EntryKind::kAnnouncement;
  e.sequence = sequence;
  e.announcement.which = which;
  e.announcement.gameDate = "06-04-03";
  e.announcement.time = "10:00:00 am";
  e.announcement.logLinesBefore = 3;
  if (which == Announcement::kInstall || which == Announcement::kRemoval) e.announcement.date = "12252026";
  return e;
}

// A batch of `paid` traders, 1 to `paid`, each paid 22,500.
JournalEntry Batch(std::uint32_t sequence, std::size_t paid) {
  JournalEntry e;
  e.kind = EntryKind::kBatch;
  e.sequence = sequence;
  e.batch.first = 1;
  e.batch.last = 256;
  e.batch.gameDate = "06-04-03";
  e.batch.time = "10:00:00 am";
  e.batch.messagesBefore = 2;
  e.batch.names = 0x12345678;
  for (std::size_t n = 1; n <= paid; ++n) {
    PaidTrader t;
    t.number = static_cast<std::uint16_t>(n);
    t.before = DoubleToSixByteReal(1000.0 + static_cast<double>(n));
    t.after = DoubleToSixByteReal(23500.0 + static_cast<double>(n));
    t.pay = 22500;
    e.batch.paid.push_back(t);
  }
  return e;
}

JournalEntry Done(std::uint32_t sequence) {
  JournalEntry e;
  e.kind = EntryKind::kDone;
  e.sequence = sequence;
  return e;
}

// What a payday paid, as its done entry and the history keep it.
PaydaySummary Summary(std::int32_t day, bool underground) {
  PaydaySummary s;
  s.day = day;
  s.clock = "10000000";
  s.made[0] = true;
  s.made[1] = underground;
  s.parts[0] = PartSum{7146, 123456789.0, 3};
  if (underground) s.parts[1] = PartSum{2, 45000.0, 0};
  return s;
}

JournalEntry DoneOfPayday(std::uint32_t sequence, const PaydaySummary& summary) {
  JournalEntry e = Done(sequence);
  e.done.payday = true;
  e.done.summary = summary;
  return e;
}

JournalEntry History(std::size_t paydays) {
  JournalEntry e;
  e.kind = EntryKind::kHistory;
  e.sequence = 1;
  for (std::size_t n = 0; n < paydays; ++n)
    e.history.push_back(Summary(static_cast<std::int32_t>(n), n % 2 == 0));
  return e;
}

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

EntryRead Decode(const std::string& bytes, std::uint16_t version, JournalEntry& entry, std::string& why) {
  std::size_t used = 0;
  return DecodeEntry(Bytes(bytes), bytes.size(), version, entry, used, why);
}

TEST(JournalFormatTest, EveryKindReadsBackAsWrittenInBothFormats) {
  const JournalEntry entries[] = {Begin(), Announce(Announcement::kInstall, 1),
                                  Announce(Announcement::kFederation, 2), Batch(3, 5), Done(4)};
  for (const std::uint16_t version : {kOldestJournalVersion, kJournalVersion}) {
    for (const JournalEntry& written : entries) {
      const std::string bytes = EncodeEntry(written, version);
      JournalEntry read;
      std::string why;
      ASSERT_EQ(Decode(bytes, version, read, why), EntryRead::kEntry) << why;
      EXPECT_EQ(EncodeEntry(read, version), bytes);
    }
  }
  // The batch's head is 40 bytes from version 3 on (the names digest), 36
  // before; the removal's day is kept from version 3 on.
  EXPECT_EQ(EncodeEntry(Batch(3, 5), 3).size(), kEntryHeaderSize + 40 + 22 * 5);
  EXPECT_EQ(EncodeEntry(Batch(3, 5), 2).size(), kEntryHeaderSize + 36 + 22 * 5);
  JournalEntry read;
  std::string why;
  ASSERT_EQ(Decode(EncodeEntry(Batch(3, 5), 3), 3, read, why), EntryRead::kEntry);
  EXPECT_EQ(read.batch.names, 0x12345678u);
  ASSERT_EQ(Decode(EncodeEntry(Announce(Announcement::kRemoval, 1), 3), 3, read, why), EntryRead::kEntry);
  EXPECT_EQ(read.announcement.date, "12252026");
  // A version 2 removal carries no day: none is written, and one found is
  // damage.
  ASSERT_EQ(Decode(EncodeEntry(Announce(Announcement::kRemoval, 1), 2), 2, read, why), EntryRead::kEntry);
  EXPECT_EQ(read.announcement.date, "");
  EXPECT_EQ(Decode(EncodeEntry(Announce(Announcement::kRemoval, 1), 3), 2, read, why), EntryRead::kDamaged);
}

// From version 4 on, a payday's done entry says what it paid, and a file's
// second entry what the paydays before it paid; a field outside what a payday
// can pay is damage.
TEST(JournalFormatTest, PaydaySummariesReadBackAndAreChecked) {
  PaydaySummary none;  // a payday under NG and NE: no part made
  none.day = 500;
  for (const JournalEntry& written :
       {DoneOfPayday(9, Summary(500, true)), DoneOfPayday(9, Summary(500, false)), DoneOfPayday(9, none),
        History(1), History(64)}) {
    const std::string bytes = EncodeEntry(written);
    JournalEntry read;
    std::string why;
    ASSERT_EQ(Decode(bytes, kJournalVersion, read, why), EntryRead::kEntry) << why;
    EXPECT_EQ(EncodeEntry(read), bytes);
    // (a version 3 file holds neither)
    EXPECT_EQ(Decode(bytes, 3, read, why), EntryRead::kDamaged);
  }
  JournalEntry read;
  std::string why;
  ASSERT_EQ(Decode(EncodeEntry(DoneOfPayday(9, Summary(500, true))), kJournalVersion, read, why),
            EntryRead::kEntry);
  EXPECT_TRUE(read.done.payday);
  EXPECT_EQ(read.done.summary.parts[0].traders, 7146u);
  EXPECT_EQ(read.done.summary.parts[0].credits, 123456789.0);
  EXPECT_EQ(read.done.summary.parts[1].heldAtCeiling, 0u);
  // In version 3 a done entry has no payload, whatever it completes.
  EXPECT_EQ(EncodeEntry(DoneOfPayday(9, Summary(500, true)), 3).size(), kEntryHeaderSize);
  EXPECT_EQ(EncodeEntry(History(65)).size(), EncodeEntry(History(64)).size() + 45);
  EXPECT_EQ(Decode(EncodeEntry(History(65)), kJournalVersion, read, why), EntryRead::kDamaged);

  const auto with = [](auto change) {
    PaydaySummary s = Summary(500, true);
    change(s);
    return EncodeEntry(DoneOfPayday(9, s));
  };
  const struct {
    const char* what;
    std::string bytes;
  } damaged[] = {
      {"traders paid but no credits", with([](PaydaySummary& s) { s.parts[0].credits = 0; })},
      {"credits but no trader", with([](PaydaySummary& s) { s.parts[1].traders = 0; })},
      {"more held than paid", with([](PaydaySummary& s) { s.parts[0].heldAtCeiling = 7147; })},
      {"more traders than a game has", with([](PaydaySummary& s) { s.parts[0].traders = 65536; })},
      {"more than the ceiling for each", with([](PaydaySummary& s) { s.parts[1].credits = 4.0e9 + 1; })},
      {"negative credits", with([](PaydaySummary& s) { s.parts[1].credits = -1; })},
      {"a part not made that paid", with([](PaydaySummary& s) { s.made[1] = false; })},
      {"a clock that is no time", with([](PaydaySummary& s) { s.clock = "25000000"; })},
  };
  for (const auto& c : damaged)
    EXPECT_EQ(Decode(c.bytes, kJournalVersion, read, why), EntryRead::kDamaged) << c.what;
}

TEST(JournalFormatTest, FirstEntryOfAnotherFormat) {
  const struct {
    std::uint16_t version;
    EntryRead verdict;
    const char* why;
  } cases[] = {
      {kJournalVersion + 1, EntryRead::kNewer, "format version 5, newer than this program's 4"},
      {0xFFFF, EntryRead::kNewer, "format version 65535, newer than this program's 4"},
      {1, EntryRead::kDamaged, "format version 1, which no KEL-VORAN writes"},
  };
  for (const auto& c : cases) {
    JournalEntry begin = Begin();
    std::string bytes = EncodeEntry(begin);
    bytes[kEntryHeaderSize + 4] = static_cast<char>(c.version & 0xFF);
    bytes[kEntryHeaderSize + 5] = static_cast<char>(c.version >> 8);
    const std::uint32_t check = Crc32(Bytes(bytes) + 4, bytes.size() - 4);
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(check >> (8 * i));
    JournalEntry read;
    std::string why;
    EXPECT_EQ(Decode(bytes, kJournalVersion, read, why), c.verdict) << c.version;
    EXPECT_EQ(why, c.why);
  }
}

// The rest of a file from a failing entry on, at file offset `offset`.
bool Torn(const std::string& rest, std::uint64_t offset, std::uint32_t index) {
  return TornTail(Bytes(rest), rest.size(), offset, rest.size(), index, kJournalVersion,
                  TornContext{0, false});
}

TEST(JournalFormatTest, TornShapesOfALastEntry) {
  // A batch entry of 60 paid traders (1,376 bytes) that starts 100 bytes
  // before a sector boundary (file offset 412), as entry number 3.
  const std::string batch = EncodeEntry(Batch(3, 60));
  ASSERT_EQ(batch.size(), 1376u);
  const std::uint64_t at = 412;
  const auto zeroed = [&batch](std::size_t from, std::size_t to) {
    std::string s = batch;
    for (std::size_t i = from; i < to && i < s.size(); ++i) s[i] = '\0';
    return s;
  };
  const auto changed = [&batch](std::size_t i) {
    std::string s = batch;
    s[i] = static_cast<char>(s[i] ^ 0x5A);
    return s;
  };
  const struct {
    const char* what;
    std::string rest;
    bool torn;
  } cases[] = {
      {"less than a header", batch.substr(0, 15), true},
      {"a header and some of the payload", batch.substr(0, 16 + 37), true},
      {"all but the last byte", batch.substr(0, batch.size() - 1), true},
      // the sectors of the write that never reached the disk read as zeros
      {"its head's sector lost (the first 100 bytes)", zeroed(0, 100), true},
      {"its head's sector lost and the file ending after the next sector", zeroed(0, 100).substr(0, 700),
       true},
      {"a whole sector inside it lost", zeroed(100, 612), true},
      {"its last sector's part lost (252 bytes)", zeroed(1124, batch.size()), true},
      {"its last 32 bytes zeros", zeroed(batch.size() - 32, batch.size()), true},
      {"zeros behind it too (a size on disk without its data)",
       zeroed(1124, batch.size()) + std::string(300, '\0'), true},
      // a synced entry damaged later: full length, nothing lost
      {"one byte of its payload changed", changed(700), false},
      {"its check value changed", changed(0), false},
      {"its length changed", changed(4), false},
      {"its count of paid traders changed", changed(16 + 38), false},
      {"its number changed", changed(8), false},
      {"its last 31 bytes zeros, inside its last sector", zeroed(batch.size() - 31, batch.size()), false},
      {"anything but zeros behind it", batch + std::string(1, '\x01'), false},
      {"another entry behind it", batch + EncodeEntry(Done(4)), false},
  };
  for (const auto& c : cases) EXPECT_EQ(Torn(c.rest, at, 3), c.torn) << c.what;
  // The same entry at file offset 174 ends 14 bytes into a sector. A batch
  // ends in its last trader's credits and amount, whose exponent and high
  // byte are never zero: 14 zero bytes there, from the sector's start, are
  // that sector lost; fewer may be one byte changed (an amount of 131,072
  // ends in 00 41).
  EXPECT_TRUE(Torn(zeroed(batch.size() - 14, batch.size()), 174, 3));
  EXPECT_FALSE(Torn(zeroed(batch.size() - 13, batch.size()), 174, 3));  // not from the sector's start
  for (std::size_t tail = 1; tail < 14; ++tail)
    EXPECT_FALSE(Torn(zeroed(batch.size() - tail, batch.size()), 1536 - 1376 + tail, 3)) << tail;
  // The same entry as number 5: its header does not hold for that number.
  EXPECT_FALSE(Torn(batch.substr(0, 100), at, 5));
  EXPECT_FALSE(Torn(batch.substr(0, 100), at, 2));
}

TEST(JournalFormatTest, TornShapesOfSmallEntries) {
  const std::string done = EncodeEntry(Done(6));
  const std::string announcement = EncodeEntry(Announce(Announcement::kFederation, 2));
  const auto with = [](std::string s, std::size_t i, char c) {
    s[i] = c;
    return s;
  };
  const struct {
    const char* what;
    std::string rest;
    std::uint64_t offset;
    std::uint32_t index;
    bool torn;
  } cases[] = {
      {"a done entry lost whole, its size kept", std::string(16, '\0'), 100, 6, true},
      {"a done entry cut short", done.substr(0, 9), 100, 6, true},
      {"a done entry with a byte changed", with(done, 9, '\x07'), 100, 6, false},
      // a head of fewer than eight bytes before a sector boundary, zero, may
      // be a byte of the check value changed: no sign of a lost sector
      {"a done entry's first byte zero at a sector's end", with(done, 0, '\0'), 511, 6, false},
      {"a done entry's first eight bytes zero at a sector's end", std::string(8, '\0') + done.substr(8), 504,
       6, true},
      // an announcement ends in 15 zero bytes of its own: a zero tail is no
      // sign of a lost sector below 32 bytes
      {"an announcement with a byte changed", with(announcement, 20, 'x'), 100, 2, false},
      {"an announcement's head sector lost", std::string(20, '\0') + announcement.substr(20), 492, 2, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TornTail(Bytes(c.rest), c.rest.size(), c.offset, c.rest.size(), c.index, kJournalVersion,
                       TornContext{0, false}),
              c.torn)
        << c.what;
}

// A payday's done entry (61 bytes) cut by a power cut: the part of it in
// its last sector reads as zeros. Wherever the sector boundary falls after
// its header and leaves two bytes or more of it in that sector, the entry is
// a torn tail, dropped, not damage (one byte changed never makes that
// shape: OneByteChangedIsNeverTorn).
TEST(JournalFormatTest, APaydaysDoneEntryWithItsLastSectorLostIsTorn) {
  const std::string done = EncodeEntry(DoneOfPayday(3, Summary(500, true)));
  ASSERT_EQ(done.size(), kEntryHeaderSize + 45);
  for (std::size_t first = kEntryHeaderSize; first + 2 <= done.size(); ++first) {
    std::string lost = done;
    std::fill(lost.begin() + static_cast<std::ptrdiff_t>(first), lost.end(), '\0');
    EXPECT_TRUE(Torn(lost, 1024 - first, 3)) << first << " bytes in its first sector";
  }
}

// One trader of a batch, `before` credits, paid `pay`.
JournalEntry OneTraderBatch(double before, double pay) {
  JournalEntry e = Batch(3, 0);
  e.batch.last = 5;
  PaidTrader t;
  t.number = 4;
  t.before = DoubleToSixByteReal(before);
  t.after = DoubleToSixByteReal(before + pay);
  t.pay = pay;
  e.batch.paid.push_back(t);
  return e;
}

// No byte of a whole last entry changed, to zero or to its complement, makes
// the shape of a torn write, wherever the entry lies in its sectors: the
// entry's step may have begun, and dropping it would make the step again.
TEST(JournalFormatTest, OneByteChangedIsNeverTorn) {
  const std::pair<const char*, std::string> entries[] = {
      {"a batch paying 131,075 (its amount ends in 00 41)", EncodeEntry(OneTraderBatch(3000, 131075))},
      {"a batch paying 2 up to the ceiling", EncodeEntry(OneTraderBatch(1999999998.0, 2.0))},
      {"a batch of three", EncodeEntry(Batch(3, 3))},
      {"a part's announcement", EncodeEntry(Announce(Announcement::kFederation, 3))},
      {"an install's announcement", EncodeEntry(Announce(Announcement::kInstall, 3))},
      {"a done entry", EncodeEntry(Done(3))},
      {"a payday's done entry", EncodeEntry(DoneOfPayday(3, Summary(500, true)))},
      {"a payday's done entry, one part made", EncodeEntry(DoneOfPayday(3, Summary(500, false)))},
  };
  for (const auto& [what, entry] : entries) {
    int torn = 0;
    for (std::uint64_t offset = 0; offset < 512; ++offset)
      for (std::size_t i = 0; i < entry.size(); ++i)
        for (const bool complement : {false, true}) {
          std::string changed = entry;
          changed[i] = complement ? static_cast<char>(~changed[i]) : '\0';
          if (changed == entry) continue;
          if (Torn(changed, 1024 + offset, 3)) ++torn;
        }
    EXPECT_EQ(torn, 0) << what;
  }
}

// Little-endian field values, as the entries hold them.
template <typename T>
std::string Field(T value) {
  std::string bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// The entry's bytes with `data` in place of the payload's bytes from `at`
// on, and its check value made right again: a field that passes the check
// but that no run writes.
std::string Changed(std::string entry, std::size_t at, const std::string& data) {
  entry.replace(kEntryHeaderSize + at, data.size(), data);
  const std::uint32_t crc = Crc32(Bytes(entry) + 4, entry.size() - 4);
  entry.replace(0, 4, Field(crc));
  return entry;
}

JournalEntry Payday(std::uint32_t sequence) {
  JournalEntry e;
  e.kind = EntryKind::kPayday;
  e.sequence = sequence;
  e.payday.day = 20000;
  e.payday.gameDate = "06-04-03";
  return e;
}

// Where the fields of a payday's and a batch's payload lie.
constexpr std::size_t kGarAt = 25, kGbAt = 33, kGaAt = 37, kEarAt = 45, kEeAt = 61;
constexpr std::size_t kLogCountAt = 22, kMessageCountAt = 26, kPaidAt = 40;

struct DamagedField {
  const char* what;
  JournalEntry entry;
  std::size_t at;
  std::string data;
  const char* why;
};

const std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
const std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

// A field out of what the program writes, each with the reason the decoder
// gives; a damaged journal stops every run with that reason.
const DamagedField kDamagedFields[] = {
    {"GAR at INT_MIN", Payday(1), kGarAt, Field(kIntMin), "a pay rule outside its range"},
    {"GAR of 0", Payday(1), kGarAt, Field(std::int32_t{0}), "a pay rule outside its range"},
    {"GB at INT_MIN", Payday(1), kGbAt, Field(kIntMin), "a pay rule outside its range"},
    {"GA at INT_MAX", Payday(1), kGaAt, Field(kIntMax), "a pay rule outside its range"},
    {"EAR at INT_MIN", Payday(1), kEarAt, Field(kIntMin), "a pay rule outside its range"},
    {"EE at INT_MIN", Payday(1), kEeAt, Field(kIntMin), "a pay rule outside its range"},
    {"the game log's count beyond any file", Announce(Announcement::kFederation, 2), kLogCountAt,
     Field(std::uint64_t{1} << 63), "a count of records beyond any file"},
    {"the messages' count beyond any file", Batch(3, 5), kMessageCountAt, Field((std::uint64_t{1} << 40) + 1),
     "a count of records beyond any file"},
    {"a paid trader beyond its batch's last", Batch(3, 5), kPaidAt, Field(std::uint16_t{257}),
     "a paid trader out of order or outside its batch"},
    {"a paid trader before the one paid before it", Batch(3, 5), kPaidAt + 22, Field(std::uint16_t{1}),
     "a paid trader out of order or outside its batch"},
    {"an amount of NaN", Batch(3, 5), kPaidAt + 14, Field(std::numeric_limits<double>::quiet_NaN()),
     "an amount that the program never pays"},
    {"an amount above the ceiling", Batch(3, 5), kPaidAt + 14, Field(2e9 + 1),
     "an amount that the program never pays"},
    {"an amount of 0", Batch(3, 5), kPaidAt + 14, Field(0.0), "an amount that the program never pays"},
    {"a payment that changes no credits", Batch(3, 5), kPaidAt + 8,
     EncodeEntry(Batch(3, 5)).substr(kEntryHeaderSize + kPaidAt + 2, 6), "a payment that changes no credits"},
};

TEST(JournalFormatTest, AFieldNoRunWritesIsDamage) {
  for (const DamagedField& row : kDamagedFields) {
    SCOPED_TRACE(row.what);
    JournalEntry read;
    std::string why;
    ASSERT_EQ(Decode(EncodeEntry(row.entry), kJournalVersion, read, why), EntryRead::kEntry) << why;
    EXPECT_EQ(Decode(Changed(EncodeEntry(row.entry), row.at, row.data), kJournalVersion, read, why),
              EntryRead::kDamaged);
    EXPECT_EQ(why, row.why);
  }
}

TEST(JournalFormatTest, TraderNamesDigestTellsGamesApart) {
  std::vector<std::uint8_t> records(3 * kTraderRecordSize, 0xEE);
  const auto name = [&records](std::size_t n, const char* text) {
    std::uint8_t* field = records.data() + n * kTraderRecordSize + trader_field::kName;
    field[0] = static_cast<std::uint8_t>(std::strlen(text));
    std::memcpy(field + 1, text, std::strlen(text));
  };
  name(0, "Nova");
  name(1, "Rask");
  name(2, "");
  const std::uint32_t digest = TraderNamesDigest(records.data(), 3);
  // Bytes behind a name's length are not part of it.
  records[trader_field::kName + 10] = 0x00;
  EXPECT_EQ(TraderNamesDigest(records.data(), 3), digest);
  name(1, "Rasq");
  EXPECT_NE(TraderNamesDigest(records.data(), 3), digest);
  name(1, "Rask");
  EXPECT_EQ(TraderNamesDigest(records.data(), 3), digest);
  EXPECT_NE(TraderNamesDigest(records.data(), 2), digest);
}

}  // namespace
}  // namespace kv

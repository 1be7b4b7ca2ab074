// The journal read back from a file of sync groups: a group whose write a
// power cut tore (any sector of it lost, whole entries of it kept after the
// lost one) is dropped from the first entry that does not decode; the same
// loss in a group that a later group follows, which was synced, is damage.
#include "journal/journal_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace kv {
namespace {

JournalEntry Numbered(JournalEntry e, std::uint32_t sequence, std::uint32_t group, bool ends) {
  e.sequence = sequence;
  e.group = group;
  e.endsGroup = ends;
  return e;
}

JournalEntry BeginOf() {
  JournalEntry e;
  e.kind = EntryKind::kBegin;
  e.begin.game = GameIdentity{1200, 1000};
  return e;
}

JournalEntry PaydayOf() {
  JournalEntry e;
  e.kind = EntryKind::kPayday;
  e.payday.day = 20000;
  e.payday.gameDate = "06-04-03";
  return e;
}

JournalEntry AnnouncementOf() {
  JournalEntry e;
  e.kind = EntryKind::kAnnouncement;
  e.announcement.which = Announcement::kFederation;
  e.announcement.gameDate = "06-04-03";
  e.announcement.time = "10:00:00 am";
  return e;
}

// Batch `n` of the Federation (traders 256n - 255 to 256n), 60 of them
// paid: 1,376 bytes, more than two sectors.
JournalEntry BatchOf(std::uint32_t n) {
  JournalEntry e;
  e.kind = EntryKind::kBatch;
  BatchEntry& b = e.batch;
  b.first = static_cast<std::uint16_t>(256 * n - 255);
  b.last = static_cast<std::uint16_t>(256 * n);
  b.gameDate = "06-04-03";
  b.time = "10:00:00 am";
  b.messagesBefore = 120 * (n - 1);
  for (std::uint16_t i = 0; i < 60; ++i) {
    PaidTrader t;
    t.number = static_cast<std::uint16_t>(b.first + 2 * i);
    t.before = DoubleToSixByteReal(100.0 + i);
    t.after = DoubleToSixByteReal(22600.0 + i);
    t.pay = 22500;
    b.paid.push_back(t);
  }
  return e;
}

// What the payday of PaydayOf paid: `traders` good traders.
PaydaySummary SummaryOf(std::uint32_t traders) {
  PaydaySummary s;
  s.day = 20000;
  s.made[0] = s.made[1] = true;
  s.parts[0] = PartSum{traders, 22500.0 * traders, 0};
  return s;
}

// The payday's done entry, which says what it paid.
JournalEntry DoneOf(std::uint32_t traders = 120) {
  JournalEntry e;
  e.done.payday = true;
  e.done.summary = SummaryOf(traders);
  return e;
}

// A journal: the payday's start (group 0), then the entries given, each in
// the group and with the end given.
struct Planned {
  JournalEntry entry;
  std::uint32_t group;
  bool ends;
};

std::string JournalOf(const std::vector<Planned>& rest, std::vector<std::size_t>& starts) {
  std::string bytes =
      EncodeEntry(Numbered(BeginOf(), 0, 0, false)) + EncodeEntry(Numbered(PaydayOf(), 1, 0, true));
  std::uint32_t sequence = 2;
  for (const Planned& p : rest) {
    starts.push_back(bytes.size());
    bytes += EncodeEntry(Numbered(p.entry, sequence++, p.group, p.ends));
  }
  return bytes;
}

struct Found {
  JournalFound found;
  JournalState state;
  std::string why;
};

Found Read(const std::string& bytes) {
  TempDir dir;
  WriteTestFile(dir.path + "/" + kJournalName, bytes);
  HostDir host;
  OpenHostDir(dir.path, host);
  Found out;
  int fd = -1;
  JournalBytes held;
  HostResult failure;
  out.found = ReadJournal(host, fd, out.state, held, out.why, failure);
  if (fd >= 0) CloseHostFile(fd);
  CloseHostDir(host);
  return out;
}

std::string Zeroed(std::string bytes, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) bytes[i] = '\0';
  return bytes;
}

// The first whole sector inside the entry that starts at `start`.
std::size_t SectorIn(std::size_t start) { return (start / 512 + 1) * 512; }

TEST(JournalFileTest, ATornGroupIsDroppedFromItsFirstBrokenEntry) {
  std::vector<std::size_t> at;
  // the Federation's announcement and three batches, one group never synced
  const std::string journal = JournalOf(
      {{AnnouncementOf(), 1, false}, {BatchOf(1), 1, false}, {BatchOf(2), 1, false}, {BatchOf(3), 1, true}},
      at);
  const struct {
    const char* what;
    std::string bytes;
    std::size_t end;  // where what is kept ends
  } cases[] = {
      {"a sector inside the second batch lost, the third whole",
       Zeroed(journal, SectorIn(at[2]), SectorIn(at[2]) + 512), at[2]},
      {"the second batch's head lost, the third whole", Zeroed(journal, at[2], SectorIn(at[2])), at[2]},
      {"the second batch's head lost, and the third's",
       Zeroed(Zeroed(journal, at[2], SectorIn(at[2])), at[3], SectorIn(at[3])), at[2]},
      {"the group cut in its third batch", journal.substr(0, at[3] + 700), at[3]},
  };
  for (const auto& c : cases) {
    const Found f = Read(c.bytes);
    ASSERT_EQ(f.found, JournalFound::kFound) << c.what << ": " << f.why;
    EXPECT_TRUE(f.state.tornTail) << c.what;
    EXPECT_EQ(f.state.end, c.end) << c.what;
    EXPECT_TRUE(f.state.openSteps) << c.what;
  }
}

TEST(JournalFileTest, TheSameLossInASyncedGroupIsDamage) {
  std::vector<std::size_t> at;
  // the group of the announcement and two batches, synced, then the done
  // entry's group: the first group was synced before the second was written
  const std::string journal = JournalOf(
      {{AnnouncementOf(), 1, false}, {BatchOf(1), 1, false}, {BatchOf(2), 1, true}, {DoneOf(), 2, true}}, at);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a sector inside the first batch lost", Zeroed(journal, SectorIn(at[1]), SectorIn(at[1]) + 512)},
      {"the second batch's head lost", Zeroed(journal, at[2], SectorIn(at[2]))},
      {"one byte of the first batch changed",
       [&] {
         std::string b = journal;
         b[at[1] + 100] = static_cast<char>(b[at[1] + 100] ^ 1);
         return b;
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.bytes).found, JournalFound::kDamaged) << c.what;
  EXPECT_EQ(Read(journal).found, JournalFound::kFound);
}

TEST(JournalFileTest, AGroupAfterOneLeftOpen) {
  std::vector<std::size_t> at;
  // a run killed in the middle of its group (no end), the next one going on
  // with the next group: a head lost at the second group's start cannot be
  // told from the first group's last entry lost, which was synced with the
  // second
  const std::string open = JournalOf(
      {{AnnouncementOf(), 1, false}, {BatchOf(1), 1, false}, {BatchOf(2), 2, false}, {BatchOf(3), 2, true}},
      at);
  EXPECT_EQ(Read(open).found, JournalFound::kFound);
  EXPECT_EQ(Read(Zeroed(open, at[2], SectorIn(at[2]))).found, JournalFound::kDamaged);
  // where the first group ended, the lost head is the second group's
  std::vector<std::size_t> at2;
  const std::string ended = JournalOf(
      {{AnnouncementOf(), 1, false}, {BatchOf(1), 1, true}, {BatchOf(2), 2, false}, {BatchOf(3), 2, true}},
      at2);
  const Found f = Read(Zeroed(ended, at2[2], SectorIn(at2[2])));
  EXPECT_EQ(f.found, JournalFound::kFound) << f.why;
  EXPECT_EQ(f.state.end, at2[2]);
  // groups out of their order are damage
  std::vector<std::size_t> at3;
  EXPECT_EQ(Read(JournalOf({{AnnouncementOf(), 2, true}}, at3)).found, JournalFound::kDamaged);
  EXPECT_EQ(Read(JournalOf({{AnnouncementOf(), 1, true}, {BatchOf(1), 1, true}}, at3)).found,
            JournalFound::kDamaged);
}

// Little-endian field values, as the entries hold them.
template <typename T>
std::string Field(T value) {
  std::string bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// A payday's journal, open (killed after its second batch was journalled)
// or closed by its done entry, with `data` in place of the bytes from `at`
// on in the payload of its entry `index`, whose check value is made right
// again: a field that passes the check but that no run writes.
std::string JournalChanged(bool closed, std::size_t index, std::size_t at, const std::string& data) {
  std::vector<JournalEntry> entries = {Numbered(BeginOf(), 0, 0, false), Numbered(PaydayOf(), 1, 0, true),
                                       Numbered(AnnouncementOf(), 2, 1, false),
                                       Numbered(BatchOf(1), 3, 1, false), Numbered(BatchOf(2), 4, 1, true)};
  if (closed) entries.push_back(Numbered(DoneOf(), 5, 2, true));
  std::string bytes;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string entry = EncodeEntry(entries[i]);
    if (i == index) {
      entry.replace(kEntryHeaderSize + at, data.size(), data);
      const auto* b = reinterpret_cast<const std::uint8_t*>(entry.data());
      entry.replace(0, 4, Field(Crc32(b + 4, entry.size() - 4)));
    }
    bytes += entry;
  }
  return bytes;
}

struct DamagedJournal {
  const char* what;
  std::size_t index;  // 1 the payday, 2 its announcement, 3 and 4 its batches
  std::size_t at;
  std::string data;
  const char* why;
};

// Where the fields of a payday's, an announcement's and a batch's payload
// lie.
constexpr std::size_t kGarAt = 25, kGbAt = 33, kLogCountAt = 22, kFirstAt = 1, kLastAt = 3,
                      kMessageCountAt = 26, kPaidAt = 40;

// Fields that the entry's own decoding refuses, and those that only the
// journal's order and its game's count show wrong (BeginOf's game has 1,000
// traders; the batches are traders 1 to 256 and 257 to 512).
const DamagedJournal kDamagedJournals[] = {
    {"GAR of 0", 1, kGarAt, Field(std::int32_t{0}), "a pay rule outside its range"},
    {"GB at INT_MIN", 1, kGbAt, Field(std::numeric_limits<std::int32_t>::min()),
     "a pay rule outside its range"},
    {"the game log's count beyond any file", 2, kLogCountAt, Field(std::uint64_t{1} << 63),
     "a count of records beyond any file"},
    {"the messages' count beyond any file", 3, kMessageCountAt, Field((std::uint64_t{1} << 40) + 1),
     "a count of records beyond any file"},
    {"an amount of NaN", 4, kPaidAt + 14, Field(std::numeric_limits<double>::quiet_NaN()),
     "an amount that the program never pays"},
    {"a paid trader beyond its batch", 3, kPaidAt, Field(std::uint16_t{300}),
     "a paid trader out of order or outside its batch"},
    {"a batch's last trader beyond the game's count", 4, kLastAt, Field(std::uint16_t{1001}),
     "a batch of traders out of order or beyond the game's count"},
    {"a batch's traders before the last batch's", 4, kFirstAt, Field(std::uint16_t{200}),
     "a batch of traders out of order or beyond the game's count"},
    {"the message file counted back", 3, kMessageCountAt, Field(std::uint64_t{121}),
     "the message file counted back"},
};

// Damage anywhere, in a payday cut off or in one made, makes the whole
// journal damaged with the reason of its first damaged field.
TEST(JournalFileTest, AFieldNoRunWritesMakesTheJournalDamaged) {
  for (const bool closed : {false, true}) {
    const Found whole = Read(JournalChanged(closed, 0, 0, ""));
    ASSERT_EQ(whole.found, JournalFound::kFound) << whole.why;
    EXPECT_EQ(whole.state.openSteps, !closed);
    for (const DamagedJournal& row : kDamagedJournals) {
      SCOPED_TRACE(std::string(row.what) + (closed ? ", in a payday made" : ", in a payday cut off"));
      const Found f = Read(JournalChanged(closed, row.index, row.at, row.data));
      EXPECT_EQ(f.found, JournalFound::kDamaged);
      EXPECT_EQ(f.why, row.why);
    }
  }
}

// The paydays a file keeps: those of the files before it (its second
// entry), then each payday it completes, the last kPaydaysKept of them.
TEST(JournalFileTest, AFileKeepsWhatThePaydaysBeforeItPaid) {
  const auto history = [](std::size_t paydays) {
    JournalEntry e;
    e.kind = EntryKind::kHistory;
    for (std::size_t n = 0; n < paydays; ++n) e.history.push_back(SummaryOf(static_cast<std::uint32_t>(n)));
    return e;
  };
  JournalEntry begin = BeginOf();
  begin.begin.lastPaydayKnown = true;
  begin.begin.lastPaydayDay = 19999;
  const auto file = [&](const JournalEntry& first, std::size_t kept, const JournalEntry& done) {
    std::string bytes = EncodeEntry(Numbered(first, 0, 0, false));
    std::uint32_t n = 1;
    if (kept > 0) bytes += EncodeEntry(Numbered(history(kept), n++, 0, false));
    bytes += EncodeEntry(Numbered(PaydayOf(), n++, 0, true));
    return bytes + EncodeEntry(Numbered(done, n, 1, true));
  };
  Found f = Read(file(begin, 3, DoneOf(7)));
  ASSERT_EQ(f.found, JournalFound::kFound) << f.why;
  ASSERT_EQ(f.state.history.size(), 4u);
  EXPECT_EQ(f.state.history[0].parts[0].traders, 0u);
  EXPECT_EQ(f.state.history[3].parts[0].traders, 7u);
  f = Read(file(begin, kPaydaysKept, DoneOf(7)));
  ASSERT_EQ(f.state.history.size(), kPaydaysKept);
  EXPECT_EQ(f.state.history.front().parts[0].traders, 1u);
  EXPECT_EQ(f.state.history.back().parts[0].traders, 7u);

  // A history where no payday was made, a payday's done entry without what
  // it paid or with another payday's, and what it paid on a done entry
  // outside a payday are no journal the program writes.
  JournalEntry other = DoneOf(7);
  other.done.summary.day = 19998;
  JournalEntry bare = DoneOf();
  bare.done = DoneEntry{};
  std::string outside = file(begin, 0, DoneOf(7));
  outside += EncodeEntry(Numbered(DoneOf(7), 3, 2, true));
  for (const std::string& bytes :
       {file(BeginOf(), 3, DoneOf(7)), file(begin, 0, other), file(begin, 0, bare), outside})
    EXPECT_EQ(Read(bytes).found, JournalFound::kDamaged);
}

}  // namespace
}  // namespace kv

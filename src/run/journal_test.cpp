/*
 * Checks the journal's byte format without touching a file. One sample record is encoded, its
 * leading bytes are compared with the documented layout, and it is decoded and encoded again to
 * show that nothing is lost. The refusal test then changes the same good block one byte at a time
 * and expects DecodeJournal to turn each copy down. Each test builds its own block, so they can
 * run in any order.
 */
#include "run/journal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kv {
namespace {

// The values are picked to show mistakes in width, sign and byte order: trader is the largest
// uint16, messagesBefore needs more than 32 bits, EAR is negative, and the two credits fields
// share no byte. Rules not set here keep the defaults of PayRules.
JournalRecord Sample() {
  JournalRecord r;
  r.day = 739610;
  r.clock = "22351240";
  r.gameDay = 1250;
  r.stage = JournalStage::kUndergroundTrader;
  r.rules.NG = true;
  r.rules.GB = 20000;
  r.rules.EAR = -2000000;
  r.trader = 65535;
  r.creditsBefore.bytes = {0x81, 1, 2, 3, 4, 5};
  r.creditsAfter.bytes = {0x9F, 6, 7, 8, 9, 10};
  r.messagesBefore = std::uint64_t{1} << 40;
  r.logLinesBefore = 12;
  return r;
}

TEST(JournalTest, CheckValueIsTheStandardCrc32) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xCBF43926u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

TEST(JournalTest, RoundTripAndLayout) {
  const JournalRecord r = Sample();
  const JournalBlock block = EncodeJournal(r);
  // The version and the size are stored low byte first, so 100 is 64 00. The literal holds zero
  // bytes, hence memcmp with a length and not a string comparison.
  EXPECT_EQ(std::memcmp(block.data(), "KVJN\x01\x00\x64\x00", 8), 0);
  EXPECT_EQ(block[22], 0);  // not complete
  EXPECT_EQ(block[23], 4);  // the Underground, at a trader
  JournalRecord back;
  ASSERT_TRUE(DecodeJournal(block.data(), block.size(), back));
  EXPECT_EQ(back.day, r.day);
  EXPECT_EQ(back.clock, r.clock);
  EXPECT_EQ(back.gameDay, r.gameDay);
  EXPECT_EQ(back.stage, r.stage);
  EXPECT_TRUE(back.rules.NG);
  EXPECT_FALSE(back.rules.NE);
  EXPECT_EQ(back.rules.GB, 20000);
  EXPECT_EQ(back.rules.EAR, -2000000);
  EXPECT_EQ(back.rules.EE, 2);
  EXPECT_EQ(back.trader, 65535);
  EXPECT_EQ(back.creditsBefore.bytes, r.creditsBefore.bytes);
  EXPECT_EQ(back.creditsAfter.bytes, r.creditsAfter.bytes);
  EXPECT_EQ(back.messagesBefore, r.messagesBefore);
  EXPECT_EQ(back.logLinesBefore, 12u);
  // Also covers fields not compared one by one above, such as GAR, and the check value.
  EXPECT_EQ(EncodeJournal(back), block);
}

TEST(JournalTest, DamagedBlocksAreRefused) {
  const JournalBlock good = EncodeJournal(Sample());
  struct Case {
    const char* what;
    std::size_t offset;  // the byte changed (and the check value made anew when `recheck`)
    std::uint8_t value;
    bool recheck;
  } cases[] = {
      {"tag", 0, 'X', true},          {"version", 4, 2, true},      {"block size", 6, 99, true},
      {"complete flag", 22, 2, true}, {"stage", 23, 5, true},       {"NG flag", 24, 7, true},
      {"clock digit", 12, 'x', true}, {"a value", 30, 0x55, false}, {"the check value", 97, 0, false},
  };
  for (const Case& c : cases) {
    JournalBlock bad = good;
    bad[c.offset] = c.value;
    // With a matching check value only the test of the field itself can refuse the block; stage 5,
    // for example, is one past kUndergroundTrader. Without it, the mismatch has to be noticed.
    if (c.recheck) {
      const std::uint32_t crc = Crc32(bad.data(), 96);
      for (int i = 0; i < 4; ++i) bad[96 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
    JournalRecord r;
    EXPECT_FALSE(DecodeJournal(bad.data(), bad.size(), r)) << c.what;
  }
  JournalRecord r;
  EXPECT_FALSE(DecodeJournal(good.data(), kJournalSize - 1, r)) << "shorter than its block";
  // The unchanged block still decodes, so the refusals above come from the changes.
  EXPECT_TRUE(DecodeJournal(good.data(), good.size(), r));
}

}  // namespace
}  // namespace kv

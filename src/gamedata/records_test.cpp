// Tests of the records' fields at their offsets, counted strings, new
// records, and the six-byte real's conversions.
#include "gamedata/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "gamedata/six_byte_real.h"

namespace kv {
namespace {

// Sets bytes at literal offsets and reads them through the accessors, and the other way round, so
// that a moved offset or a swapped byte order shows instead of cancelling out. Other tests cover
// the bounds of counted strings, the contents of new records, and the six-byte real, by known byte
// patterns and by round trips. The random generators have fixed seeds, so a failure can be
// repeated.
TEST(RecordsTest, FieldsAtTheirOffsetsLittleEndian) {
  GameConfigRecord config;
  config.bytes[61] = 0xB0;
  config.bytes[62] = 0x04;  // 1200
  config.bytes[127] = 0xFF;
  config.bytes[128] = 0xFF;
  // Low byte FE and high byte FF make 0xFFFE, which is -2 as an int16.
  config.bytes[148] = 0xFE;
  config.bytes[149] = 0xFF;
  EXPECT_EQ(InitialGameDay(config), 1200);
  EXPECT_EQ(TraderCount(config), 65535);  // unsigned: not -1
  EXPECT_EQ(GameDay(config), -2);
  SetGameDay(config, 1250);
  // 1250 is 0x04E2, so E2 is stored first.
  EXPECT_EQ(config.bytes[148], 0xE2);
  EXPECT_EQ(config.bytes[149], 0x04);

  TraderRecord trader;
  trader.bytes[0] = 4;
  trader.bytes[1] = 'N';
  trader.bytes[2] = 'o';
  trader.bytes[3] = 'v';
  trader.bytes[4] = 'a';
  trader.bytes[5] = 'X';  // behind the text: not part of the name
  trader.bytes[42] = 3;
  PutInt32(&trader.bytes[1410], -1500);
  PutInt32(&trader.bytes[1414], 3000);
  EXPECT_EQ(TraderName(trader), "Nova");
  EXPECT_EQ(TraderActive(trader), 3);
  EXPECT_EQ(TraderAlignment(trader), -1500);
  // -1500 is 0xFFFFFA24: its lowest byte comes first, and the last byte carries the sign.
  EXPECT_EQ(trader.bytes[1410], 0x24);
  EXPECT_EQ(trader.bytes[1413], 0xFF);
  EXPECT_EQ(TraderExperience(trader), 3000);
}

TEST(RecordsTest, CountedStrings) {
  std::uint8_t field[1 + 8];
  // A fill other than zero makes a write beyond the text visible in the check of field[4] below.
  for (auto& b : field) b = 0xAA;
  field[0] = 0;
  EXPECT_EQ(GetCountedString(field, 8), "");
  PutCountedString(field, 8, "abc");
  EXPECT_EQ(field[0], 3);
  EXPECT_EQ(GetCountedString(field, 8), "abc");
  EXPECT_EQ(field[4], 0xAA);  // the bytes behind the text stay
  // Ten characters meet a capacity of eight, so the final "89" is dropped.
  PutCountedString(field, 8, "0123456789");
  EXPECT_EQ(GetCountedString(field, 8), "01234567");
  field[0] = 200;  // a length beyond the capacity reads only the capacity
  EXPECT_EQ(GetCountedString(field, 8).size(), 8u);
}

TEST(RecordsTest, NewRecordsCutTextsAndCarryZerosBehindThem) {
  const Text long_text(170, 'x');
  const TraderMessageRecord m = MakeTraderMessage("hi", 7, -4, " 9:05:00 am", "06-04-03");
  EXPECT_EQ(m.bytes[0], 2);
  // Bytes 1 and 2 hold "hi"; the zeros run from 3 to 160, the last byte of the text field.
  for (std::size_t i = 3; i < 161; ++i) ASSERT_EQ(m.bytes[i], 0) << i;
  EXPECT_EQ(GetUint16(&m.bytes[161]), 7);
  EXPECT_EQ(GetInt16(&m.bytes[163]), -4);
  EXPECT_EQ(GetCountedString(&m.bytes[165], 11), " 9:05:00 am");
  EXPECT_EQ(GetCountedString(&m.bytes[177], 8), "06-04-03");
  const GameLogRecord l = MakeGameLogRecord(long_text, "10:35:12 PM", "06/04/03");
  // The length byte must count the cut text, 160, and not the 170 characters passed in.
  EXPECT_EQ(l.bytes[0], 160);
  EXPECT_EQ(GetCountedString(&l.bytes[0], 160), Text(160, 'x'));
  EXPECT_EQ(GetCountedString(&l.bytes[161], 11), "10:35:12 PM");
  EXPECT_EQ(GetCountedString(&l.bytes[173], 8), "06/04/03");
}

TEST(RecordsTest, CreditsChangeOnlyTheirSixBytes) {
  std::mt19937 random(7);
  TraderRecord original;
  // Filling with random bytes rather than zeros lets a stray write of zeros be noticed too.
  for (auto& b : original.bytes) b = static_cast<std::uint8_t>(random());
  TraderRecord changed = original;
  SetTraderCredits(changed, 123456.0);
  EXPECT_EQ(TraderCredits(changed), 123456.0);
  for (std::size_t i = 0; i < kTraderRecordSize; ++i)
    if (i < 1420) {
      // The credits are the record's last field, bytes 1420 to 1425, so comparing the bytes before
      // 1420 covers the rest of the record.
      ASSERT_EQ(changed.bytes[i], original.bytes[i]) << i;
    }
}

TEST(SixByteRealTest, Conversions) {
  // For 3.0, the exponent byte 0x82 is 130, giving 2^1, and 0x40 in the top byte sets the highest
  // fraction bit, one half: 2 * 1.5 = 3.
  struct Case {
    std::array<std::uint8_t, 6> bytes;
    double value;
  } cases[] = {
      {{0x81, 0, 0, 0, 0, 0}, 1.0},
      {{0x82, 0, 0, 0, 0, 0}, 2.0},
      {{0x82, 0, 0, 0, 0, 0x40}, 3.0},
      {{0x81, 0, 0, 0, 0, 0x80}, -1.0},
      {{0x80, 0, 0, 0, 0, 0}, 0.5},
      {{0, 0x12, 0x34, 0x56, 0x78, 0x9A}, 0.0},  // exponent 0 is 0 whatever follows
  };
  for (const Case& c : cases) {
    SixByteReal r;
    r.bytes = c.bytes;
    EXPECT_EQ(SixByteRealToDouble(r), c.value);
    // Zero has many byte forms but is written as six zero bytes, so the last case cannot come back
    // as it was.
    if (c.bytes[0] != 0) {
      EXPECT_EQ(DoubleToSixByteReal(c.value).bytes, c.bytes) << c.value;
    }
  }
  EXPECT_EQ(DoubleToSixByteReal(0.0).bytes, (std::array<std::uint8_t, 6>{}));
}

TEST(SixByteRealTest, WholeNumbersUpToTwoToTheFortyRoundTrip) {
  std::mt19937_64 random(11);
  // These include the edges of the exact range: 2^40, then 2^40 - 1, which sets all 39 fraction
  // bits, and 2^39 + 1, which sets only the lowest one.
  std::vector<double> values = {2000000000.0,    1999999999.0,   1.0,           1099511627776.0,
                                1099511627775.0, 549755813889.0, -2000000000.0, -7.0};
  for (int i = 0; i < 100000; ++i) values.push_back(static_cast<double>(random() % (std::uint64_t{1} << 40)));
  for (int bits = 0; bits <= 40; ++bits) {
    values.push_back(std::ldexp(1.0, bits));
    // With bits at 0 this adds zero itself.
    values.push_back(std::ldexp(1.0, bits) - 1);
  }
  for (double v : values) ASSERT_EQ(SixByteRealToDouble(DoubleToSixByteReal(v)), v) << v;
}

}  // namespace
}  // namespace kv

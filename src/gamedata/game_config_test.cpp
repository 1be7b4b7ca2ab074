// Tests of the data path made from a DP value and of the game's date in short
// form.
#include "gamedata/game_config.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// The empty value and "GAME" hold no slash at all and so get "\", as does "C:\A/B", which mixes
// both kinds.
TEST(DataPathTest, SeparatorAppendedWhenMissing) {
  struct Case {
    Text value, path;
  } cases[] = {
      {"C:\\GAME", "C:\\GAME\\"}, {"C:\\GAME\\", "C:\\GAME\\"}, {"C:", "C:\\"},           {"", "\\"},
      {"/SRV/TW", "/SRV/TW/"},    {"/SRV/TW/", "/SRV/TW/"},     {"C:\\A/B", "C:\\A/B\\"}, {"GAME", "GAME\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(DataPathOf(c.value), c.path) << c.value;
  // At the full 79 characters the appended separator is the 80th and is cut off again, so this
  // path ends without one.
  EXPECT_EQ(DataPathOf(Text(79, 'X')).size(), 79u);
}

TEST(GameDateTest, ShortFormOfGameDayMinus365) {
  CountryInfo us;
  Calendar mdy;
  InitCalendarAt(mdy, us, LocalMoment{2026, 12, 22, 0, 0, 0, 0});
  GameData data;
  SetGameDay(data.config, 1200);  // day 835: 15 April of year 3
  EXPECT_EQ(GameDateText(data, mdy), DateDisplayText(mdy, DaysToDate(mdy, 835)).substr(0, 6) + "03");
  EXPECT_EQ(GameDateText(data, mdy), "04-15-03");
  SetGameDay(data.config, 0);  // day -365
  // Day 0 is not refused: month -1 and day -3 fill two places each, sign included, so the cut
  // still gives eight characters.
  EXPECT_EQ(GameDateText(data, mdy), "-1--3-01");

  CountryInfo de;
  de.dateOrder = 1;
  de.dateSeparator = '.';
  Calendar dmy;
  InitCalendarAt(dmy, de, LocalMoment{2026, 12, 22, 0, 0, 0, 0});
  SetGameDay(data.config, 1200);
  EXPECT_EQ(GameDateText(data, dmy), "15.04.03");

  CountryInfo iso;
  iso.dateOrder = 2;
  Calendar ymd;
  InitCalendarAt(ymd, iso, LocalMoment{2026, 12, 22, 0, 0, 0, 0});
  // The game day is still 1200. With the year in front, the cut drops the first two characters
  // instead of the seventh and eighth.
  EXPECT_EQ(GameDateText(data, ymd), "03-04-15");
}

}  // namespace
}  // namespace kv

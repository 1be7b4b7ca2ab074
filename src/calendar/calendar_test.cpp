// Tests of the calendar: day numbers of known dates and a sweep against
// std::chrono, each date order, leap years, the time texts and the stamp
// cache.
#include "calendar/calendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace kv {
namespace {

// Today is fixed at 15 June of `year`, so the century text does not depend on when the tests run:
// 1999 gives "19", 2026 gives "20".
Calendar CalendarFor(std::int16_t order, int year = 1999) {
  CountryInfo country;
  country.dateOrder = order;
  Calendar cal;
  LocalMoment today;
  today.year = year;
  today.month = 6;
  today.day = 15;
  InitCalendarAt(cal, country, today);
  return cal;
}

// The eight digits of a date in the calendar's field order (1 January 1901
// is 01011901 month first, 19010101 year first).
Text DateTextOf(const Calendar& cal, int day, int month, int year) {
  // The digits lie here as day, month, year, whatever the calendar's order; the offsets 0, 2 and 4
  // below pick them out. The remainders keep each number within its field's width.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d%02d%04d", day % 100, month % 100, year % 10000);
  Text text(8, ' ');
  text.replace(static_cast<std::size_t>(cal.dayPos - 1), 2, digits, 2);
  text.replace(static_cast<std::size_t>(cal.monthPos - 1), 2, digits + 2, 2);
  text.replace(static_cast<std::size_t>(cal.yearPos - 1), 4, digits + 4, 4);
  return text;
}

TEST(CalendarTest, DayNumbersOfKnownDates) {
  // Order 0 takes the default branch of InitCalendarAt, month first. The first case checks the
  // plain sum; 12311999 and 03012000 also go through the correction after February, by two days in
  // 1999 and by one in 2000.
  const Calendar mdy = CalendarFor(0);
  struct Case {
    Text date;
    std::int32_t days;
    std::int16_t weekday;
  } cases[] = {
      {"01012000", 730135, 7},
      {"12311999", 730134, 6},
      {"01011901", 693976, 3},
      {"03012000", 730195, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateToDays(mdy, c.date), c.days) << c.date;
    EXPECT_EQ(Weekday(c.days), c.weekday) << c.date;
  }
  EXPECT_EQ(DateToDays(mdy, "12001999"), DateToDays(mdy, "12011999"));  // day 00 is day 1
}

TEST(CalendarTest, ShortAndPaddedDateTexts) {
  const Calendar mdy = CalendarFor(0, 1999);
  const std::int32_t expected = DateToDays(mdy, "12311999");
  EXPECT_EQ(DateToDays(mdy, "123199"), expected);
  // The blanks are stripped down to six characters before the century goes in; in the next line
  // stripping leaves eight, and no century is added.
  EXPECT_EQ(DateToDays(mdy, "123199  "), expected);
  EXPECT_EQ(DateToDays(mdy, "12311999  "), expected);
  const Calendar later = CalendarFor(0, 2026);
  EXPECT_EQ(later.centuryText, "20");
  // A two-digit year takes the century of the calendar, not the nearest one: in 2026 "99" is read
  // as 2099.
  EXPECT_EQ(DaysToDate(later, DateToDays(later, "123199")), "12312099");
  const Calendar ymd = CalendarFor(2, 1999);
  // With the year first the century goes in at the very front instead of in the middle.
  EXPECT_EQ(DateToDays(ymd, "991231"), DateToDays(ymd, "19991231"));
}

TEST(CalendarTest, ConsecutiveAroundFebruary) {
  const Calendar mdy = CalendarFor(0);
  // 2000 is a leap year by the 400 rule, so 29 February lies between the 28th and 1 March. 1999
  // and 2100 have no such day, and their 1 March directly follows the 28th.
  EXPECT_EQ(DateToDays(mdy, "02292000") - DateToDays(mdy, "02282000"), 1);
  EXPECT_EQ(DateToDays(mdy, "03012000") - DateToDays(mdy, "02292000"), 1);
  EXPECT_EQ(DateToDays(mdy, "03011999") - DateToDays(mdy, "02281999"), 1);
  EXPECT_EQ(DateToDays(mdy, "03012100") - DateToDays(mdy, "02282100"), 1);
}

TEST(CalendarTest, DaysToDateInEachOrder) {
  // One day number in the three orders: only the positions in the calendar differ, not the
  // arithmetic.
  EXPECT_EQ(DaysToDate(CalendarFor(0), 730134), "12311999");
  EXPECT_EQ(DaysToDate(CalendarFor(1), 730134), "31121999");
  EXPECT_EQ(DaysToDate(CalendarFor(2), 730134), "19991231");
  EXPECT_EQ(DateDisplayText(CalendarFor(0), "12311999"), "12-31-1999");
  EXPECT_EQ(DateDisplayText(CalendarFor(1), "31121999"), "31-12-1999");
  EXPECT_EQ(DateDisplayText(CalendarFor(2), "19991231"), "1999-12-31");
  // A text without its year still gets both separators, since CharsAt gives an empty text for the
  // missing field.
  EXPECT_EQ(DateDisplayText(CalendarFor(0), "1231"), "12-31-");
}

TEST(CalendarTest, OddDayNumbers) {
  const Calendar mdy = CalendarFor(0);
  EXPECT_EQ(DaysToDate(mdy, 1), "01010001");
  EXPECT_EQ(DaysToDate(mdy, 366), "01010002");
  // Day 0 gives year 1 and r = 0 + 30 = 30, which is less than one month of 30.57 days: month 0,
  // day 30.
  EXPECT_EQ(DaysToDate(mdy, 0), "00300001");
  // Here r = -365 + 30 = -335, so month -10 and day -30. Each is cut to its first two characters,
  // "-1" and "-3", so that the text keeps its eight characters.
  EXPECT_EQ(DaysToDate(mdy, -365), "-1-30001");
  // Eight characters carry a whole year, so no century is added and 0089 stays the year 89.
  EXPECT_EQ(DaysToDate(mdy, DateToDays(mdy, "02010089")), "02010089");  // leading zeros stay
  // The first 18 days of January 1901 come out one day later.
  for (int day = 1; day <= 18; ++day) {
    const Text date = DateTextOf(mdy, day, 1, 1901);
    EXPECT_EQ(DaysToDate(mdy, DateToDays(mdy, date)), DateTextOf(mdy, day + 1, 1, 1901)) << date;
  }
  EXPECT_EQ(Weekday(1), 1);
  EXPECT_EQ(Weekday(7), 7);
  EXPECT_EQ(Weekday(8), 1);
  // (0 - 1) % 7 is -1 in C++, so the result is 0; for -5 it is 1 - 6 = -5.
  EXPECT_EQ(Weekday(0), 0);
  EXPECT_EQ(Weekday(-5), -5);
}

TEST(CalendarTest, LeapYears) {
  EXPECT_TRUE(IsLeapYear(1996));
  EXPECT_FALSE(IsLeapYear(1999));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(2100));
  EXPECT_TRUE(IsLeapYear(0));
  // -4 % 100 is -4, which fails the > 0 test; of the negative years only multiples of 400 pass.
  EXPECT_FALSE(IsLeapYear(-4));
  EXPECT_TRUE(IsLeapYear(-400));
}

// Every date from 19 January 1901 to 31 December 2100 against the civil
// calendar of <chrono>: the day number is the days since 1 January of year 1,
// counted from 1, plus 15; back and forth, with the weekday.
TEST(CalendarTest, SweepAgainstChrono) {
  using namespace std::chrono;
  const sys_days origin = sys_days{year{1} / January / 1};
  for (const int order : {0, 1, 2}) {
    const Calendar cal = CalendarFor(static_cast<std::int16_t>(order));
    for (sys_days d = sys_days{year{1901} / January / 19}; d <= sys_days{year{2100} / December / 31};
         d += days{1}) {
      const year_month_day ymd{d};
      // YearPart counts a leap day every fourth year, but the civil calendar drops 15 of them up
      // to 1900 (19 century years less 400, 800, 1200 and 1600). The difference stays 15 to the
      // end of 2100, where the sweep stops.
      const std::int32_t expected = static_cast<std::int32_t>((d - origin).count()) + 1 + 15;
      const Text text = DateTextOf(cal, static_cast<unsigned>(ymd.day()), static_cast<unsigned>(ymd.month()),
                                   static_cast<int>(ymd.year()));
      // ASSERT ends the test at the first mismatch; otherwise one error could be reported for each
      // of more than 200,000 dates.
      ASSERT_EQ(DateToDays(cal, text), expected) << text;
      ASSERT_EQ(DaysToDate(cal, expected), text) << expected;
      // c_encoding counts Sunday as 0, Weekday counts it as 1.
      const unsigned sunday0 = weekday{d}.c_encoding();
      ASSERT_EQ(Weekday(expected), static_cast<std::int16_t>(sunday0 + 1)) << text;
    }
  }
}

TEST(CalendarTest, ClockAndTimeTexts) {
  LocalMoment m;
  m.hour = 9;
  m.minute = 5;
  m.second = 3;
  m.hundredths = 7;
  EXPECT_EQ(ClockTextOf(m), "09050307");

  const Calendar cal = CalendarFor(0);
  // 55 is hours, minutes, seconds, am or pm and the 12-hour clock; 15 is all four numbers on the
  // 24-hour clock; 63 sets every flag. Midnight stays hour 0, and an empty clock text reads as
  // hour 0 with empty minutes and seconds.
  struct Case {
    std::uint16_t flags;
    Text clock, expected;
  } cases[] = {
      {55, "22351200", "10:35:12 pm"},
      {55, "09050000", " 9:05:00 am"},
      {55, "00300000", " 0:30:00 am"},
      {55, "12000000", "12:00:00 pm"},
      {55, "13000000", " 1:00:00 pm"},
      {55, "23000000", "11:00:00 pm"},
      {15, "22351240", "22:35:12.40"},
      {6, "22351240", "35:12"},
      {16, "09000000", " am"},
      {16, "22000000", " pm"},
      {0, "22351240", ""},
      {63, "22351240", "10:35:12.40 pm"},
      {55, "", " 0:: am"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeText(cal, c.flags, c.clock), c.expected) << c.clock;
}

// The cached stamp text of a run of clock readings is, at every reading, the
// text formatted afresh; it is formatted again only in another second.
TEST(CalendarTest, StampTimeTextKeptForItsSecond) {
  CountryInfo country;
  country.timeSeparator = '.';
  Calendar cal;
  InitCalendarAt(cal, country, LocalMoment{2026, 12, 22, 0, 0, 0, 0});
  // Neighbours differ in one respect at a time where it matters: hundredths only, the minute only,
  // 9 against 21 hours (same digits, other suffix), a step back in time, second 60 (key 5960,
  // against 10000 for 1:00:00), and the same second on the next day.
  const LocalMoment readings[] = {
      {2026, 12, 22, 9, 5, 3, 7},   {2026, 12, 22, 9, 5, 3, 99},    {2026, 12, 22, 9, 5, 4, 0},
      {2026, 12, 22, 9, 6, 4, 0},   {2026, 12, 22, 21, 6, 4, 0},    {2026, 12, 22, 21, 6, 3, 50},
      {2026, 12, 22, 0, 59, 60, 0}, {2026, 12, 22, 1, 0, 0, 0},     {2026, 12, 22, 12, 0, 0, 0},
      {2026, 12, 23, 12, 0, 0, 1},  {2026, 12, 23, 23, 59, 59, 99}, {2026, 12, 24, 0, 0, 0, 0},
  };
  StampTimeCache cache;
  for (const LocalMoment& m : readings)
    EXPECT_EQ(StampTimeTextOf(cal, cache, m), TimeText(cal, kStampFlags, ClockTextOf(m))) << ClockTextOf(m);
  EXPECT_EQ(cache.text, " 0.00.00 am");

  // A planted text shows whether the cache is used: it comes back for another reading in the same
  // second and is replaced in the next one.
  cache.text = "kept";
  EXPECT_EQ(StampTimeTextOf(cal, cache, LocalMoment{2026, 12, 24, 0, 0, 0, 42}), "kept");
  EXPECT_EQ(StampTimeTextOf(cal, cache, LocalMoment{2026, 12, 24, 0, 0, 1, 0}), " 0.00.01 am");

  const Text now = StampTimeText(cal, cache);
  // The real time is unknown here, so only the form is checked: eight characters of time and three
  // of suffix.
  ASSERT_EQ(now.size(), 11u);
  EXPECT_TRUE(now.ends_with(" am") || now.ends_with(" pm")) << now;
}

TEST(CalendarTest, SeparatorsFromTheCountry) {
  CountryInfo country;
  country.dateOrder = 1;
  country.dateSeparator = '.';
  country.timeSeparator = '.';
  country.decimalSeparator = ',';
  Calendar cal;
  InitCalendarAt(cal, country, LocalMoment{2026, 12, 22, 0, 0, 0, 0});
  EXPECT_EQ(cal.dayPos, 1);
  EXPECT_EQ(cal.centuryText, "20");
  EXPECT_EQ(DateDisplayText(cal, DaysToDate(cal, 730134)), "31.12.1999");
  EXPECT_EQ(TimeText(cal, 15, "22351240"), "22.35.12,40");
  // Flags 14 leave out the hours, so the text would begin with '.', which TimeText removes.
  EXPECT_EQ(TimeText(cal, 14, "22351240"), "35.12,40");  // no leading separator
}

}  // namespace
}  // namespace kv

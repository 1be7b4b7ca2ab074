// calendar/: the dates and times the program counts with and writes, and the system clock they come from.
//
// Dates and times: date texts in the country's field order, day numbers,
// weekdays, clock texts and formatted times, all in integer arithmetic.
#pragma once

#include <cstdint>
#include <string>

#include "locale/country.h"
#include "text/text.h"

namespace kv {

// TimeText flag bits.
constexpr std::uint16_t kShowHours = 1;
constexpr std::uint16_t kShowMinutes = 2;
constexpr std::uint16_t kShowSeconds = 4;
constexpr std::uint16_t kShowHundredths = 8;
constexpr std::uint16_t kShowAmPm = 16;
constexpr std::uint16_t kTwelveHourClock = 32;
// Hours, minutes and seconds on the 12-hour clock with " am" or " pm": the
// form of every time stamp the program writes.
constexpr std::uint16_t kStampFlags = 55;

// Set once at start-up by InitCalendar; read-only afterwards.
struct Calendar {
  int dayPos = 3, monthPos = 1, yearPos = 5;  // 1-based positions in a date text
  Text centuryText = "19";
  char dateSeparator = '-';
  char timeSeparator = ':';
  char decimalSeparator = '.';
};

struct LocalMoment {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

struct DayMonthYear {
  std::int16_t day = 0, month = 0, year = 0;
};

// The local date and time now, to the hundredth of a second.
LocalMoment NowLocal();
// The starting value of the pseudo-random generator, from the time of day, to the
// nanosecond.
std::uint32_t TimeOfDayStart();

void InitCalendar(Calendar& cal, const CountryInfo& country);
// InitCalendar with today's date given (for the century text).
void InitCalendarAt(Calendar& cal, const CountryInfo& country, const LocalMoment& today);

Text TodayText(const Calendar& cal);
Text ClockText();
Text ClockTextOf(const LocalMoment& m);
Text TimeText(const Calendar& cal, std::uint16_t flags, const Text& clock);

// The time stamp text of the last clock reading, kept for the second it
// belongs to: a payday writes many stamps a second, and their text (no
// hundredths in it) changes only with the second.
struct StampTimeCache {
  int second = -1;  // hhmmss of the reading the text belongs to; -1 while empty
  Text text;
};

// TimeText(cal, kStampFlags, ClockTextOf(m)), formatted only when m lies in
// another second than the text in the cache.
const Text& StampTimeTextOf(const Calendar& cal, StampTimeCache& cache, const LocalMoment& m);
// The same for the time now: the clock is read on every call.
const Text& StampTimeText(const Calendar& cal, StampTimeCache& cache);
std::int32_t DateToDays(const Calendar& cal, const Text& date);
Text DaysToDate(const Calendar& cal, std::int32_t days);
DayMonthYear SplitDayNumber(std::int32_t days);
Text DateDisplayText(const Calendar& cal, const Text& date);
std::int16_t Weekday(std::int32_t days);
bool IsLeapYear(std::int16_t year);

}  // namespace kv

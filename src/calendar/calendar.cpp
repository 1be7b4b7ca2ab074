// The calendar's arithmetic, in whole numbers only: date texts in the
// country's field order, day numbers to dates and back, weekdays and time
// texts.
#include "calendar/calendar.h"

namespace kv {
namespace {

// Whole part of 365.25 y - 395.25.
std::int32_t YearPart(std::int16_t y) { return (1461 * std::int32_t{y} - 1581) / 4; }

// Whole part of 30.57 m.
std::int32_t MonthPart(std::int16_t m) { return (3057 * std::int32_t{m}) / 100; }

// The characters of s from 1-based position `pos`, at most n of them.
Text CharsAt(const Text& s, int pos, std::size_t n) {
  // A position at or past the end gives an empty text, so the fields a short date or clock text
  // lacks come out empty.
  const std::size_t start = static_cast<std::size_t>(pos - 1);
  return start >= s.size() ? Text() : s.substr(start, n);
}

// Overwrites characters in place and checks no length: the caller keeps pos - 1 + piece.size()
// within the target.
void Place(Text& target, int pos, const Text& piece) {
  for (std::size_t i = 0; i < piece.size(); ++i) target[static_cast<std::size_t>(pos - 1) + i] = piece[i];
}

Text BlanksToZeros(Text s) {
  for (char& c : s)
    if (c == ' ') c = '0';
  return s;
}

Text DateText(const Calendar& cal, std::int32_t day, std::int32_t month, std::int32_t year) {
  Text s(8, ' ');
  // IntText pads with blanks, which BlanksToZeros fills at the end: day 5 is placed as " 5" and
  // leaves as "05".
  Place(s, cal.dayPos, Cut(IntText(day, 2), 2));
  Place(s, cal.monthPos, Cut(IntText(month, 2), 2));
  Place(s, cal.yearPos, Cut(IntText(year, 4), 4));
  return BlanksToZeros(s);
}

}  // namespace

void InitCalendarAt(Calendar& cal, const CountryInfo& country, const LocalMoment& today) {
  switch (country.dateOrder) {
    case 1:
      cal.dayPos = 1;
      cal.monthPos = 3;
      cal.yearPos = 5;
      break;
    case 2:
      cal.dayPos = 7;
      cal.monthPos = 5;
      cal.yearPos = 1;
      break;
    default:
      cal.dayPos = 3;
      cal.monthPos = 1;
      cal.yearPos = 5;
      break;
  }
  // DateText uses the three positions, so they must be set before this line. In 1999 the first two
  // characters of the year field give "19".
  cal.centuryText = CharsAt(DateText(cal, today.day, today.month, today.year), cal.yearPos, 2);
  cal.dateSeparator = country.dateSeparator;
  cal.timeSeparator = country.timeSeparator;
  cal.decimalSeparator = country.decimalSeparator;
}

void InitCalendar(Calendar& cal, const CountryInfo& country) { InitCalendarAt(cal, country, NowLocal()); }

Text TodayText(const Calendar& cal) {
  const LocalMoment now = NowLocal();
  return DateText(cal, now.day, now.month, now.year);
}

Text ClockTextOf(const LocalMoment& m) {
  Text out;
  for (int v : {m.hour, m.minute, m.second, m.hundredths}) {
    Text piece = IntText(v, 2);
    if (piece[0] == ' ') piece[0] = '0';
    out += piece;
  }
  return out;
}

Text ClockText() { return ClockTextOf(NowLocal()); }

Text TimeText(const Calendar& cal, std::uint16_t flags, const Text& clock) {
  const Text s = Cut(clock, 14);
  const Text minutes = CharsAt(s, 3, 2), seconds = CharsAt(s, 5, 2), hundredths = CharsAt(s, 7, 2);
  std::int16_t h = static_cast<std::int16_t>(TextToInt(CharsAt(s, 1, 2)));
  // Chosen from the 24-hour value, so this has to come before the next line changes h.
  const Text suffix = h < 12 ? " am" : " pm";
  // 13 % 13 + 1 is 1 and 22 % 13 + 1 is 10; hours 0 and 12 stay as they are.
  if ((flags & kTwelveHourClock) && h > 12) h = static_cast<std::int16_t>(h % 13 + 1);
  Text r;
  if (flags & kShowHours) r = IntText(h, 2);
  if (flags & kShowMinutes) r += cal.timeSeparator + minutes;
  if (flags & kShowSeconds) r += cal.timeSeparator + seconds;
  if (flags & kShowHundredths) r += cal.decimalSeparator + hundredths;
  if (flags & kShowAmPm) r += suffix;
  // Without hours the text starts with the separator of its first field: ":35:12" becomes "35:12".
  if (!r.empty() && (r[0] == cal.timeSeparator || r[0] == cal.decimalSeparator)) r.erase(0, 1);
  return Cut(r, 14);
}

const Text& StampTimeTextOf(const Calendar& cal, StampTimeCache& cache, const LocalMoment& m) {
  // 9:05:03 gives 90503. The separators are not part of this key, so a cache serves one calendar
  // only.
  const int second = (m.hour * 100 + m.minute) * 100 + m.second;
  if (second != cache.second) {
    cache.text = TimeText(cal, kStampFlags, ClockTextOf(m));
    cache.second = second;
  }
  return cache.text;
}

const Text& StampTimeText(const Calendar& cal, StampTimeCache& cache) {
  return StampTimeTextOf(cal, cache, NowLocal());
}

std::int32_t DateToDays(const Calendar& cal, const Text& date) {
  Text s = Cut(date, 10);
  while (s.size() > 6 && s.back() == ' ') s.pop_back();
  // Six characters or fewer mean a year without its century: with the year last, "123199" becomes
  // "12311999". A text that ends before the year's place gets the century appended, as there is no
  // such place to insert at.
  if (s.size() <= 6) {
    const std::size_t at = static_cast<std::size_t>(cal.yearPos - 1);
    if (s.size() < at)
      s += cal.centuryText;
    else
      s.insert(at, cal.centuryText);
  }
  // Has to follow the stripping of trailing blanks: "123199  " would otherwise turn into
  // "12319900" and count as a full date.
  s = BlanksToZeros(s);
  std::int16_t d = static_cast<std::int16_t>(TextToInt(CharsAt(s, cal.dayPos, 2)));
  if (d == 0) d = 1;
  const std::int16_t m = static_cast<std::int16_t>(TextToInt(CharsAt(s, cal.monthPos, 2)));
  const std::int16_t y = static_cast<std::int16_t>(TextToInt(CharsAt(s, cal.yearPos, 4)));
  // For 1 January 2000 this is 1 + 730104 + 30 = 730135.
  std::int32_t n = d + YearPart(y) + MonthPart(m);
  // MonthPart gives February 30 days (61 for month 2, 91 for month 3), so dates from March on lose
  // one day in a leap year and two in others.
  if (m > 2) {
    n -= 1;
    if (!IsLeapYear(y)) n -= 1;
  }
  return n;
}

DayMonthYear SplitDayNumber(std::int32_t n) {
  // An estimate that can fall one year short on a 1 January; the month 13 step below makes up for
  // it. The 64-bit product cannot overflow.
  std::int16_t y = static_cast<std::int16_t>((std::int64_t{100} * n) / 36526 + 1);
  std::int32_t r = n - YearPart(y);
  const std::int32_t c = IsLeapYear(y) ? 1 : 2;
  // Puts back the days DateToDays took off from March on, so that MonthPart fits again: 1 March
  // 1999 has r = 90, which becomes 92, month 3, day 92 - 91 = 1.
  if (r > 91 - c) r += c;
  std::int16_t m = static_cast<std::int16_t>((std::int64_t{100} * r) / 3057);
  const std::int16_t d = static_cast<std::int16_t>(r - MonthPart(m));
  // Day 730135 is first placed in 1999 with r = 396, then 398: month 13, day 1, which is 1 January
  // 2000.
  if (m > 12) {
    m = 1;
    y = static_cast<std::int16_t>(y + 1);
  }
  return DayMonthYear{d, m, y};
}

Text DaysToDate(const Calendar& cal, std::int32_t days) {
  const DayMonthYear dmy = SplitDayNumber(days);
  return DateText(cal, dmy.day, dmy.month, dmy.year);
}

Text DateDisplayText(const Calendar& cal, const Text& date) {
  const Text s = Cut(date, 14);
  const Text sep(1, cal.dateSeparator);
  Text r;
  // Both orders with the year last split as 2-2-4, so the day and month need not be told apart
  // here.
  if (cal.yearPos == 5)
    r = CharsAt(s, 1, 2) + sep + CharsAt(s, 3, 2) + sep + CharsAt(s, 5, 4);
  else
    r = CharsAt(s, 1, 4) + sep + CharsAt(s, 5, 2) + sep + CharsAt(s, 7, 2);
  return Cut(r, 14);
}

// 1 is Sunday and 7 Saturday. The remainder takes the sign of days - 1, so day numbers below 1
// give results below 1.
std::int16_t Weekday(std::int32_t days) { return static_cast<std::int16_t>(1 + (days - 1) % 7); }

bool IsLeapYear(std::int16_t year) { return (year % 4 == 0 && year % 100 > 0) || year % 400 == 0; }

}  // namespace kv

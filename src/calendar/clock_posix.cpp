// Reads the system clock for the calendar: the local date and time now, and
// the starting value of the random numbers that a random payday draws.
#include <time.h>

#include "calendar/calendar.h"

namespace kv {

LocalMoment NowLocal() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  LocalMoment m;
  m.year = local.tm_year + 1900;
  m.month = local.tm_mon + 1;
  m.day = local.tm_mday;
  m.hour = local.tm_hour;
  m.minute = local.tm_min;
  m.second = local.tm_sec;
  m.hundredths = static_cast<int>(now.tv_nsec / 10000000L);
  return m;
}

std::uint32_t TimeOfDayStart() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint32_t>(now.tv_sec) * 1000003u ^ static_cast<std::uint32_t>(now.tv_nsec);
}

}  // namespace kv

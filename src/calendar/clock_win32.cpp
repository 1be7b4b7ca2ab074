// The Windows side of the clock: the local date and time now (GetLocalTime),
// and the starting value of the random numbers a random payday draws, made from
// the same seconds and nanoseconds of the Unix epoch as on POSIX, so that
// the same moment draws the same payday on both systems.
#include <windows.h>

#include "calendar/calendar.h"

namespace kv {
namespace {

// FILETIME counts 100-nanosecond ticks from 1601; the Unix epoch is this
// many ticks later.
constexpr std::uint64_t kEpochTicks = 116444736000000000ull;
constexpr std::uint64_t kTicksPerSecond = 10000000ull;
constexpr std::uint64_t kNanosecondsPerTick = 100;
constexpr int kMillisecondsPerHundredth = 10;

}  // namespace

LocalMoment NowLocal() {
  SYSTEMTIME local;
  GetLocalTime(&local);
  LocalMoment m;
  m.year = local.wYear;
  m.month = local.wMonth;
  m.day = local.wDay;
  m.hour = local.wHour;
  m.minute = local.wMinute;
  m.second = local.wSecond;
  m.hundredths = local.wMilliseconds / kMillisecondsPerHundredth;
  return m;
}

std::uint32_t TimeOfDayStart() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const std::uint64_t ticks = ((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime) - kEpochTicks;
  const std::uint64_t seconds = ticks / kTicksPerSecond;
  const std::uint64_t nanoseconds = (ticks % kTicksPerSecond) * kNanosecondsPerTick;
  return static_cast<std::uint32_t>(seconds) * 1000003u ^ static_cast<std::uint32_t>(nanoseconds);
}

}  // namespace kv

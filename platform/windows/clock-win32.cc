// The time of day and sleeping on Windows.
#include <cstdint>

#include "platform/clock.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

struct Zone {
  TIME_ZONE_INFORMATION Info = {};
  bool Known = false;
};

// Taken once: a later change of the system's zone is not followed.
const Zone& systemZone() {
  static const Zone zone = [] {
    Zone z;
    z.Known = GetTimeZoneInformation(&z.Info) != TIME_ZONE_ID_INVALID;
    return z;
  }();
  return zone;
}

}  // namespace

TimeOfDay localTimeOfDay() {
  const Zone& zone = systemZone();
  SYSTEMTIME utc;
  GetSystemTime(&utc);
  SYSTEMTIME local = utc;
  if (zone.Known) {
    TIME_ZONE_INFORMATION info = zone.Info;
    if (!SystemTimeToTzSpecificLocalTime(&info, &utc, &local)) local = utc;
  }
  return TimeOfDay{local.wHour, local.wMinute, local.wSecond};
}

void sleepFor(std::int64_t ns) {
  if (ns <= 0) return;
  // Whole milliseconds, rounded up; Sleep takes at most a day at a time so
  // that no chunk comes near INFINITE.
  constexpr std::int64_t kDay = 24LL * 3600 * 1000;
  std::int64_t ms = ns / 1'000'000 + (ns % 1'000'000 != 0 ? 1 : 0);
  while (ms > 0) {
    std::int64_t chunk = ms > kDay ? kDay : ms;
    Sleep(static_cast<DWORD>(chunk));
    ms -= chunk;
  }
}

void waitForever() {
  for (;;) Sleep(INFINITE);
}

}  // namespace platform

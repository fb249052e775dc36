// The wall clock and local calendar, for the script functions that show dates.
#pragma once

#include <cstdint>
#include <ctime>

namespace velmora {

// Seconds since 1970-01-01 00:00 UTC.
int64_t currentUnixTime();
// The local calendar time of `seconds` (localtime_r, so TZ applies); error flag.
bool toLocalCalendar(int64_t seconds, std::tm& calendar);

} // namespace velmora

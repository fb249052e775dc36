// The wall clock and local calendar behind the script's date functions.
#include "storage/wall_clock.h"

namespace velmora {

int64_t currentUnixTime()
{
    return static_cast<int64_t>(std::time(nullptr));
}

bool toLocalCalendar(int64_t seconds, std::tm& calendar)
{
    const std::time_t value = static_cast<std::time_t>(seconds);
    return ::localtime_r(&value, &calendar) == nullptr;
}

} // namespace velmora

// Millisecond deadlines on the 32-bit frame clock, safe across its wrap-around.
#pragma once

#include <cstdint>

namespace velmora {

// 0 means "no deadline" in a caret, so a sum that wraps to exactly 0 is moved on by 1 ms.
inline uint32_t deadlineAfter(uint32_t now, int64_t milliseconds)
{
    uint32_t deadline = now + static_cast<uint32_t>(milliseconds);
    return deadline == 0 ? 1 : deadline;
}

// True once now lies after the deadline, judged by the signed distance so that a clock
// that wrapped past 2^32 ms still compares correctly.
inline bool hasPassed(uint32_t deadline, uint32_t now)
{
    return static_cast<int32_t>(now - deadline) > 0;
}

} // namespace velmora

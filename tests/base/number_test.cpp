// 32-bit atoi / strtol / strtoul: the host's 64-bit long must not leak into game data.
#include "base/number.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(NumberTest, Atoi32SaturatesLikeA32BitLong)
{
    // atoi32 reads optional whitespace and a sign, then decimal digits only, so "0x10" stops at
    // the x with 0. Values past the 32-bit range clamp, so "4294967296" gives 2147483647.
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        { "12", 12 },
        { "  -7x", -7 },
        { "+3", 3 },
        { "", 0 },
        { "abc", 0 },
        { "- 1", 0 },
        { "\t\n 9", 9 },
        { "0x10", 0 },
        { "2147483647", 2147483647 },
        { "2147483648", 2147483647 },
        { "4294967296", 2147483647 },
        { "-2147483648", INT32_MIN },
        { "-2147483649", INT32_MIN },
        { "99999999999999999999999", 2147483647 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(atoi32(c.text), c.value) << c.text;
}

TEST(NumberTest, StrtolAndStrtoulReadBasesAndReportWhatTheyConsumed)
{
    // consumed counts every byte read, leading spaces and sign included. "0xg" takes only the 0
    // because no hex digit follows the x, and "x" takes nothing.
    const struct {
        const char* text;
        int base;
        int32_t signedValue;
        uint32_t unsignedValue;
        std::size_t consumed;
    } cases[] = {
        { "0x1F", 16, 31, 31u, 4 },
        { "1f", 16, 31, 31u, 2 },
        { "0xg", 16, 0, 0u, 1 },
        { "-1", 10, -1, 4294967295u, 2 },
        { "4294967295", 10, 2147483647, 4294967295u, 10 },
        { "4294967296", 10, 2147483647, 4294967295u, 10 },
        { "-4294967296", 10, INT32_MIN, 4294967295u, 11 },
        { "12abc", 10, 12, 12u, 2 },
        { "x", 10, 0, 0u, 0 },
        { "  +0x7fffffff", 16, 2147483647, 2147483647u, 13 },
    };
    for (const auto& c : cases) {
        // Preset to 99 so that a call which never writes consumed cannot pass the check for zero
        // consumed.
        std::size_t consumed = 99;
        EXPECT_EQ(strtol32(c.text, c.base, &consumed), c.signedValue) << c.text;
        EXPECT_EQ(consumed, c.consumed) << c.text;
        // The unsigned reading turns "-1" into 4294967295, as std::strtoul does, while an overflow
        // such as "-4294967296" saturates to the maximum.
        EXPECT_EQ(strtoul32(c.text, c.base, &consumed), c.unsignedValue) << c.text;
    }
}

} // namespace
} // namespace velmora

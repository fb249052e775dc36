// 32-bit atoi / strtol / strtoul of byte strings, independent of the host's `long` width.
#include "base/number.h"

#include <cstdint>
#include <limits>

namespace velmora {
namespace {

bool isBlank(unsigned char ch)
{
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

int digitValue(unsigned char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'z')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'Z')
        return ch - 'A' + 10;
    return 99;
}

// The shared scan: blanks, sign, optional hex prefix, digits. magnitude saturates at
// 2^32 so that both the signed and the unsigned callers can tell overflow apart.
struct Scan {
    bool negative = false;
    bool overflow = false;
    uint64_t magnitude = 0;
    std::size_t consumed = 0;
};

Scan scan(std::string_view text, int base)
{
    Scan result;
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        result.negative = text[i] == '-';
        ++i;
    }
    // "0x" counts as a prefix only before a hex digit; "0xg" reads as 0, like the C library.
    if (base == 16 && i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')
        && digitValue(text[i + 2]) < 16) {
        i += 2;
    }
    const std::size_t firstDigit = i;
    for (; i < text.size(); ++i) {
        const int digit = digitValue(static_cast<unsigned char>(text[i]));
        if (digit >= base)
            break;
        result.magnitude = result.magnitude * base + digit;
        if (result.magnitude > 0xFFFFFFFFull) {
            result.overflow = true;
            result.magnitude = 0x100000000ull;
        }
    }
    result.consumed = i == firstDigit ? 0 : i;
    return result;
}

} // namespace

int32_t strtol32(std::string_view text, int base, std::size_t* consumed)
{
    const Scan s = scan(text, base);
    if (consumed)
        *consumed = s.consumed;
    if (s.negative) {
        if (s.magnitude >= 0x80000000ull)
            return std::numeric_limits<int32_t>::min();
        return -static_cast<int32_t>(s.magnitude);
    }
    if (s.magnitude > 0x7FFFFFFFull)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(s.magnitude);
}

uint32_t strtoul32(std::string_view text, int base, std::size_t* consumed)
{
    const Scan s = scan(text, base);
    if (consumed)
        *consumed = s.consumed;
    if (s.overflow)
        return 0xFFFFFFFFu;
    const uint32_t value = static_cast<uint32_t>(s.magnitude);
    return s.negative ? 0u - value : value;
}

int32_t atoi32(std::string_view text)
{
    return strtol32(text, 10);
}

} // namespace velmora

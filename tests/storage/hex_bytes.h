// Byte strings written as hex ("81 60") for the encoding tests, and hex dumps for failures.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace velmora::testing {

// Turns spaced hex text such as "81 60" into raw bytes, skipping spaces and reading two digits per
// byte. It also renders bytes or UTF-16 units back as uppercase hex, each followed by a space, for
// failure messages.
inline std::string hexBytes(std::string_view hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

inline std::string dump(std::string_view bytes)
{
    std::string out;
    // Two hex digits, a space and the terminating NUL fill these four bytes exactly; dump16 needs
    // six for four digits.
    char buffer[4];
    for (unsigned char b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", b);
        out += buffer;
    }
    return out;
}

inline std::string dump16(std::u16string_view units)
{
    std::string out;
    char buffer[6];
    for (char16_t u : units) {
        std::snprintf(buffer, sizeof buffer, "%04X ", static_cast<unsigned>(u));
        out += buffer;
    }
    return out;
}

} // namespace velmora::testing

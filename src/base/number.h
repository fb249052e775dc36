// 32-bit integer conversions of byte strings, with the 32-bit `long` that game data assumes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora {

// atoi: optional leading blanks (space, \t \n \v \f \r) and one sign, then decimal digits
// up to the first other byte; 0 when there are none. Saturates at INT32_MIN / INT32_MAX,
// because handlers written for a 32-bit `long` see "4294967296" as a large number, not 0.
int32_t atoi32(std::string_view text);

// strtol with a 32-bit long: base 10 or 16 (16 accepts an optional "0x"/"0X"), blanks and
// one sign accepted, saturating. `consumed` (optional) receives the bytes read, 0 when no
// digit was found.
int32_t strtol32(std::string_view text, int base, std::size_t* consumed = nullptr);

// strtoul with a 32-bit unsigned long: as strtol32, but a minus sign negates in unsigned
// arithmetic and a magnitude beyond 4294967295 reads as 4294967295 ("-1" gives 4294967295).
uint32_t strtoul32(std::string_view text, int base, std::size_t* consumed = nullptr);

} // namespace velmora

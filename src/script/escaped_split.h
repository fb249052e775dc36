// Splitting of tag values at a delimiter, with an escape character, never cutting a
// multibyte character of the script encoding.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// "a,b\,c" -> {"a", "b,c"}; the escape makes the next character literal and is dropped.
std::vector<std::string> splitEscaped(
    std::string_view text, int encoding, char delimiter = ',', char escape = '\\');

} // namespace velmora

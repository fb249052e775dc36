// The -dumpvars writer: every variable of the store as one JSON object of strings.
#pragma once

#include "script/variables.h"

#include <functional>
#include <string>
#include <string_view>

namespace velmora {

// Replaces every malformed UTF-8 sequence by U+FFFD, so the result is always valid.
std::string sanitizeUtf8(std::string_view text);

// {"name":"value",...}: keys sorted by byte value, values in their text form; toUtf8 turns
// game-encoding text into UTF-8. Ends with a line feed.
std::string formatVariablesJson(
    const CVariables::Table& table, const std::function<std::string(std::string_view)>& toUtf8);

} // namespace velmora

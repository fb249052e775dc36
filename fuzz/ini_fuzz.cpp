// Fuzz target: the ini reader on arbitrary bytes in every file-name encoding, with the
// invariants that hold whatever the input (non-empty trimmed keys, trimmed values).
#include "storage/ini.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool isTrimmed(const std::string& text)
{
    auto blank = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
    return text.empty() || (!blank(text.front()) && !blank(text.back()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int encoding : { 0, 1, 2 }) {
        velmora::CIni ini(encoding);
        ini.parse(text);
        for (const auto& [section, keys] : ini.getSections()) {
            for (const auto& [key, value] : keys) {
                check(!key.empty() && isTrimmed(key) && isTrimmed(value));
                ini.getInt(section, key, 0);
                ini.getBool(section, key, false);
            }
        }
    }
    return 0;
}

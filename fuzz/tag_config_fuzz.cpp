// Fuzz target: "tag.ini" (line tags and their options) in every encoding, and a script parsed
// with it. Input: tag.ini bytes, a 0 byte, script bytes.
#include "script/script_cache.h"
#include "script/tag_config.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view ini = input.substr(0, split);
    const std::string_view script
        = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    for (int encoding : { 0, 1, 2 }) {
        auto config = velmora::CTagConfig::fromText(ini, encoding);
        velmora::parseScript(script, config, encoding);
    }
    return 0;
}

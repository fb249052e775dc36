// Helpers for the script tests: parse a source and describe its blocks in one line each.
#pragma once

#include "script/script_cache.h"
#include "script/tag_config.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

// "line [name key="value" ...]" for every block, in order.
inline std::vector<std::string> describe(const CScriptBlockList& blocks)
{
    std::vector<std::string> lines;
    for (const CScriptBlock& block : blocks)
        lines.push_back(std::to_string(block.getLine()) + " " + block.toString());
    return lines;
}

// Parses as UTF-8 unless told otherwise, so that messages compare as written here.
inline CParsedScript parseText(
    std::string_view source, std::string_view tagIni = {}, bool withTagIni = false, int encoding = 2)
{
    std::shared_ptr<const CTagConfig> config;
    if (withTagIni || !tagIni.empty())
        config = CTagConfig::fromText(tagIni, encoding);
    return parseScript(source, config, encoding);
}

} // namespace velmora::test

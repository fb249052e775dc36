// Parameters that hold secrets, and the masked text of a block for log lines.
#include "script/escaped_split.h"
#include "script/script_block.h"
#include "script/var_functions.h"

namespace velmora {
namespace {

// [tag data="name,key,value,..."] carries a whole block in one parameter: its data is a
// secret when the block it builds has one. Nested [tag] blocks are followed a few levels.
bool carriesSecret(std::string_view data, int depth)
{
    if (depth > 4)
        return true;
    // The script encoding decides which bytes may be escapes; any reading that finds a
    // secret masks the value.
    for (int encoding : { 0, 1, 2 }) {
        std::vector<std::string> pieces = splitEscaped(data, encoding);
        if (pieces.empty())
            continue;
        CScriptBlock built(pieces[0], {}, 0);
        for (size_t i = 1; i + 1 < pieces.size(); i += 2)
            built.setParam(pieces[i], pieces[i + 1]);
        for (const auto& [key, value] : built.getParams()) {
            if (built.getName() == "tag" && key == "data" ? carriesSecret(value, depth + 1)
                                                          : isSecretParam(built, key))
                return true;
        }
    }
    return false;
}

} // namespace

bool isSecretParam(const CScriptBlock& block, std::string_view key)
{
    if (block.getName() == "var")
        return key == "key" && block.getParam("system") == "hmac_sha1_base64";
    if (block.getName() == "tag")
        return key == "data" && carriesSecret(block.getParam("data"), 0);
    return block.getName() == "unison" && key == "pass";
}

std::string maskedBlockText(const CScriptBlock& block)
{
    CScriptBlock masked = block;
    for (auto& [key, value] : masked.params())
        if (isSecretParam(block, key))
            value = "***";
    return masked.toString();
}

} // namespace velmora

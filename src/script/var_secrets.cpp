// Parameters that hold secrets, and the masked text of a block for log lines.
#include "script/var_functions.h"

#include "script/script_block.h"

namespace velmora {

bool isSecretParam(const CScriptBlock& block, std::string_view key)
{
    if (block.getName() == "var")
        return key == "key" && block.getParam("system") == "hmac_sha1_base64";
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

}  // namespace velmora

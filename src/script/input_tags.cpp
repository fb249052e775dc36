// Input tags: `keyconfig` (roles to keys).
#include "base/number.h"
#include "script/escaped_split.h"
#include "script/velmora.h"
#include "script/velmora_messages.h"

namespace velmora {
namespace {

void keyConfigTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    if (!block.hasParam("role")) {
        velmora.logTag(LOG_ERROR, block, "%s", velmora.engineText(kMsgRoleRequired).c_str());
        return;
    }
    // The role's keys are cleared before any are added, so keyconfig without keys leaves the role
    // with none.
    int32_t role = atoi32(block.getParam("role"));
    CKeyConfig& config = velmora.getKeyConfig();
    config.clearRole(role);
    if (!block.hasParam("keys"))
        return;
    // keys is a comma list split with escapes; each piece goes through atoi32, so "13,27" binds
    // keys 13 and 27.
    for (const std::string& piece : splitEscaped(block.getParam("keys"), velmora.getEncoding()))
        config.addKey(role, atoi32(piece));
}

} // namespace

void registerInputTags(CVelmora& velmora)
{
    velmora.registerTag("keyconfig", keyConfigTag);
}

} // namespace velmora

// Variable and condition tags: the assignment part of `var`, and `if`, `elseif`, `loop`.
// The function library of `var` (system=random, length, ...) is in var_functions*.cpp.
#include "base/number.h"
#include "script/var_functions.h"
#include "script/velmora.h"

namespace velmora {
namespace {

bool isOn(const CScriptBlock& block, std::string_view key)
{
    return block.getFlagOrOff(key);
}

void varExist(CVelmoraVariables& variables, const CScriptBlock& block)
{
    const std::string& target = block.getParam("target");
    bool exists = false;
    // With "local" on, only the innermost macro scope is checked, and with no scope the result is
    // 0. Otherwise find looks at the current scope first and then the own table.
    if (isOn(block, "local")) {
        CVelmoraVariables* scope = variables.currentScope();
        exists = scope && scope->table().count(target) != 0;
    } else {
        exists = variables.find(target) != nullptr;
    }
    variables.setInt(block.getParam("name"), exists ? 1 : 0);
}

void varTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    CVelmoraVariables& variables = velmora.getVariables();
    // "data" takes precedence, so a block with both "data" and "system" only assigns.
    if (block.hasParam("data")) {
        variables.setString(block.getParam("name"), block.getParam("data"));
        return;
    }
    const std::string& system = block.getParam("system");
    if (system == "delete")
        variables.remove(block.getParam("name"));
    else if (system == "array")
        variables.setInt(block.getParam("name") + ".size", 0);
    else if (system == "var_exist")
        varExist(variables, block);
    else
        runVarFunction(velmora, block, system); // unknown names are ignored silently
}

void conditionTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    // When "estimate" reads as 0, the caret moves to the block index held in the kIndexParam
    // parameter. Otherwise the caret is left as it is.
    if (atoi32(block.getParam("estimate")) == 0)
        velmora.getCaret().index = atoi32(block.getParam(kIndexParam));
}

} // namespace

void registerVarTags(CVelmora& velmora)
{
    // registerTag assigns into the registry, so registering a name again replaces the handler it
    // had.
    velmora.registerTag("var", varTag);
    for (const char* name : { "if", "elseif", "loop" })
        velmora.registerTag(name, conditionTag);
}

} // namespace velmora

// What every `var` function handler shares: its signature and the parameter readers.
#pragma once

#include "script/script_block.h"
#include "script/velmora.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

using VarFunction = void (*)(CVelmora& velmora, const CScriptBlock& block);

// A flag parameter is on when present and not exactly "0".
inline bool isFlagOn(const CScriptBlock& block, std::string_view key)
{
    return block.getFlagOrOff(key);
}

// The value of `name`: where results go.
inline const std::string& resultName(const CScriptBlock& block)
{
    return block.getParam("name");
}

// N.size and N.0 ... N.(n-1), as every array result is stored.
void storeArray(CVariables& variables, const std::string& name, const std::vector<std::string>& elements);

// The engine queries and file functions (var_functions_engine.cpp): null for other names.
VarFunction findEngineVarFunction(std::string_view system);

} // namespace velmora

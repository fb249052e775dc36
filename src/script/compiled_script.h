// Reader of the compiled "ASB" script form: block and label records without parsing.
#pragma once

#include "script/script_block.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// What one script file turns into, parsed or compiled.
struct CParsedScript {
    CScriptBlockList blocks;
    CLabelTable labels;
    std::vector<std::string> messages; // each "(" + line + "): " + text
};

// True when data starts with the compiled-form signature ("ASB", byte 4 zero).
bool isCompiledScript(std::string_view data);

// Reads the records after the 5-byte header into out. Every count and length is checked
// against the end of the data: the sound records before a damage are kept, the damage is
// described in out.messages, and the result is true (failed) when anything was cut.
bool readCompiledScript(std::string_view data, CParsedScript& out);

} // namespace velmora

// Fuzz target: the compiled script reader over damaged data.
#include "script/compiled_script.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Always give it the signature, so that the fuzzer spends its time on the records.
    std::string bytes("ASB1", 4);
    bytes += '\0';
    bytes.append(reinterpret_cast<const char*>(data), size);
    velmora::CParsedScript script;
    velmora::readCompiledScript(bytes, script);
    return 0;
}

// Fuzz target: the script parser and preprocessor over arbitrary bytes, in each encoding.
#include "script/script_cache.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the encoding and whether a small tag.ini is present.
    const int encoding = data[0] % 3;
    const std::string_view source(reinterpret_cast<const char*>(data + 1), size - 1);
    auto config = (data[0] & 4) ? velmora::CTagConfig::fromText("[wait]\n0=time\n1=x\n", encoding) : nullptr;
    velmora::CParsedScript script = velmora::parseScript(source, config, encoding);
    for (const auto& [label, index] : script.labels) {
        if (index < 0 || static_cast<size_t>(index) > script.blocks.size())
            __builtin_trap();
    }
    return 0;
}

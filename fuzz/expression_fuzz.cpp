// Fuzz target: the expression evaluator over arbitrary text (typed text reaches it via $$).
#include "script/variable_store.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velmora::CVelmoraVariables store;
    store.addQuoteChar('\'');
    store.setInt("f.i", 3);
    store.setInt("f.min", INT32_MIN);
    store.setString("f.s", "0x7fffffff");
    store.evaluateToText(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

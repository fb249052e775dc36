// Fuzz target: pluto.unpersist over arbitrary bytes. Damaged data must fail with a Lua error
// (never read past the input); whatever it accepts must persist and unpersist again.
#include "script/lua/lua_pluto.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string error, reencoded;
    if (velmora::plutoUnpersistData(bytes, error, reencoded))
        return 0;
    std::string again;
    if (velmora::plutoUnpersistData(reencoded, error, again))
        std::abort();
    return 0;
}

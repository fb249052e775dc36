// Fuzz target: the `var` text scanners over arbitrary script text (explode, URL decoding,
// character references, file-time formats), in every process encoding.
#include "script/var_functions.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int encoding = data[0] % 3;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // The first byte after the encoding also serves as a one-byte delimiter and escape.
    std::string_view head = text.substr(0, 1);
    velmora::explodeText(text, head, "\\", encoding);
    velmora::explodeText(text, ",", head, encoding);
    velmora::explodeText(text, "", "\\", encoding);
    velmora::urlDecode(text);
    velmora::characterReferencesToUtf8(text, encoding);
    std::tm time {};
    velmora::formatFileTime(text, time, encoding);
    std::string out;
    velmora::substrBytes(text, static_cast<int32_t>(size), INT32_MAX, out);
    return 0;
}

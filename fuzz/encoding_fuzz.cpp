// Fuzz target: every decoder and the detector on arbitrary bytes, with the invariants that
// hold for any input (fused paths equal their compositions, byte forms round-trip, JIS is 7-bit).
#include "storage/encoding.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace velmora;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    check(sjisToUtf8(text) == utf16ToUtf8(sjisToUtf16(text)));
    check(utf8ToSjis(text) == utf16ToSjis(utf8ToUtf16(text)));
    for (int from : { ENCODING_ASCII, ENCODING_SJIS, ENCODING_JIS, ENCODING_EUCJP, ENCODING_UTF8,
             ENCODING_UTF16BE, ENCODING_UTF16LE }) {
        std::u16string units = toUtf16(text, from);
        check(toUtf16(fromUtf16(units, ENCODING_UTF16LE), ENCODING_UTF16LE) == units);
        for (int to : { ENCODING_SJIS, ENCODING_JIS, ENCODING_EUCJP, ENCODING_UTF8 }) {
            convertText(text, from, to);
        }
    }
    // JIS output is 7-bit whatever it was given.
    for (unsigned char byte : eucjpToJis(text))
        check(byte < 0x80);
    for (unsigned char byte : sjisToJis(text))
        check(byte < 0x80);
    int detected = detectEncoding(text, size);
    check(detected >= 0 && detected <= 11);
    check(detectEncoding(text, 8192) == detectEncoding(text.substr(0, 8192), size));
    return 0;
}

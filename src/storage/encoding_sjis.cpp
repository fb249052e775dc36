// Shift_JIS (code page 932) to and from UTF-16, and the compositions with UTF-8.
#include "storage/encoding.h"
#include "storage/encoding_internal.h"

namespace velmora {

using namespace encoding_detail;

std::u16string sjisToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    decodeSjis(bytes(text), text.size(), [&out](char16_t unit) { out.push_back(unit); });
    return out;
}

std::string utf16ToSjis(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (char16_t unit : text)
        appendSjis(out, unit);
    return out;
}

// Fused decode and encode: a Shift_JIS text never decodes to a surrogate, so writing each
// unit straight as UTF-8 gives the same bytes as going through a UTF-16 string.
std::string sjisToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    decodeSjis(bytes(text), text.size(), [&out](char16_t unit) { appendUtf8(out, unit); });
    return out;
}

// Fused as well: a code point above U+FFFF would be a surrogate pair, and each surrogate
// unit becomes one "?" in Shift_JIS.
std::string utf8ToSjis(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    decodeUtf8(
        bytes(text), text.size(),
        [&out](std::uint32_t point) {
            if (point <= 0xFFFF) {
                appendSjis(out, static_cast<char16_t>(point));
            } else {
                out.append(point <= 0x10FFFF ? 2 : 1, kReplacement);
            }
        },
        [&out] { out.push_back(kReplacement); });
    return out;
}

} // namespace velmora

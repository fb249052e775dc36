// UTF-8, ASCII and the UTF-16 byte forms to and from UTF-16.
#include "storage/encoding.h"
#include "storage/encoding_internal.h"

namespace velmora {

using namespace encoding_detail;

namespace {

constexpr bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    decodeUtf8(
        bytes(text), text.size(),
        [&out](std::uint32_t point) {
            if (point <= 0xFFFF) {
                out.push_back(static_cast<char16_t>(point));
            } else if (point <= 0x10FFFF) {
                point -= 0x10000;
                out.push_back(static_cast<char16_t>(0xD800 | (point >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 | (point & 0x3FF)));
            } else {
                out.push_back(char16_t(kReplacement));
            }
        },
        [&out] { out.push_back(char16_t(kReplacement)); });
    return out;
}

// Lone surrogates are written in their three-byte form so that text from the platform
// survives a round trip; only a high surrogate cut off at the end is lost.
std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (isHighSurrogate(unit) && i + 1 == text.size()) {
            out.push_back(kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

namespace encoding_detail {

std::u16string asciiToUtf16(std::string_view text)
{
    std::u16string out(text.size(), u'?');
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80)
            out[i] = byte;
    }
    return out;
}

std::string utf16ToAscii(std::u16string_view text)
{
    std::string out(text.size(), kReplacement);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] < 0x80)
            out[i] = static_cast<char>(text[i]);
    }
    return out;
}

// An odd byte left at the end is half a unit: it cannot be decoded and becomes "?".
std::u16string utf16BytesToUtf16(std::string_view text, bool bigEndian)
{
    const unsigned char* data = bytes(text);
    std::u16string out;
    out.reserve(text.size() / 2 + 1);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(
            bigEndian ? char16_t(data[i] << 8 | data[i + 1]) : char16_t(data[i + 1] << 8 | data[i]));
    }
    if (text.size() % 2)
        out.push_back(char16_t(kReplacement));
    return out;
}

std::string utf16ToUtf16Bytes(std::u16string_view text, bool bigEndian)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (char16_t unit : text) {
        char high = static_cast<char>(unit >> 8);
        char low = static_cast<char>(unit & 0xFF);
        out.push_back(bigEndian ? high : low);
        out.push_back(bigEndian ? low : high);
    }
    return out;
}

} // namespace encoding_detail

} // namespace velmora

// The `var` string computations: random range, find, substr, explode, URL and character
// references.
#include "script/script_parser.h"
#include "script/var_functions.h"
#include "storage/encoding.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace velmora {
namespace {

// The length of the character at `offset`, never past the end of the text.
size_t charLengthAt(std::string_view text, size_t offset, int encoding)
{
    // scriptCharLength gives the byte count of the character whose lead byte is at offset in the
    // given encoding. The clamp keeps it at least 1, so every loop that steps by it always
    // advances. It also keeps it no larger than what is left, so a cut-off multibyte character at
    // the end is never read past: a lead byte claiming 2 bytes with only 1 left gives 1.
    size_t length = static_cast<size_t>(scriptCharLength(static_cast<unsigned char>(text[offset]), encoding));
    return std::clamp<size_t>(length, 1, text.size() - offset);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// In hex mode a-f and A-F count as digits too; any non-digit returns -1, which ends the number in
// readReference.
int digitValue(char c, bool hex)
{
    if (hex)
        return hexValue(c);
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

void appendCodePoint(std::string& out, uint32_t code)
{
    if (code >= 0xD800 && code <= 0xDFFF)
        code = 0xFFFD; // a lone surrogate has no UTF-8 form
    appendUtf8(out, code);
}

// Reads the reference starting at "&#" at `start`; the bytes it spans go to `length`.
// Nothing when it has no digits or names no Unicode code point.
std::optional<uint32_t> readReference(std::string_view text, size_t start, int encoding, size_t& length)
{
    // Skips the "&#" that the caller has already matched.
    size_t i = start + 2;
    bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex)
        ++i;
    const size_t digitsStart = i;
    uint32_t value = 0;
    for (; i < text.size() && digitValue(text[i], hex) >= 0; ++i) {
        value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digitValue(text[i], hex));
        // Testing after every digit stops the value before it can overflow uint32, since 0x10FFFF
        // * 16 + 15 still fits. For "&#x110000;" the sixth digit gives 0x110000, which is above
        // 0x10FFFF, so nothing is returned and the caller copies the text as it is.
        if (value > 0x10FFFF)
            return std::nullopt;
    }
    // "&#;" and "&#x;" have no digits and give nothing, so their "&" is copied literally.
    if (i == digitsStart)
        return std::nullopt;
    // The character after the number (normally ";") belongs to the reference.
    if (i < text.size())
        i += charLengthAt(text, i, encoding);
    // The byte after the digits is taken whatever it is, not only ";". For "&#65;" at 0: the
    // digits end at 4, the ";" moves i to 5, the length is 5 and the value is 65.
    length = i - start;
    return value;
}

} // namespace

int32_t randomInRange(uint32_t u, int32_t min, int32_t max)
{
    // The range is computed in 64 bits because min = INT32_MIN and max = INT32_MAX give 2^32,
    // which int32 cannot hold. When max < min the range is not positive and min is returned. For u
    // = 70000, min 1, max 6: 70000 % 6 = 4, giving 5.
    const int64_t range = static_cast<int64_t>(max) - min + 1;
    if (range <= 0)
        return min;
    return static_cast<int32_t>(min + static_cast<int64_t>(u) % range);
}

int32_t findBytes(std::string_view source, std::string_view needle)
{
    size_t at = source.find(needle);
    // A match beyond the int32 range is reported as -1, the same as no match.
    if (at == std::string_view::npos || at > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return -1;
    return static_cast<int32_t>(at);
}

SUBSTR_RESULT substrBytes(std::string_view source, int32_t position, int32_t length, std::string& out)
{
    if (position < 0 || length < 0)
        return SUBSTR_NEGATIVE;
    const size_t start = static_cast<size_t>(position);
    const size_t count = static_cast<size_t>(length);
    // count is tested against the bytes left instead of computing start + count, which could
    // overflow. For size 10, position 8 and length 3, 3 > 2 gives SUBSTR_TOO_LONG. Position 10
    // with length 0 gives an empty result. On any error out is left untouched.
    if (start > source.size() || count > source.size() - start)
        return SUBSTR_TOO_LONG;
    out.assign(source.substr(start, count));
    return SUBSTR_OK;
}

std::vector<std::string> explodeText(
    std::string_view source, std::string_view delimiter, std::string_view escapes, int encoding)
{
    // Starting with one empty element means an empty source yields one empty string. It also means
    // each delimiter adds an element, so "a,,b" split on "," gives "a", "" and "b", and a trailing
    // delimiter gives a trailing empty element.
    std::vector<std::string> elements(1);
    size_t i = 0;
    while (i < source.size()) {
        // Escapes are tested before the delimiter, so an escaped delimiter stays literal text. The
        // escape byte itself is always dropped, including at the end of the source.
        if (escapes.find(source[i]) != std::string_view::npos) {
            ++i;
            // The escaped character is literal, except a line feed, which is read normally.
            if (i < source.size() && source[i] != '\n') {
                size_t length = charLengthAt(source, i, encoding);
                elements.back().append(source, i, length);
                i += length;
            }
            continue;
        }
        // An empty delimiter never splits. compare clamps to the bytes that are left, so a partial
        // delimiter at the end does not match.
        if (!delimiter.empty() && source.compare(i, delimiter.size(), delimiter) == 0) {
            elements.emplace_back();
            i += delimiter.size();
            continue;
        }
        // Whole characters are copied, so a trail byte that equals a delimiter or escape byte is
        // never tested on its own.
        size_t length = charLengthAt(source, i, encoding);
        elements.back().append(source, i, length);
        i += length;
    }
    return elements;
}

std::string urlEncode(std::string_view source)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : source) {
        // The 0x80 test keeps unescaped output to ASCII letters and digits whatever std::isalnum
        // says for high bytes. A space becomes "%20" and the byte 0xE3 becomes "%E3".
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(c);
        } else if (c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 0x0F];
        }
    }
    return out;
}

std::string urlDecode(std::string_view source)
{
    std::string out;
    for (size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        // '+' becomes a space. A '%' without two hex digits after it is copied as is.
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < source.size() && hexValue(source[i + 1]) >= 0
            && hexValue(source[i + 2]) >= 0) {
            // For "%41" this gives 4 * 16 + 1 = 65, 'A'. The i += 2 together with the loop's ++i
            // steps past all three bytes.
            out += static_cast<char>(hexValue(source[i + 1]) * 16 + hexValue(source[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string characterReferencesToUtf8(std::string_view source, int encoding)
{
    std::string out;
    size_t i = 0;
    while (i < source.size()) {
        size_t length = 0;
        std::optional<uint32_t> code;
        // On the last byte compare sees only one character and fails, so readReference always has
        // "&#" at i.
        if (source.compare(i, 2, "&#") == 0)
            code = readReference(source, i, encoding, length);
        if (code) {
            appendCodePoint(out, *code);
            i += length;
            continue;
        }
        // This is reached for ordinary text and for an "&#" that is not a valid reference, which
        // is then copied unchanged.
        length = charLengthAt(source, i, encoding);
        out.append(source, i, length);
        i += length;
    }
    return out;
}

} // namespace velmora

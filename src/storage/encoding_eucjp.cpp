// EUC-JP to and from UTF-16 and Shift_JIS, with the JIS row/cell arithmetic they share.
#include "storage/encoding.h"
#include "storage/encoding_internal.h"

namespace velmora {

using namespace encoding_detail;

namespace encoding_detail {

// Each lead byte covers two JIS rows. Example: 0x889F has lead 0x88, so row = 7*2+1 = 15. Trail
// 0x9F moves it to row 16, cell 1, which gives 0x3021. Leads from 0xE0 continue at row 63, and
// lead 0xF0 reaches row 95, which returns 0.
std::uint16_t sjisToJisCode(std::uint16_t sjis)
{
    unsigned lead = sjis >> 8;
    unsigned trail = sjis & 0xFF;
    unsigned row = (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 2 + 1;
    unsigned cell;
    if (trail >= 0x9F) {
        ++row;
        cell = trail - 0x9F + 1;
    } else {
        // Trail bytes skip 0x7F, so from 0x80 upward the cell is one less than the plain offset.
        // Trail 0x80 is cell 64 and 0x9E is cell 94.
        cell = trail - 0x40 + 1 - (trail > 0x7F ? 1 : 0);
    }
    if (row > 94)
        return 0;
    return static_cast<std::uint16_t>((row + 0x20) << 8 | (cell + 0x20));
}

// This is the inverse of sjisToJisCode. Example: 0x30,0x21 gives r = 15 and lead 0x88. Odd r uses
// the high trail range, so the trail is 0x21 + 0x7E = 0x9F, giving 0x889F.
std::uint16_t jisToSjisCode(unsigned char row, unsigned char cell)
{
    unsigned r = row - 0x21; // 0-based row
    // Rows 63 and above (r >= 62) continue at lead 0xE0 instead of 0xA0, which would collide with
    // the half-width katakana bytes.
    unsigned lead = r / 2 + (r < 62 ? 0x81 : 0xC1);
    unsigned trail;
    if (r % 2 == 0) {
        trail = cell + 0x1F;
        if (trail >= 0x7F)
            ++trail; // 0x7F is never a trail byte
    } else {
        trail = cell + 0x7E;
    }
    return static_cast<std::uint16_t>(lead << 8 | trail);
}

std::uint16_t replaceIbmExtension(std::uint16_t sjis)
{
    if (sjis < 0xFA40 || sjis > 0xFC4B)
        return sjis;
    // The code goes through its Unicode unit and back through the encoder table. An unmapped IBM
    // code gives 0.
    char16_t unit = sjisPairToUnicode(sjis >> 8, sjis & 0xFF);
    return unit ? unicodeToSjisCode(unit) : 0;
}

bool isSjisExtraCharacter(char16_t unit)
{
    switch (unit) {
    case 0x00A2:
    case 0x00A3:
    case 0x00AC:
    case 0x2014:
    case 0x2016:
    case 0x2212:
    case 0x301C:
        return true;
    default:
        return false;
    }
}

} // namespace encoding_detail

namespace {

// Tries, in order, ASCII, a single-byte Shift_JIS code (sent after 0x8E), JIS X 0208 taken from
// the Shift_JIS code, and then JIS X 0212 (sent after 0x8F). Each JIS byte gets its high bit set,
// so 0x3021 is written as 0xB0 0xA1.
void appendEucjp(std::string& out, char16_t unit)
{
    if (unit < 0x80) {
        out.push_back(static_cast<char>(unit));
        return;
    }
    // The seven extra characters are kept off the Shift_JIS path, so they can only come out as JIS
    // X 0212 or "?".
    std::uint16_t sjis = isSjisExtraCharacter(unit) ? 0 : unicodeToSjisCode(unit);
    if (sjis != 0 && sjis < 0x100) {
        out.push_back(static_cast<char>(0x8E));
        out.push_back(static_cast<char>(sjis));
        return;
    }
    // A two-byte code whose row has no JIS code gives 0 here and falls through to the JIS X 0212
    // lookup.
    std::uint16_t jis = sjis ? sjisToJisCode(sjis) : 0;
    bool supplementary = false;
    if (jis == 0) {
        jis = unicodeToJisx0212Code(unit);
        supplementary = true;
    }
    if (jis == 0) {
        // Private-use units with no code are dropped and write nothing.
        if (!isPrivateUse(unit))
            out.push_back(kReplacement);
        return;
    }
    if (supplementary)
        out.push_back(static_cast<char>(0x8F));
    out.push_back(static_cast<char>((jis >> 8) | 0x80));
    out.push_back(static_cast<char>((jis & 0xFF) | 0x80));
}

// Bytes of one EUC-JP character at data[i], or 0 when none starts there (invalid lead,
// missing or bad trail bytes): the caller then replaces the single byte.
std::size_t eucjpCharacterLength(const unsigned char* data, std::size_t size, std::size_t i)
{
    unsigned char byte = data[i];
    if (byte < 0x80)
        return 1;
    std::size_t left = size - i;
    if (byte == 0x8E)
        return left >= 2 && isHalfwidthKatakanaByte(data[i + 1]) ? 2 : 0;
    if (byte == 0x8F)
        return left >= 3 && isEucjpByte(data[i + 1]) && isEucjpByte(data[i + 2]) ? 3 : 0;
    if (isEucjpByte(byte))
        return left >= 2 && isEucjpByte(data[i + 1]) ? 2 : 0;
    return 0;
}

// The length must come from eucjpCharacterLength, which has already checked every byte read here.
char16_t decodeEucjpCharacter(const unsigned char* at, std::size_t length)
{
    if (length == 1)
        return at[0];
    // 0x8E 0xA1 maps to U+FF61, and 0x8E 0xDF maps to U+FF9F.
    if (at[0] == 0x8E)
        return char16_t(0xFF61 + at[1] - 0xA1);
    if (length == 3)
        return jisx0212ToUnicode(at[1] & 0x7F, at[2] & 0x7F);
    // JIS X 0208 is decoded through the Shift_JIS table once the high bits are cleared.
    std::uint16_t sjis = jisToSjisCode(at[0] & 0x7F, at[1] & 0x7F);
    return sjisPairToUnicode(sjis >> 8, sjis & 0xFF);
}

void appendSjisOfEucjp(std::string& out, const unsigned char* at, std::size_t length)
{
    if (length == 1) {
        out.push_back(static_cast<char>(at[0]));
    } else if (at[0] == 0x8E) {
        // Half-width katakana use the same byte value in both encodings.
        out.push_back(static_cast<char>(at[1]));
    } else if (length == 3) {
        out.push_back(kReplacement); // JIS X 0212 has no Shift_JIS code
    } else {
        std::uint16_t sjis = jisToSjisCode(at[0] & 0x7F, at[1] & 0x7F);
        out.push_back(static_cast<char>(sjis >> 8));
        out.push_back(static_cast<char>(sjis & 0xFF));
    }
}

} // namespace

std::u16string eucjpToUtf16(std::string_view text)
{
    const unsigned char* data = bytes(text);
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = eucjpCharacterLength(data, text.size(), i);
        char16_t unit = length ? decodeEucjpCharacter(data + i, length) : 0;
        // A decoded 0 means undefined and becomes "?". The exception is a one-byte character,
        // because a 0x00 input byte truly decodes to 0.
        out.push_back(unit || length == 1 ? unit : char16_t(kReplacement));
        // An invalid byte is replaced, and decoding moves on by one byte so it can resynchronise.
        i += length ? length : 1;
    }
    return out;
}

std::string utf16ToEucjp(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (char16_t unit : text)
        appendEucjp(out, unit);
    return out;
}

std::string sjisToEucjp(std::string_view text)
{
    const unsigned char* data = bytes(text);
    std::string out;
    // The extra quarter allows for half-width katakana, which grow from one byte to two.
    out.reserve(text.size() + text.size() / 4);
    for (std::size_t i = 0; i < text.size();) {
        unsigned char byte = data[i];
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
            ++i;
        } else if (isSjisLeadByte(byte)) {
            // A lead byte with no valid trail is replaced alone. The next byte is then read again
            // as a fresh character.
            if (i + 1 >= text.size() || !isSjisTrailByte(data[i + 1])) {
                out.push_back(kReplacement);
                ++i;
                continue;
            }
            // IBM codes lie above row 94, so they are first swapped for an equivalent code that
            // has a JIS row.
            std::uint16_t sjis = replaceIbmExtension(static_cast<std::uint16_t>(byte << 8 | data[i + 1]));
            std::uint16_t jis = sjis ? sjisToJisCode(sjis) : 0;
            if (jis) {
                out.push_back(static_cast<char>((jis >> 8) | 0x80));
                out.push_back(static_cast<char>((jis & 0xFF) | 0x80));
            } else {
                out.push_back(kReplacement); // user-defined area, or an undefined IBM code
            }
            i += 2;
        } else if (isHalfwidthKatakanaByte(byte)) {
            out.push_back(static_cast<char>(0x8E));
            out.push_back(static_cast<char>(byte));
            ++i;
        } else {
            out.push_back(kReplacement);
            ++i;
        }
    }
    return out;
}

// Invalid bytes become one "?" each, and JIS X 0212 characters become "?" as well.
std::string eucjpToSjis(std::string_view text)
{
    const unsigned char* data = bytes(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = eucjpCharacterLength(data, text.size(), i);
        if (length) {
            appendSjisOfEucjp(out, data + i, length);
            i += length;
        } else {
            out.push_back(kReplacement);
            ++i;
        }
    }
    return out;
}

} // namespace velmora

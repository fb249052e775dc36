// Helpers shared by the encoding converters: table lookups and JIS row/cell arithmetic.
#pragma once

#include "storage/encoding.h"
#include "storage/encoding_tables.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::encoding_detail {

inline constexpr char kReplacement = '?';

constexpr bool isSjisTrailByte(unsigned char byte)
{
    return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
}
constexpr bool isHalfwidthKatakanaByte(unsigned char byte)
{
    return byte >= 0xA1 && byte <= 0xDF;
}
constexpr bool isEucjpByte(unsigned char byte)
{
    return byte >= 0xA1 && byte <= 0xFE;
}
constexpr bool isPrivateUse(char16_t unit)
{
    return unit >= 0xE000 && unit <= 0xF8FF;
}

// 0 when the pair is undefined.
inline char16_t sjisPairToUnicode(unsigned char lead, unsigned char trail)
{
    return encoding_tables::kSjisToUnicode[encoding_tables::sjisLeadSlot(lead)][trail];
}

// 0 when the unit has no code; below 0x100 a single byte; ASCII must be handled first.
inline std::uint16_t unicodeToSjisCode(char16_t unit)
{
    using namespace encoding_tables;
    return kUnicodeToSjisBlocks[kUnicodeToSjisPages[unit >> 8]][unit & 0xFF];
}

// JIS X 0212 code (row << 8 | cell, 7-bit bytes) of a unit, 0 when it has none.
inline std::uint16_t unicodeToJisx0212Code(char16_t unit)
{
    using namespace encoding_tables;
    return kUnicodeToJisx0212Blocks[kUnicodeToJisx0212Pages[unit >> 8]][unit & 0xFF];
}

// row and cell are 7-bit JIS bytes (0x21-0x7E); 0 when undefined.
inline char16_t jisx0212ToUnicode(unsigned char row, unsigned char cell)
{
    return encoding_tables::kJisx0212ToUnicode[row - 0x21][cell - 0x21];
}

// Shift_JIS two-byte code to the 7-bit JIS code (row + 0x20) << 8 | (cell + 0x20); rows
// above 94 (user-defined and IBM areas) have no JIS code and give 0.
std::uint16_t sjisToJisCode(std::uint16_t sjis);
// 7-bit JIS code (both bytes 0x21-0x7E) to the Shift_JIS two-byte code.
std::uint16_t jisToSjisCode(unsigned char row, unsigned char cell);
// IBM extension codes (0xFA40-0xFC4B) become the code the encoder prefers for the same
// character (NEC-selected or JIS X 0208); other codes come back unchanged, undefined IBM
// codes as 0.
std::uint16_t replaceIbmExtension(std::uint16_t sjis);

// The seven characters that Shift_JIS accepts on top of its decoding table; EUC-JP has no
// code for them.
bool isSjisExtraCharacter(char16_t unit);

using ::velmora::appendUtf8;

// Sequence length announced by a UTF-8 lead byte (up to the historic six); 0 when the
// byte cannot start a sequence.
constexpr int utf8SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF8)
        return 4;
    if (lead < 0xFC)
        return 5;
    if (lead < 0xFE)
        return 6;
    return 0;
}

// Value bits a lead byte of the given length carries.
constexpr unsigned char utf8LeadMask(int length)
{
    constexpr unsigned char masks[7] = { 0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01 };
    return masks[length];
}

// Lenient UTF-8 decoding shared by utf8ToUtf16 and utf8ToSjis: calls point(value) for each
// decoded sequence (values above U+10FFFF included) and bad() for each byte that cannot be
// decoded. Continuation bytes are not checked and overlong forms are accepted.
template <typename Point, typename Bad>
void decodeUtf8(const unsigned char* data, std::size_t size, Point point, Bad bad)
{
    std::size_t i = 0;
    while (i < size) {
        int length = utf8SequenceLength(data[i]);
        if (length == 0) {
            bad();
            ++i;
            continue;
        }
        if (size - i < static_cast<std::size_t>(length)) {
            for (; i < size; ++i)
                bad();
            return;
        }
        std::uint32_t value = data[i] & utf8LeadMask(length);
        for (int k = 1; k < length; ++k)
            value = (value << 6) | (data[i + k] & 0x3F);
        point(value);
        i += length;
    }
}

// Shift_JIS decoding shared by sjisToUtf16 and sjisToUtf8: calls unit(u) for each decoded
// unit, with '?' for what cannot be decoded.
template <typename Unit> void decodeSjis(const unsigned char* data, std::size_t size, Unit unit)
{
    std::size_t i = 0;
    while (i < size) {
        unsigned char byte = data[i];
        if (byte < 0x80) {
            unit(char16_t(byte));
            ++i;
        } else if (isSjisLeadByte(byte)) {
            if (i + 1 >= size || !isSjisTrailByte(data[i + 1])) {
                unit(char16_t(kReplacement)); // only the lead is consumed
                ++i;
                continue;
            }
            char16_t decoded = sjisPairToUnicode(byte, data[i + 1]);
            unit(decoded ? decoded : char16_t(kReplacement));
            i += 2;
        } else if (isHalfwidthKatakanaByte(byte)) {
            unit(char16_t(0xFF61 + byte - 0xA1));
            ++i;
        } else {
            unit(char16_t(byte)); // 0x80, 0xA0, 0xFD-0xFF pass through as the same value
            ++i;
        }
    }
}

// Appends the Shift_JIS form of one unit (private-use units without a code vanish).
inline void appendSjis(std::string& out, char16_t unit)
{
    if (unit < 0x80) {
        out.push_back(static_cast<char>(unit));
        return;
    }
    std::uint16_t code = unicodeToSjisCode(unit);
    if (code >= 0x100) {
        out.push_back(static_cast<char>(code >> 8));
        out.push_back(static_cast<char>(code & 0xFF));
    } else if (code != 0) {
        out.push_back(static_cast<char>(code));
    } else if (!isPrivateUse(unit)) {
        out.push_back(kReplacement);
    }
}

// ASCII: bytes from 0x80 and units above 0x7F become "?".
std::u16string asciiToUtf16(std::string_view text);
std::string utf16ToAscii(std::u16string_view text);
// The UTF-16 byte forms, without adding or removing a byte-order mark.
std::u16string utf16BytesToUtf16(std::string_view text, bool bigEndian);
std::string utf16ToUtf16Bytes(std::u16string_view text, bool bigEndian);

inline const unsigned char* bytes(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

} // namespace velmora::encoding_detail

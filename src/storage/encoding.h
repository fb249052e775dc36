// Text encoding conversion (Shift_JIS, EUC-JP, JIS, UTF-8, UTF-16) and encoding detection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// Encoding identifiers shared by the detector and the converter; the numbers are part of
// the script interface (convertEncoding, var) and must not change.
enum ENCODING : int {
    ENCODING_NONE = 0, // the detector's answer for an empty text
    ENCODING_ASCII = 2, // 7-bit
    ENCODING_SJIS = 3, // Shift_JIS, code page 932: "sjis"
    ENCODING_JIS = 4, // 7-bit ISO-2022-JP form: "jis"
    ENCODING_EUCJP = 5, // "euc"
    ENCODING_UTF8 = 7, // "utf8"
    ENCODING_UTF16BE = 8, // UTF-16 units as big-endian byte pairs, no byte-order mark
    ENCODING_UTF16LE = 9, // UTF-16 units as little-endian byte pairs, no byte-order mark
    ENCODING_UTF32BE = 10, // detected only, never converted
    ENCODING_UTF32LE = 11, // detected only, never converted
};

// Appends the UTF-8 form of a code point (below 0x110000; callers replace surrogates).
inline void appendUtf8(std::string& out, std::uint32_t point)
{
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (point >> 6)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

// Script names "sjis", "jis", "euc", "utf8" -> id; -1 for any other name.
int encodingFromName(std::string_view name);
// The script name of an id, or "" when scripts have no name for it.
std::string_view encodingName(int encoding);

// True for bytes that start a two-byte Shift_JIS character (0x81-0x9F, 0xE0-0xFC):
// scanners step over the next byte too and never split a character.
constexpr bool isSjisLeadByte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
// True for bytes that start a multibyte EUC-JP character (0x8E, 0x8F, 0xA1-0xFE).
constexpr bool isEucjpLeadByte(unsigned char byte)
{
    return byte == 0x8E || byte == 0x8F || (byte >= 0xA1 && byte <= 0xFE);
}

// Every conversion below is a pure function: an input unit that cannot be decoded and a
// character that cannot be encoded each become one "?" (private-use characters without a
// code are dropped when encoding to Shift_JIS or EUC-JP). None of them fails or throws.

// Shift_JIS (code page 932 without the user-defined area) <-> UTF-16.
std::u16string sjisToUtf16(std::string_view text);
std::string utf16ToSjis(std::u16string_view text);

// Lenient UTF-8 (overlong forms and unchecked continuation bytes accepted) <-> UTF-16.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

// Compositions through UTF-16.
std::string sjisToUtf8(std::string_view text);
std::string utf8ToSjis(std::string_view text);

// EUC-JP (with JIS X 0212 through 0x8F) <-> UTF-16.
std::u16string eucjpToUtf16(std::string_view text);
std::string utf16ToEucjp(std::u16string_view text);

// 7-bit JIS (ESC $ B, ESC ( I, ESC $ ( D, ESC ( B; reads ESC ( J, SO and SI too) <-> UTF-16.
std::u16string jisToUtf16(std::string_view text);
std::string utf16ToJis(std::u16string_view text);

// Direct row/cell conversions among the Japanese byte encodings. IBM extension codes
// (0xFA40-0xFC4B) become their NEC-selected equivalents on the way out of Shift_JIS;
// JIS X 0212 characters have no Shift_JIS code and become "?".
std::string sjisToEucjp(std::string_view text);
std::string eucjpToSjis(std::string_view text);
std::string sjisToJis(std::string_view text);
std::string jisToSjis(std::string_view text);
std::string eucjpToJis(std::string_view text);
std::string jisToEucjp(std::string_view text);

// Decodes a text in any convertible encoding (2, 3, 4, 5, 7, 8, 9) to UTF-16, and back.
// Any other id logs an error and gives an empty result.
std::u16string toUtf16(std::string_view text, int encoding);
std::string fromUtf16(std::u16string_view text, int encoding);

// Converts between any two of 2, 3, 4, 5, 7, 8, 9; when from == to or either id is
// outside that set the text comes back unchanged.
std::string convertText(std::string_view text, int from, int to);

// The most likely encoding id of the first min(text.size(), limit) bytes. Scripts pass
// 8192, the system.ini reader the whole length.
int detectEncoding(std::string_view text, std::size_t limit);

} // namespace velmora

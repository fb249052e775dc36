// UTF-8, ASCII and UTF-16 byte forms to and from UTF-16: byte-exact cases.
#include "storage/encoding.h"
#include "storage/hex_bytes.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::dump;
using testing::dump16;
using testing::hexBytes;

TEST(Utf8ToUtf16, DecodesLeniently)
{
    // Each case gives the input as spaced hex bytes for hexBytes, the UTF-16 it must decode to,
    // and the reason printed on failure.
    struct Case {
        const char* input;
        std::u16string expected;
        const char* why;
    };
    const Case cases[] = {
        { "C3 41", u"\u00C1", "continuation bytes are not checked" },
        { "C0 80", std::u16string(1, u'\0'), "overlong forms are accepted" },
        { "E0 80 AF", u"/", "overlong three-byte form" },
        { "F4 90 80 80", u"?", "beyond U+10FFFF" },
        { "F0 9F 98 80", u"\xD83D\xDE00", "supplementary plane as a surrogate pair" },
        { "F4 8F BF BF", u"\xDBFF\xDFFF", "U+10FFFF is the last pair" },
        { "F8 80 80 80 80", std::u16string(1, u'\0'), "five-byte form" },
        { "FB BF BF BF BF", u"?", "five-byte value out of range" },
        { "FC 80 80 80 80 81", u"\x0001", "six-byte form" },
        { "80 BF 41", u"??A", "continuation bytes as leads" },
        { "FE FF", u"??", "invalid leads" },
        { "E3 81", u"??", "truncated: one ? per remaining byte" },
        { "41 F0 9F 98", u"A???", "truncated four-byte form" },
        { "ED A0 80", u"\xD800", "encoded surrogate is kept as a unit" },
        { "E3 81 82", u"\u3042", "hiragana a" },
    };
    for (const Case& c : cases) {
        // Both sides go through dump16 before comparing, so a mismatch prints the result and the
        // expectation in the same form.
        EXPECT_EQ(dump16(utf8ToUtf16(hexBytes(c.input))), dump16(c.expected)) << c.why;
    }
}

TEST(Utf16ToUtf8, EncodesEveryUnit)
{
    struct Case {
        std::u16string input;
        const char* expected;
        const char* why;
    };
    // The adjacent u"" literals keep the \x escape from taking the following A as one more hex
    // digit.
    const Case cases[] = {
        { u"\xD800"
          u"A",
            "ED A0 80 41", "lone high surrogate in three bytes" },
        { u"\xDC00", "ED B0 80", "lone low surrogate" },
        { u"\xDC00\xD800"
          u"A",
            "ED B0 80 ED A0 80 41", "pair in the wrong order" },
        { u"\xD83D\xDE00", "F0 9F 98 80", "pair combined" },
        { u"A\xD800", "41 3F", "high surrogate as the last unit" },
        { u"\u00E9\u3042\uFFFF", "C3 A9 E3 81 82 EF BF BF", "two and three bytes" },
        { u"\x007F\x0080\x07FF\x0800", "7F C2 80 DF BF E0 A0 80", "length boundaries" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dump(utf16ToUtf8(c.input)), dump(hexBytes(c.expected))) << c.why;
    }
}

TEST(Utf8Utf16, EveryUnitRoundTrips)
{
    std::u16string all;
    // All 65536 units, lone surrogates included, in one string.
    for (unsigned u = 0; u <= 0xFFFF; ++u)
        all.push_back(static_cast<char16_t>(u));
    // Every BMP unit in order: the only high surrogate directly followed by a low one is
    // U+DBFF before U+DC00, which combine; the round trip must still give the same units.
    EXPECT_EQ(utf8ToUtf16(utf16ToUtf8(all)), all);
    std::u16string pairs;
    // Offsets step by 0x3FF, which moves the high and low halves together: 0x10000 gives D800
    // DC00, 0x103FF gives D800 DFFF, and 0x107FE gives D801 DFFE. Since 0xFFFFF = 0x3FF × 1025,
    // the last point is exactly U+10FFFF, which makes 1026 pairs.
    for (unsigned point = 0x10000; point <= 0x10FFFF; point += 0x3FF) {
        pairs.push_back(static_cast<char16_t>(0xD800 | ((point - 0x10000) >> 10)));
        pairs.push_back(static_cast<char16_t>(0xDC00 | ((point - 0x10000) & 0x3FF)));
    }
    EXPECT_EQ(utf8ToUtf16(utf16ToUtf8(pairs)), pairs);
}

TEST(ToUtf16, AsciiAndByteForms)
{
    // Each byte above 0x7F becomes one '?', while 0x7F itself passes through.
    EXPECT_EQ(toUtf16(hexBytes("41 80 FF 7F"), ENCODING_ASCII), u"A??\x007F");
    // Going out, each unit above 0x7F becomes a single '?', however many UTF-8 bytes it would
    // need.
    EXPECT_EQ(fromUtf16(u"A\u00E9\u3042", ENCODING_ASCII), "A??");
    // Big-endian takes the high byte first, so 30 42 is U+3042; little-endian reads the same unit
    // from 42 30.
    EXPECT_EQ(toUtf16(hexBytes("30 42 00 41"), ENCODING_UTF16BE), u"\u3042A");
    EXPECT_EQ(toUtf16(hexBytes("42 30 41 00"), ENCODING_UTF16LE), u"\u3042A");
    EXPECT_EQ(toUtf16(hexBytes("FF FE 41 00 42"), ENCODING_UTF16LE), u"\uFEFFA?")
        << "no byte-order mark is removed; an odd byte left over is half a unit";
    EXPECT_EQ(dump(fromUtf16(u"\u3042A", ENCODING_UTF16BE)), dump(hexBytes("30 42 00 41")));
    EXPECT_EQ(dump(fromUtf16(u"\u3042A", ENCODING_UTF16LE)), dump(hexBytes("42 30 41 00")));
}

TEST(ToUtf16, UnknownEncodingsGiveEmptyResults)
{
    // For each of these values both directions give an empty string rather than falling back to
    // another conversion.
    for (int encoding : { 0, 1, 6, 10, 11, -1, 99 }) {
        EXPECT_EQ(toUtf16("abc", encoding), u"") << encoding;
        EXPECT_EQ(fromUtf16(u"abc", encoding), "") << encoding;
    }
}

} // namespace
} // namespace velmora

// EUC-JP and 7-bit JIS: byte-exact cases, the row/cell conversions and round trips.
#include "storage/encoding.h"
#include "storage/hex_bytes.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::dump;
using testing::dump16;
using testing::hexBytes;

struct ByteCase {
    const char* input;
    const char* expected;
    const char* why;
};

// Failures are compared as dumps, so a mismatch prints readable hex, and each failure carries the
// case's why.
void expectCases(std::string (*convert)(std::string_view), const ByteCase* begin, const ByteCase* end)
{
    for (const ByteCase* c = begin; c != end; ++c) {
        EXPECT_EQ(dump(convert(hexBytes(c->input))), dump(hexBytes(c->expected))) << c->why;
    }
}

TEST(SjisToEucjp, ConvertsByRowAndCell)
{
    // A two-byte Shift_JIS code becomes row and cell, and both are written plus 0xA0. For example,
    // 82 A0 is row 4, cell 2, so it becomes A4 A2. Some IBM codes in FA-FC first become their
    // NEC-selected or JIS equivalents. Codes with no place, stray single bytes and a lead at the
    // end give '?' (3F). A bad trail consumes only the lead, so the trail byte is converted alone.
    const ByteCase cases[] = {
        { "82 A0", "A4 A2", "hiragana a" },
        { "81 40", "A1 A1", "first code" },
        { "EF FC", "FE FE", "last code of row 94" },
        { "87 54", "AD B5", "NEC row 13 keeps its place" },
        { "ED 40", "F9 A1", "NEC-selected IBM rows 89-92" },
        { "FA 40", "FC F1", "IBM code replaced by its NEC-selected equivalent" },
        { "FA 4A", "AD B5", "IBM roman numeral replaced by the NEC row 13 code" },
        { "FA 54", "A2 CC", "IBM not-sign replaced by the JIS X 0208 code" },
        { "FC 4C", "3F", "undefined IBM code" },
        { "F0 40", "3F", "user-defined area has no EUC-JP place" },
        { "85 40", "A9 A1", "undefined but placeable codes move by arithmetic" },
        { "B1 41", "8E B1 41", "half-width katakana" },
        { "82", "3F", "lead byte at the end" },
        { "82 20", "3F 20", "bad trail: only the lead is consumed" },
        { "80 A0 FD", "3F 3F 3F", "single bytes without an EUC-JP code" },
    };
    expectCases(sjisToEucjp, std::begin(cases), std::end(cases));
}

TEST(EucjpToSjis, ConvertsByRowAndCell)
{
    // 8F starts a three-byte JIS X 0212 code, which becomes a single '?' as Shift_JIS has no such
    // codes. 8E must be followed by a katakana byte. Otherwise the 8E gives '?' and the next byte
    // is converted on its own. Bytes that begin nothing also give '?'.
    const ByteCase cases[] = {
        { "A4 A2", "82 A0", "hiragana a" },
        { "FE FE", "EF FC", "last code" },
        { "FC F1", "EE EF", "NEC-selected row 92" },
        { "8E B1", "B1", "half-width katakana" },
        { "8F B0 A1 41", "3F 41", "JIS X 0212 has no Shift_JIS code" },
        { "A4", "3F", "lead byte at the end" },
        { "A4 41", "3F 41", "bad trail: only the lead is consumed" },
        { "8E 41", "3F 41", "0x8E without katakana" },
        { "8F B0", "3F 3F", "truncated JIS X 0212" },
        { "80 A0 FF", "3F 3F 3F", "bytes that start nothing" },
    };
    expectCases(eucjpToSjis, std::begin(cases), std::end(cases));
}

TEST(EucjpToUtf16, Decodes)
{
    struct Case {
        const char* input;
        std::u16string expected;
        const char* why;
    };
    // A1 C1 decodes to U+FF5E, the same result as Shift_JIS 0x8160. An 8F prefix selects JIS X
    // 0212. Undefined codes in either set, and a lead byte at the end, become '?'.
    const Case cases[] = {
        { "A1 C1", u"\uFF5E", "row 1 cell 33 as the code page decodes 0x8160" },
        { "AD A1", u"\u2460", "NEC row 13" },
        { "FC F1", u"\u2170", "NEC-selected IBM row 92" },
        { "8F B0 A1", u"\u4E02", "JIS X 0212" },
        { "8F A2 B7", u"\uFF5E", "JIS X 0212 tilde" },
        { "8F A1 A1", u"?", "undefined JIS X 0212 code" },
        { "A9 A1", u"?", "undefined JIS X 0208 code" },
        { "8E DF", u"\uFF9F", "half-width katakana" },
        { "41 A4", u"A?", "lead byte at the end" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dump16(eucjpToUtf16(hexBytes(c.input))), dump16(c.expected)) << c.why;
    }
}

TEST(Utf16ToEucjp, Encodes)
{
    struct Case {
        std::u16string input;
        const char* expected;
        const char* why;
    };
    // Seven characters that only Shift_JIS encodes get '?' here; EverySjisCharacterThroughEucjp
    // lists them. If a character exists in both sets, the Shift_JIS place wins, as with U+4E28,
    // which gives F9 AD. Only characters missing from Shift_JIS use the 8F form. A private-use
    // character is dropped, so only 41 remains.
    const Case cases[] = {
        { u"\u301C\uFF5E", "3F A1 C1", "U+301C is a Shift_JIS extra only" },
        { u"\u00A2\u00A3\u00AC\u2014\u2016\u2212", "3F 3F 3F 3F 3F 3F", "the other extras" },
        { u"\u2170", "FC F1", "Shift_JIS choice (NEC-selected)" },
        { u"\u4E28", "F9 AD", "Shift_JIS choice before JIS X 0212" },
        { u"\u4E02", "8F B0 A1", "JIS X 0212 when Shift_JIS has no code" },
        { u"\uE000A", "41", "private use disappears" },
        { u"\uFF61", "8E A1", "half-width katakana" },
        { u"\u0E01", "3F", "no code at all" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dump(utf16ToEucjp(c.input)), dump(hexBytes(c.expected))) << c.why;
    }
}

TEST(Jis, WritesEscapeSequences)
{
    const ByteCase cases[] = {
        { "B1", "1B 28 49 31 1B 28 42", "half-width katakana, back to ASCII at the end" },
        { "61 82 A0 62", "61 1B 24 42 24 22 1B 28 42 62", "two-byte run between ASCII" },
        { "82 A0 82 A2 B1 41", "1B 24 42 24 22 24 24 1B 28 49 31 1B 28 42 41", "mode changes" },
        { "FA 40", "1B 24 42 7C 71 1B 28 42", "IBM code replaced first" },
        { "82", "3F", "bad input stays ASCII" },
        { "", "", "empty text" },
    };
    expectCases(sjisToJis, std::begin(cases), std::end(cases));
    EXPECT_EQ(dump(utf16ToJis(u"\u4E02")), dump(hexBytes("1B 24 28 44 30 21 1B 28 42")));
    // eucjpToJis writes a fresh escape each time it moves between JIS X 0212 (ESC $ ( D) and JIS X
    // 0208 (ESC $ B).
    EXPECT_EQ(dump(eucjpToJis(hexBytes("8F B0 A1 A4 A2"))),
        dump(hexBytes("1B 24 28 44 30 21 1B 24 42 24 22 1B 28 42")));
}

TEST(Jis, ReadsEscapesAndShifts)
{
    // ESC $ @ and ESC $ B both start two-byte mode. ESC ( J is read as ASCII, so 5C is kept. SI
    // returns to whichever mode was designated before SO. A control byte inside a pair turns the
    // half pair into '?', and the control byte then passes through. Unknown escapes are copied
    // verbatim, and 8-bit bytes each become '?'.
    const ByteCase cases[] = {
        { "1B 24 42 24 22 1B 28 42 41", "82 A0 41", "JIS X 0208 and back" },
        { "1B 24 42 24 22", "82 A0", "text that does not return to ASCII" },
        { "1B 24 40 24 22", "82 A0", "older two-byte designation" },
        { "1B 28 4A 41 5C", "41 5C", "JIS Roman read as ASCII" },
        { "1B 28 49 31 5F", "B1 DF", "half-width katakana mode" },
        { "0E 31 0F 31", "B1 31", "SO and SI" },
        { "1B 24 42 0E 31 0F 24 22", "B1 82 A0", "SI returns to the designated mode" },
        { "1B 24 42 24 0A", "3F 0A", "broken pair: controls pass through" },
        { "1B 24 42 24", "3F", "half a pair at the end" },
        { "1B 24 28 44 30 21", "3F", "JIS X 0212 has no Shift_JIS code" },
        { "1B 28 5A 41", "1B 28 5A 41", "unknown escape passes through" },
        { "A4 A2", "3F 3F", "8-bit bytes are not JIS" },
    };
    expectCases(jisToSjis, std::begin(cases), std::end(cases));
    EXPECT_EQ(jisToUtf16(hexBytes("1B 24 28 44 30 21 1B 28 42")), u"\u4E02");
}

// Every EUC-JP two-byte and JIS X 0212 code moves to JIS and back unchanged, and every
// two-byte code with a Shift_JIS place survives EUC-JP -> Shift_JIS -> EUC-JP.
TEST(EucjpJisRoundTrip, EveryCode)
{
    // Covers all 8836 row-and-cell pairs from A1 to FE, each as a two-byte code and with the 8F
    // prefix, through JIS and through Shift_JIS.
    for (int row = 0xA1; row <= 0xFE; ++row) {
        for (int cell = 0xA1; cell <= 0xFE; ++cell) {
            std::string euc = { static_cast<char>(row), static_cast<char>(cell) };
            std::string supplementary = "\x8F" + euc;
            EXPECT_EQ(jisToEucjp(eucjpToJis(euc)), euc) << row << " " << cell;
            EXPECT_EQ(jisToEucjp(eucjpToJis(supplementary)), supplementary) << row << " " << cell;
            EXPECT_EQ(sjisToEucjp(eucjpToSjis(euc)), euc) << row << " " << cell;
        }
    }
}

// Each JIS X 0212 character decodes and re-encodes to its own code, unless Shift_JIS has
// the character, whose code then wins; 6067 characters are defined.
TEST(EucjpJisRoundTrip, EveryJisx0212Character)
{
    int defined = 0;
    for (int row = 0xA1; row <= 0xFE; ++row) {
        for (int cell = 0xA1; cell <= 0xFE; ++cell) {
            std::string code = { '\x8F', static_cast<char>(row), static_cast<char>(cell) };
            std::u16string unit = eucjpToUtf16(code);
            // Each three-byte code decodes to exactly one UTF-16 unit, with '?' marking an
            // undefined code, which is skipped.
            ASSERT_EQ(unit.size(), 1u);
            if (unit == u"?")
                continue;
            ++defined;
            std::string encoded = utf16ToEucjp(unit);
            // When Shift_JIS has the character, the encoder picks that code converted to EUC-JP
            // instead of the 8F form. Decoding and the JIS round trip still restore the same
            // character either way.
            if (utf16ToSjis(unit) == "?") {
                EXPECT_EQ(encoded, code) << row << " " << cell;
            } else {
                EXPECT_EQ(encoded, sjisToEucjp(utf16ToSjis(unit))) << row << " " << cell;
            }
            EXPECT_EQ(eucjpToUtf16(encoded), unit);
            EXPECT_EQ(jisToUtf16(utf16ToJis(unit)), unit);
        }
    }
    EXPECT_EQ(defined, 6067);
}

// Every character with a Shift_JIS code except the seven extras keeps it through EUC-JP.
TEST(EucjpJisRoundTrip, EverySjisCharacterThroughEucjp)
{
    // Scans every BMP unit from 0x80 upward and skips those Shift_JIS cannot encode, shown by an
    // empty or '?' result.
    for (unsigned u = 0x80; u <= 0xFFFF; ++u) {
        std::u16string unit(1, static_cast<char16_t>(u));
        std::string sjis = utf16ToSjis(unit);
        if (sjis.empty() || sjis == "?")
            continue;
        std::string euc = utf16ToEucjp(unit);
        // These are the seven extras that encode to '?' in Utf16ToEucjp. Every other character's
        // EUC-JP code must equal its converted Shift_JIS code and decode back to the character.
        if (u == 0xA2 || u == 0xA3 || u == 0xAC || u == 0x2014 || u == 0x2016 || u == 0x2212 || u == 0x301C) {
            EXPECT_EQ(euc, "?") << std::hex << u;
            continue;
        }
        EXPECT_EQ(euc, sjisToEucjp(sjis)) << std::hex << u;
        EXPECT_EQ(eucjpToUtf16(euc), unit) << std::hex << u;
    }
}

} // namespace
} // namespace velmora

// Shift_JIS decoding and encoding: byte-exact cases and round trips over the whole table.
#include "storage/encoding.h"
#include "storage/hex_bytes.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace velmora {
namespace {

using testing::dump;
using testing::hexBytes;

// One table row: input and expected output as hex byte strings, and the reason printed when the
// case fails.
struct ByteCase {
    const char* input;
    const char* expected;
    const char* why;
};

TEST(SjisToUtf8, DecodesByteExact)
{
    // Undefined or malformed input becomes one '?' (0x3F) per rejected code; a lead byte with a
    // bad trail consumes only itself, so the trail is decoded again on its own.
    const ByteCase cases[] = {
        { "81 60", "EF BD 9E", "wave dash decodes to the full-width tilde" },
        { "5C 7E", "5C 7E", "0x5C and 0x7E stay ASCII" },
        { "A1 DF", "EF BD A1 EF BE 9F", "half-width katakana bounds" },
        { "80 A0 FD FF", "C2 80 C2 A0 C3 BD C3 BF", "stray single bytes keep their value" },
        { "F0 40", "3F", "user-defined area is undefined" },
        { "F9 FC", "3F", "last user-defined code is undefined" },
        { "82", "3F", "lead byte at the end" },
        { "41 82", "41 3F", "lead byte at the end after text" },
        { "82 20", "3F 20", "bad trail: only the lead is consumed" },
        { "82 7F", "3F 7F", "0x7F is never a trail byte" },
        { "82 0A 82 A0", "3F 0A E3 81 82", "the byte after a bad trail starts anew" },
        { "82 A0", "E3 81 82", "hiragana a" },
        { "85 40", "3F", "undefined code in a JIS row" },
        { "87 40", "E2 91 A0", "NEC row 13: circled one" },
        { "ED 40", "E7 BA 8A", "NEC-selected IBM extension" },
        { "FA 40", "E2 85 B0", "IBM extension: small roman one" },
        { "FC 4B", "E9 BB 91", "last IBM extension code" },
        { "FC 4C", "3F", "past the IBM extensions" },
        { "81 5F", "EF BC BC", "full-width reverse solidus" },
        { "81 91", "EF BF A0", "full-width cent sign" },
        { "81 5C", "E2 80 95", "horizontal bar" },
    };
    for (const ByteCase& c : cases) {
        EXPECT_EQ(dump(sjisToUtf8(hexBytes(c.input))), dump(hexBytes(c.expected))) << c.why;
    }
}

TEST(Utf8ToSjis, EncodesByteExact)
{
    // Characters without a code become '?', private-use ones vanish, and malformed UTF-8 becomes
    // '?' while the rest of the input still encodes.
    const ByteCase cases[] = {
        { "E3 80 9C", "81 60", "U+301C is one of the seven extra characters" },
        { "EF BD 9E", "81 60", "U+FF5E by the table" },
        { "E2 85 B0", "EE EF", "U+2170: NEC-selected before IBM" },
        { "E2 85 A0", "87 54", "U+2160: NEC row 13 before IBM" },
        { "E2 89 92", "81 E0", "U+2252: JIS X 0208 before NEC row 13" },
        { "E2 88 B5", "81 E6", "U+2235: JIS X 0208 before NEC and IBM" },
        { "EF BF A2", "81 CA", "U+FFE2: JIS X 0208 before NEC-selected and IBM" },
        { "C2 A2", "81 91", "U+00A2 extra" },
        { "C2 A3", "81 92", "U+00A3 extra" },
        { "C2 AC", "81 CA", "U+00AC extra" },
        { "E2 80 94", "81 5C", "U+2014 extra" },
        { "E2 80 96", "81 61", "U+2016 extra" },
        { "E2 88 92", "81 7C", "U+2212 extra" },
        { "EE 80 80", "", "U+E000 private use disappears" },
        { "EF A3 BF", "", "U+F8FF private use disappears" },
        { "E4 B8 82", "3F", "U+4E02 has no code" },
        { "EF BD A1", "A1", "half-width katakana is one byte" },
        { "C2 80", "3F", "U+0080 has no code" },
        { "F0 9F 98 80", "3F 3F", "one ? per UTF-16 unit of a surrogate pair" },
        { "F4 90 80 80", "3F", "beyond U+10FFFF" },
        { "C3 41", "3F", "U+00C1 (lenient decoding) has no code" },
        { "80 41", "3F 41", "invalid lead byte" },
        { "E3 81", "3F 3F", "truncated sequence: ? per byte" },
        { "ED A0 80", "3F", "encoded surrogate" },
        { "61 E3 81 82 62", "61 82 A0 62", "ASCII around hiragana a" },
    };
    for (const ByteCase& c : cases) {
        EXPECT_EQ(dump(utf8ToSjis(hexBytes(c.input))), dump(hexBytes(c.expected))) << c.why;
    }
}

// The fused UTF-8 paths must give exactly what the compositions through UTF-16 give.
TEST(SjisUtf8, FusedPathsMatchCompositions)
{
    // Each step appends b, then 0x82 and b, so every byte value appears alone and as a trail after
    // 0x82, and invalid UTF-8 is mixed in for the reverse direction.
    std::string every;
    for (int b = 0; b < 256; ++b) {
        every.push_back(static_cast<char>(b));
        every.push_back(static_cast<char>(0x82));
        every.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(sjisToUtf8(every), utf16ToUtf8(sjisToUtf16(every)));
    EXPECT_EQ(utf8ToSjis(every), utf16ToSjis(utf8ToUtf16(every)));
}

// Maps a two-byte code by its lead byte to its area, in preference order: 0 for the JIS X 0208
// rows, 1 for lead 0x87, 2 for 0xED and 0xEE, 3 for 0xFA and above; 0xFA40 has lead 0xFA and gets
// 3.
int category(unsigned code)
{
    unsigned lead = code >> 8;
    if (lead == 0x87)
        return 1;
    if (lead == 0xED || lead == 0xEE)
        return 2;
    if (lead >= 0xFA)
        return 3;
    return 0;
}

std::string pair(unsigned lead, unsigned trail)
{
    return { static_cast<char>(lead), static_cast<char>(trail) };
}

class SjisTable : public ::testing::Test {
protected:
    // Tries every trail from 0x40 to 0xFC except 0x7F after each lead isSjisLeadByte accepts; a
    // decoded '?' marks an undefined code and is left out.
    void SetUp() override
    {
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (!isSjisLeadByte(lead))
                continue;
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                if (trail == 0x7F)
                    continue;
                std::u16string units = sjisToUtf16(pair(lead, trail));
                // A valid lead and trail must decode as one unit, never as two single bytes.
                ASSERT_EQ(units.size(), 1u);
                if (units[0] != u'?')
                    defined[lead << 8 | trail] = units[0];
            }
        }
    }
    // Keyed by lead << 8 | trail, so lead 0x81 with trail 0x40 gives 0x8140, and iteration walks
    // the codes in ascending order.
    std::map<unsigned, char16_t> defined;
};

TEST_F(SjisTable, HoldsTheCodePage932Areas)
{
    std::map<int, int> perCategory;
    for (const auto& [code, unit] : defined) {
        EXPECT_FALSE(code >= 0xF040 && code <= 0xF9FC) << std::hex << code;
        EXPECT_FALSE(unit >= 0xE000 && unit <= 0xF8FF) << std::hex << code;
        ++perCategory[category(code)];
    }
    // The four areas hold 7724 defined codes in all.
    EXPECT_EQ(perCategory[0], 6879); // JIS X 0208 as code page 932 fills it
    EXPECT_EQ(perCategory[1], 83); // NEC row 13
    EXPECT_EQ(perCategory[2], 374); // NEC-selected IBM extensions
    EXPECT_EQ(perCategory[3], 388); // IBM extensions
}

// Every defined code decodes and re-encodes to the preferred code of its character, which
// is the code itself unless a code of an earlier area exists.
TEST_F(SjisTable, RoundTripsEveryCodeWithPreferenceOrder)
{
    std::set<char16_t> characters;
    int preferred = 0;
    for (const auto& [code, unit] : defined) {
        std::string encoded = utf16ToSjis(std::u16string(1, unit));
        ASSERT_EQ(encoded.size(), 2u) << std::hex << code;
        unsigned chosen
            = static_cast<unsigned char>(encoded[0]) << 8 | static_cast<unsigned char>(encoded[1]);
        EXPECT_EQ(defined.at(chosen), unit) << std::hex << code;
        // Checked against every code of the same character, these two expectations make the chosen
        // code the lowest one in the earliest area that has the character.
        EXPECT_LE(category(chosen), category(code)) << std::hex << code;
        if (category(chosen) == category(code)) {
            EXPECT_LE(chosen, code) << std::hex << code;
        }
        characters.insert(unit);
        preferred += chosen == code;
    }
    // The encoder gives each character one code, which is itself defined and is its own choice, so
    // each distinct character adds exactly one to preferred.
    EXPECT_EQ(preferred, static_cast<int>(characters.size()));
}

// Every unit the encoder accepts decodes back to itself, except the seven extra
// characters, which decode to the code page's own choice.
TEST(SjisEncoding, EveryEncodableUnitRoundTrips)
{
    const std::set<char16_t> extras = { 0x00A2, 0x00A3, 0x00AC, 0x2014, 0x2016, 0x2212, 0x301C };
    int encodable = 0;
    // Starting at 0x80 keeps u'?' (0x3F) out of the loop, so an encoded "?" can only mean the unit
    // has no code.
    for (unsigned u = 0x80; u <= 0xFFFF; ++u) {
        std::u16string unit(1, static_cast<char16_t>(u));
        std::string encoded = utf16ToSjis(unit);
        if (u >= 0xE000 && u <= 0xF8FF) {
            EXPECT_EQ(encoded, "") << std::hex << u;
            continue;
        }
        if (encoded == "?")
            continue;
        ++encodable;
        // An extra encodes to a code that decodes to a different character, so it round trips in
        // one direction only.
        if (extras.count(u)) {
            EXPECT_NE(sjisToUtf16(encoded), unit) << std::hex << u;
        } else {
            EXPECT_EQ(sjisToUtf16(encoded), unit) << std::hex << u;
        }
    }
    // Distinct characters of the table, the 63 half-width katakana and the seven extras.
    EXPECT_EQ(encodable, 7326 + 63 + 7);
}

TEST(SjisEncoding, AsciiAndKatakanaSingleBytesRoundTrip)
{
    // The 128 ASCII bytes, then the 63 half-width katakana bytes 0xA1 to 0xDF, each a single byte
    // that decodes to one unit.
    std::string singles;
    for (int b = 0; b < 0x80; ++b)
        singles.push_back(static_cast<char>(b));
    for (int b = 0xA1; b <= 0xDF; ++b)
        singles.push_back(static_cast<char>(b));
    std::u16string units = sjisToUtf16(singles);
    ASSERT_EQ(units.size(), singles.size());
    // Index 0x5C holds byte 0x5C, which stays a backslash; index 0x80 holds the first katakana
    // byte, 0xA1, which decodes to U+FF61.
    EXPECT_EQ(units[0x5C], u'\\');
    EXPECT_EQ(units[0x80], u'\xFF61');
    EXPECT_EQ(utf16ToSjis(units), singles);
}

} // namespace
} // namespace velmora

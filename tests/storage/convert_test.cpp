// The general converter: which pairs convert, and how.
#include "storage/encoding.h"
#include "storage/hex_bytes.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::dump;
using testing::hexBytes;

// "あa" with a half-width katakana in every convertible encoding.
struct Form {
    int encoding;
    std::string bytes;
};
const Form kForms[] = {
    { ENCODING_SJIS, hexBytes("82 A0 61 B1") },
    { ENCODING_EUCJP, hexBytes("A4 A2 61 8E B1") },
    { ENCODING_JIS, hexBytes("1B 24 42 24 22 1B 28 42 61 1B 28 49 31 1B 28 42") },
    { ENCODING_UTF8, hexBytes("E3 81 82 61 EF BD B1") },
    { ENCODING_UTF16BE, hexBytes("30 42 00 61 FF 71") },
    { ENCODING_UTF16LE, hexBytes("42 30 61 00 71 FF") },
};

// Covers 36 ordered pairs, a form to itself included. Every expected result is the other form's
// own bytes, so each pair checks the kanji, the ASCII letter and the half-width katakana at once.
TEST(ConvertText, EveryPairOfEncodings)
{
    for (const Form& from : kForms) {
        for (const Form& to : kForms) {
            EXPECT_EQ(dump(convertText(from.bytes, from.encoding, to.encoding)), dump(to.bytes))
                << from.encoding << " -> " << to.encoding;
        }
    }
}

TEST(ConvertText, ReturnsTextUnchangedForSameOrUnknownIds)
{
    const std::string text = hexBytes("82 A0 00 FF 1B");
    // Identical ids, UTF-32 on either side, ENCODING_NONE and the ids 6, -1 and 1000 are not
    // convertible pairs. For all of them the input comes back byte for byte, including 00, FF and
    // a lone ESC.
    const int pairs[][2] = { { ENCODING_SJIS, ENCODING_SJIS }, { ENCODING_UTF32BE, ENCODING_UTF8 },
        { ENCODING_UTF8, ENCODING_UTF32LE }, { ENCODING_NONE, ENCODING_SJIS }, { 6, ENCODING_UTF8 },
        { -1, ENCODING_SJIS }, { ENCODING_SJIS, 1000 } };
    for (const auto& pair : pairs) {
        EXPECT_EQ(convertText(text, pair[0], pair[1]), text) << pair[0] << " -> " << pair[1];
    }
}

TEST(ConvertText, AsciiSource)
{
    // From ASCII to the byte encodings the bytes are copied, even E3 81 82. To UTF-16LE each byte
    // above 0x7F becomes '?' (3F 00). From UTF-8 to ASCII the three-byte character shrinks to a
    // single '?'.
    const std::string text = hexBytes("41 E3 81 82");
    for (int to : { ENCODING_SJIS, ENCODING_EUCJP, ENCODING_JIS, ENCODING_UTF8 }) {
        EXPECT_EQ(convertText(text, ENCODING_ASCII, to), text) << "copied to " << to;
    }
    EXPECT_EQ(
        dump(convertText(text, ENCODING_ASCII, ENCODING_UTF16LE)), dump(hexBytes("41 00 3F 00 3F 00 3F 00")));
    EXPECT_EQ(convertText(hexBytes("E3 81 82 41"), ENCODING_UTF8, ENCODING_ASCII), "?A");
}

// Shift_JIS <-> EUC-JP/JIS goes by arithmetic, so codes the Unicode path would lose
// survive; the Unicode path replaces them.
TEST(ConvertText, JapanesePairsKeepCodesWithoutUnicode)
{
    // 85 40 goes to EUC-JP and back unchanged, because the Japanese pairs convert row and cell
    // directly. Through UTF-8 the same code becomes '?'.
    const std::string undefined = hexBytes("85 40");
    EXPECT_EQ(
        convertText(convertText(undefined, ENCODING_SJIS, ENCODING_EUCJP), ENCODING_EUCJP, ENCODING_SJIS),
        undefined);
    EXPECT_EQ(convertText(undefined, ENCODING_SJIS, ENCODING_UTF8), "?");
}

TEST(EncodingNames, ScriptNamesMapBothWays)
{
    const std::pair<const char*, int> names[] = { { "sjis", ENCODING_SJIS }, { "jis", ENCODING_JIS },
        { "euc", ENCODING_EUCJP }, { "utf8", ENCODING_UTF8 } };
    for (const auto& [name, id] : names) {
        EXPECT_EQ(encodingFromName(name), id);
        EXPECT_EQ(encodingName(id), name);
    }
    // Only the four lowercase names above map to ids, matched exactly. Names that differ in case
    // or spelling give -1, and an id with no script name, such as UTF-16LE, gives an empty string.
    for (const char* unknown : { "", "SJIS", "utf-8", "ascii", "utf16" }) {
        EXPECT_EQ(encodingFromName(unknown), -1) << unknown;
    }
    EXPECT_EQ(encodingName(ENCODING_UTF16LE), "");
}

TEST(LeadBytes, SjisAndEucjp)
{
    int sjisLeads = 0, eucjpLeads = 0;
    for (int b = 0; b < 256; ++b) {
        sjisLeads += isSjisLeadByte(static_cast<unsigned char>(b));
        eucjpLeads += isEucjpLeadByte(static_cast<unsigned char>(b));
    }
    // 60 is the span 0x81-0x9F (31 bytes) plus 0xE0-0xFC (29 bytes). The loops below check the
    // edges of both spans and the bytes just outside them.
    EXPECT_EQ(sjisLeads, 60);
    EXPECT_EQ(eucjpLeads, 96);
    for (unsigned char b : { 0x80, 0xA0, 0xA1, 0xDF, 0xFD })
        EXPECT_FALSE(isSjisLeadByte(b)) << +b;
    for (unsigned char b : { 0x81, 0x9F, 0xE0, 0xFC })
        EXPECT_TRUE(isSjisLeadByte(b)) << +b;
}

} // namespace
} // namespace velmora

// The `var` computations as tables of inputs and exact results: strings, URL and character
// references, digests, and the ranges that used to overflow.
#include "script/var_functions.h"

#include <climits>
#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Strings = std::vector<std::string>;

struct RandomCase {
    uint32_t u;
    int32_t min;
    int32_t max;
    int32_t expected;
};

TEST(VarRandomTest, RangesMapTheDrawAndEmptyRangesGiveMin)
{
    const RandomCase cases[] = {
        { 0, 1, 6, 1 },
        { 5, 1, 6, 6 },
        { 6, 1, 6, 1 },
        { 65535, 1, 6, 65535 % 6 + 1 },
        { 7, -3, 3, -3 + 7 % 7 },
        { 9, 4, 4, 4 },
        // Inverted and overflowing ranges divided by zero or by a negative number before.
        { 9, 5, 4, 5 },
        { 9, 6, 1, 6 },
        { 123, INT_MIN, INT_MAX, INT_MIN + 123 },
        { 123, INT_MAX, INT_MIN, INT_MAX },
        { 65535, INT_MAX - 1, INT_MAX, INT_MAX },
    };
    for (const RandomCase& c : cases)
        EXPECT_EQ(randomInRange(c.u, c.min, c.max), c.expected) << c.u << " in " << c.min << ".." << c.max;
}

TEST(VarStringTest, FindGivesByteOffsets)
{
    EXPECT_EQ(findBytes("hello", "lo"), 3);
    EXPECT_EQ(findBytes("hello", "z"), -1);
    EXPECT_EQ(findBytes("hello", ""), 0);
    EXPECT_EQ(findBytes("", "a"), -1);
    EXPECT_EQ(findBytes("\x95\x5C\x5C", "\x5C\x5C"), 1); // bytes, as the engine counts them
}

struct SubstrCase {
    int32_t position;
    int32_t length;
    SUBSTR_RESULT result;
    const char* text;
};

TEST(VarStringTest, SubstrChecksTheRangeWithoutOverflow)
{
    const SubstrCase cases[] = {
        { 2, 3, SUBSTR_OK, "cde" },
        { 0, 6, SUBSTR_OK, "abcdef" },
        { 6, 0, SUBSTR_OK, "" },
        { 0, 0, SUBSTR_OK, "" },
        { 4, 3, SUBSTR_TOO_LONG, "" },
        { 7, 0, SUBSTR_TOO_LONG, "" },
        // position + length wraps to a negative 32-bit sum, which passed a summed check.
        { 2, INT_MAX, SUBSTR_TOO_LONG, "" },
        { INT_MAX, INT_MAX, SUBSTR_TOO_LONG, "" },
        { -1, 2, SUBSTR_NEGATIVE, "" },
        { 1, -2, SUBSTR_NEGATIVE, "" },
    };
    for (const SubstrCase& c : cases) {
        std::string out = "unchanged";
        EXPECT_EQ(substrBytes("abcdef", c.position, c.length, out), c.result)
            << c.position << "," << c.length;
        EXPECT_EQ(out, c.result == SUBSTR_OK ? std::string(c.text) : "unchanged");
    }
}

struct ExplodeCase {
    const char* name;
    std::string source;
    std::string delimiter;
    std::string escapes;
    int encoding;
    Strings expected;
};

TEST(VarStringTest, ExplodeSplitsWithEscapesAndWholeCharacters)
{
    const ExplodeCase cases[] = {
        { "empty fields", "a,b,,c", ",", "\\", 2, { "a", "b", "", "c" } },
        { "empty text", "", ",", "\\", 2, { "" } },
        { "one element", "x", ",", "\\", 2, { "x" } },
        { "trailing delimiter", "a,", ",", "\\", 2, { "a", "" } },
        { "escaped delimiter", "a\\,b,c", ",", "\\", 2, { "a,b", "c" } },
        { "escaped escape", "a\\\\,b", ",", "\\", 2, { "a\\", "b" } },
        { "several escape bytes", "a#,b%;c;d", ";", "#%", 2, { "a,b;c", "d" } },
        { "long delimiter", "a<>b<c<>", "<>", "\\", 2, { "a", "b<c", "" } },
        // The escaped byte is literal, a line feed excepted: that one is read normally.
        { "escaped line feed splits", "a\\\nb", "\n", "\\", 2, { "a", "b" } },
        // Used to read past the end of the text.
        { "trailing escape", "a,b\\", ",", "\\", 2, { "a", "b" } },
        // Used never to end.
        { "empty delimiter", "a,b", "", "\\", 2, { "a,b" } },
        // "表" is 0x95 0x5C in Shift_JIS: its trail byte is no escape.
        { "sjis trail byte", "\x95\x5C,x", ",", "\\", 0, { "\x95\x5C", "x" } },
        { "sjis trail byte before delimiter", "\x95\x5C\\,x", ",", "\\", 0, { "\x95\x5C,x" } },
        { "escaped sjis character", "\\\x95\x5C,x", ",", "\\", 0, { "\x95\x5C", "x" } },
        { "utf8 kept whole", "\xE3\x81\x82,\xE3\x81\x84", ",", "\\", 2, { "\xE3\x81\x82", "\xE3\x81\x84" } },
        { "cut lead byte at the end", "a,\x95", ",", "\\", 0, { "a", "\x95" } },
    };
    for (const ExplodeCase& c : cases)
        EXPECT_EQ(explodeText(c.source, c.delimiter, c.escapes, c.encoding), c.expected) << c.name;
}

TEST(VarUrlTest, EncodeAndDecodeTables)
{
    const std::pair<std::string, std::string> encoded[] = {
        { "a b/~", "a%20b%2F~" },
        { "AZaz09-._~", "AZaz09-._~" },
        { "\xE3\x81\x82+", "%E3%81%82%2B" },
        { std::string("\0\xFF", 2), "%00%FF" },
    };
    for (const auto& [text, url] : encoded) {
        EXPECT_EQ(urlEncode(text), url);
        EXPECT_EQ(urlDecode(url), text) << url;
    }
    const std::pair<std::string, std::string> decoded[] = {
        { "a+b%41", "a bA" },
        { "%4a%4A", "JJ" },
        // A "%" without two hexadecimal digits after it stays as it is, and nothing
        // beyond the text is read.
        { "100%", "100%" },
        { "x%4", "x%4" },
        { "%G1%", "%G1%" },
        { "%%41", "%A" },
    };
    for (const auto& [url, text] : decoded)
        EXPECT_EQ(urlDecode(url), text) << url;
}

TEST(VarUrlTest, CharacterReferencesBecomeUtf8)
{
    const std::pair<std::string, std::string> cases[] = {
        { "&#x3042;", "\xE3\x81\x82" },
        { "&#65;B", "AB" },
        { "&#X41;&#97;", "Aa" },
        { "&#233;", "\xC3\xA9" },
        // Above U+FFFF the whole code point is encoded (it used to lose its high bits).
        { "&#x1F600;", "\xF0\x9F\x98\x80" },
        { "&#1114111;", "\xF4\x8F\xBF\xBF" },
        { "&#xD800;", "\xEF\xBF\xBD" },
        // Not references: copied as they stand.
        { "&#x110000;", "&#x110000;" },
        { "&#99999999999999999999;", "&#99999999999999999999;" },
        { "&#;", "&#;" },
        { "&#x;", "&#x;" },
        { "a&b", "a&b" },
        // At the end of the text: nothing read beyond it.
        { "&#", "&#" },
        { "&#x", "&#x" },
        { "&#66", "B" },
    };
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(characterReferencesToUtf8(source, 2), expected) << source;
}

TEST(VarUrlTest, TheCharacterAfterAReferenceIsTakenWhole)
{
    // "&#65" followed by "表" (0x95 0x5C): the dropped character is both bytes.
    EXPECT_EQ(characterReferencesToUtf8("&#65\x95\x5C"
                                        "b",
                  0),
        "Ab");
    EXPECT_EQ(characterReferencesToUtf8("\x95\x5C&#66;", 0),
        "\x95\x5C"
        "B");
}

TEST(VarDigestTest, Base64Table)
{
    const std::pair<std::string, std::string> cases[] = {
        { "abc", "YWJj" },
        { "ab", "YWI=" },
        { "a", "YQ==" },
        { "", "" },
        { "\xFF\xFE\xFD\xFC", "//79/A==" },
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(base64Encode(bytes), text) << bytes;
}

TEST(VarDigestTest, HmacSha1Base64Table)
{
    EXPECT_EQ(hmacSha1Base64("hello", "01234567890123456789"), "OFsBMWOyCgcNvc/gHk4oyI8NpXs=");
    // Keys longer than the 64-byte block are hashed first.
    EXPECT_EQ(hmacSha1Base64("hello", std::string(70, 'k')), "qoPbopC2sW0/ZWov5p6zoNRms1g=");
    EXPECT_EQ(hmacSha1Base64("hello", "0123456789012345678"), "");
    EXPECT_EQ(hmacSha1Base64("hello", ""), "");
}

TEST(VarDigestTest, CrcTextForms)
{
    EXPECT_EQ(formatCrc(0xCBF43926u, false, false), "cbf43926");
    EXPECT_EQ(formatCrc(0xCBF43926u, false, true), "CBF43926");
    EXPECT_EQ(formatCrc(0xCBF43926u, true, true), "0xCBF43926");
    EXPECT_EQ(formatCrc(0xCBF43926u, true, false), "0xcbf43926");
    EXPECT_EQ(formatCrc(0x0000ABCDu, false, false), "abcd");
    EXPECT_EQ(formatCrc(0, true, false), "0x0");
}

TEST(VarDateTest, FileTimeFormatTokens)
{
    std::tm time {};
    time.tm_year = 2023 - 1900;
    time.tm_mon = 10;
    time.tm_mday = 5;
    time.tm_hour = 7;
    time.tm_min = 3;
    time.tm_sec = 9;
    const std::pair<std::string, std::string> cases[] = {
        { "", "2023/11/05 07:03:09" },
        { "yy-M-d", "23-11-5" },
        { "h:m:ss", "7:3:09" },
        { "yyyy yy", "2023 yy" },
        { "dd d", "05 d" },
        { "MMM", "11M" },
        { "s", "s" },
        // "\x95h" is one Shift_JIS character: its trail byte starts no "hh" token.
        { "\x95hh", "\x95h7" },
    };
    for (const auto& [format, expected] : cases)
        EXPECT_EQ(formatFileTime(format, time, 0), expected) << format;
}

} // namespace
} // namespace velmora::test

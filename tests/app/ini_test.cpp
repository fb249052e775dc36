// CIni: the ini state machine with its kept quirks, and the getter rules.
#include "storage/ini.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// One table row: the encoding number (by the case labels 0 is Shift_JIS, 1 EUC-JP and 2 UTF-8),
// the text to parse, and the whole section map expected, where the empty-named section is always
// present, even for empty text.
struct IniCase {
    const char* what;
    int encoding;
    std::string text;
    CIni::Sections expected;
};

// A key collects text across lines until an '=' is found, so a line without '=' keeps its line
// break inside the next key. A backslash in a key or a section name takes the next byte literally:
// "[a\]b]" names section "a]b" and "c\=d=e" gives key "c=d" with value "e". A multibyte lead byte
// takes its trail bytes whole, so a trail byte of 0x5C or ']' is not special. In UTF-8, 0xE6 takes
// the following LF and 'l' as its trail bytes, so the line end is swallowed.
TEST(Ini, ParsesWithTheEngineQuirks)
{
    const IniCase cases[] = {
        { "empty text", 2, "", { { "", {} } } },
        { "keys before a header belong to the empty section", 2, "x=1\n[A]\ny=2\n",
            { { "", { { "x", "1" } } }, { "A", { { "y", "2" } } } } },
        { "keys and values are trimmed", 2, "[A]\n  key \t=  a value \t\n",
            { { "", {} }, { "A", { { "key", "a value" } } } } },
        { "CR LF line ends", 2, "[A]\r\nk=v\r\nl=w\r\n",
            { { "", {} }, { "A", { { "k", "v" }, { "l", "w" } } } } },
        { "last line without a line end", 2, "[A]\nk=v", { { "", {} }, { "A", { { "k", "v" } } } } },
        { "a line without '=' runs into the next key", 2, "[A]\nfoo\nbar=1\n",
            { { "", {} }, { "A", { { "foo\nbar", "1" } } } } },
        { "a pending key at the end gets the empty value", 2, "[A]\nfoo",
            { { "", {} }, { "A", { { "foo", "" } } } } },
        { "a repeated header replaces the section", 2, "[A]\nx=1\n[B]\ny=2\n[A]\nz=3\n",
            { { "", {} }, { "A", { { "z", "3" } } }, { "B", { { "y", "2" } } } } },
        { "a header inside a pending key is part of the key", 2, "[A]\nfoo\n[B]\nk=v\n",
            { { "", {} }, { "A", { { "foo\n[B]\nk", "v" } } } } },
        { "';' starts a comment only at line start", 2, "[A]\n ;x=1\nk=v;w\n",
            { { "", {} }, { "A", { { "k", "v;w" } } } } },
        { "a later duplicate key wins", 2, "[A]\nk=1\nk=2\n", { { "", {} }, { "A", { { "k", "2" } } } } },
        { "'=' in a value is kept", 2, "[A]\nk=a=b\n", { { "", {} }, { "A", { { "k", "a=b" } } } } },
        { "'\\' escapes in keys and section names", 2, "[a\\]b]\nc\\=d=e\n",
            { { "", {} }, { "a]b", { { "c=d", "e" } } } } },
        { "no escapes in values", 2, "[A]\nk=a\\nb\n", { { "", {} }, { "A", { { "k", "a\\nb" } } } } },
        { "'\\' at the very end is dropped", 2, "[A]\nk\\", { { "", {} }, { "A", { { "k", "" } } } } },
        { "section names are not trimmed", 2, "[ A ]\nk=v\n", { { "", {} }, { " A ", { { "k", "v" } } } } },
        { "text after ']' starts a key", 2, "[A] k=v\n", { { "", {} }, { "A", { { "k", "v" } } } } },
        { "'=' at line start begins a key", 2, "=v\n", { { "", { { "=v", "" } } } } },
        { "names are case-sensitive", 2, "[a]\nK=1\n[A]\nk=2\n",
            { { "", {} }, { "a", { { "K", "1" } } }, { "A", { { "k", "2" } } } } },
        { "Shift_JIS: a trail byte 0x5C is no escape", 0, "[A]\n\x95\x5C=1\n",
            { { "", {} }, { "A", { { "\x95\x5C", "1" } } } } },
        { "the same bytes read as UTF-8: 0x5C escapes '='", 2, "[A]\n\x95\x5C=1\n",
            { { "", {} }, { "A", { { "\x95=1", "" } } } } },
        { "Shift_JIS: a trail byte ']' does not end the name", 0, "[A\x81]x]\nk=v\n",
            { { "", {} }, { "A\x81]x", { { "k", "v" } } } } },
        { "EUC-JP lead byte takes the next byte whole", 1, "[A]\n\xA4\\=1\n",
            { { "", {} }, { "A", { { "\xA4\\", "1" } } } } },
        { "UTF-8 passes through", 2, "[W]\nT=\xE6\x97\xA5\xE6\x9C\xAC\n",
            { { "", {} }, { "W", { { "T", "\xE6\x97\xA5\xE6\x9C\xAC" } } } } },
        { "a truncated UTF-8 character at the end is kept", 2, "[W]\nT=\xE6\x97",
            { { "", {} }, { "W", { { "T", "\xE6\x97" } } } } },
        { "a UTF-8 lead byte takes its following bytes whole, even a LF", 2, "k=\xE6\nl=2\n",
            { { "", { { "k", "\xE6\nl=2" } } } } },
    };
    // A fresh parser for each case, built with that case's encoding, so no state carries from one
    // case to the next.
    for (const IniCase& c : cases) {
        CIni ini(c.encoding);
        ini.parse(c.text);
        EXPECT_EQ(ini.getSections(), c.expected) << c.what;
    }
}

// A second parse replaces everything; it does not merge with the first.
TEST(Ini, ParseDiscardsEarlierContent)
{
    CIni ini(2);
    ini.parse("[A]\nk=v\n");
    ini.parse("[B]\nl=w\n");
    EXPECT_EQ(ini.findSection("A"), nullptr);
    EXPECT_EQ(ini.getString("B", "l"), "w");
}

// getString falls back only when the key is missing; a key present with an empty value returns the
// empty string, not the default.
TEST(Ini, GettersFollowTheirFallbackRules)
{
    CIni ini(2);
    ini.parse("[W]\nS=\nN=\nI=12\nJ=abc\nK= 7x\nNEG=-3\nBIG=99999999999\nB0=0\nB2=2\n");

    EXPECT_EQ(ini.getString("W", "I"), "12");
    EXPECT_EQ(ini.getString("W", "missing"), "");
    EXPECT_EQ(ini.getString("missing", "I"), "");
    EXPECT_EQ(ini.getString("W", "S", "default"), "") << "an empty value replaces the default";
    EXPECT_EQ(ini.getString("W", "missing", "default"), "default");

    struct IntCase {
        const char* key;
        int32_t expected;
    };
    // getInt: an empty value ("N") gives the fallback 5, text with no digits ("abc") gives 0
    // rather than the fallback, " 7x" reads its leading digits as 7, and a value too big for
    // int32_t is clamped to 2147483647.
    const IntCase ints[] = { { "N", 5 }, { "I", 12 }, { "J", 0 }, { "K", 7 }, { "NEG", -3 },
        { "BIG", 2147483647 }, { "missing", 5 } };
    for (const IntCase& c : ints)
        EXPECT_EQ(ini.getInt("W", c.key, 5), c.expected) << c.key;

    struct BoolCase {
        const char* key;
        bool fallback;
        bool expected;
    };
    // getBool: an empty or missing value gives the fallback, "0" and "abc" give false, and any
    // other number, such as "2", gives true.
    const BoolCase bools[] = { { "N", true, true }, { "N", false, false }, { "B0", true, false },
        { "B2", false, true }, { "J", true, false }, { "missing", true, true } };
    for (const BoolCase& c : bools)
        EXPECT_EQ(ini.getBool("W", c.key, c.fallback), c.expected) << c.key << " fallback " << c.fallback;
}

} // namespace
} // namespace velmora

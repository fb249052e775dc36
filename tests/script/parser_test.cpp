// The scanner and block builder: tags, parameters, text runs, labels, comments, escapes.
#include "script/script_parser.h"
#include "script/velmora_parser.h"
#include "script_test_util.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::describe;
using test::parseText;
using Lines = std::vector<std::string>;

// One parser case: a label for failures, the source text, and the blocks as describe renders them.
// Each rendered block is its line number followed by the tag name and its quoted parameters, with
// positional parameters keyed "0".
struct ParseCase {
    const char* name;
    std::string source;
    Lines blocks;
};

// Text cases start with [&linetag allow=0] or a non-letter: a line that begins with a
// letter is a line tag by default.
const ParseCase kParseCases[] = {
    { "named parameter", "[wait time=500]", { "1 [wait time=\"500\"]" } },
    { "positional before named", "[wait 500 input=1]", { "1 [wait 0=\"500\" input=\"1\"]" } },
    { "quoted across lines", "[tag a = \"x y\"\n b=2]", { "2 [tag a=\"x y\" b=\"2\"]" } },
    { "escaped quote", "[tag v=\"x\\\"y\"]", { "1 [tag v=\"x\"y\"]" } },
    { "comment cuts unquoted value", "[jump label=a//b\n]", { "2 [jump label=\"a\"]" } },
    { "semicolon cuts unquoted value", "[jump label=a;b\n file=f]", { "2 [jump file=\"f\" label=\"a\"]" } },
    { "quoted value keeps markers", "[t v=\"a//b;c]\"]", { "1 [t v=\"a//b;c]\"]" } },
    { "name with equals", "[a=1]", { "1 [a=1]" } },
    { "empty tag", "[]", {} },
    { "duplicate key", "[t k=1 k=2]", { "1 [t k=\"2\"]" } },
    { "spaces inside brackets", "[ t  x ]", { "1 [t 0=\"x\"]" } },
    { "value ends at bracket", "[t k=v]@", { "1 [t k=\"v\"]", "1 [@]" } },
    { "unterminated tag dropped", "[t k=v", {} },
    { "unterminated quote runs to end", "[t k=\"abc\n@", {} },
    { "text and single-char tag", "1Hello@world\n",
        { "1 [print data=\"1Hello\"]", "1 [@]", "1 [print data=\"world\"]" } },
    { "line comment in text", "[&linetag allow=0]a // b\n", { "1 [print data=\"a \"]" } },
    { "escaped semicolon", "[&linetag allow=0]a\\;b\n", { "1 [print data=\"a;b\"]" } },
    { "escaped bracket and at", "\\[x\\@y\\\\", { "1 [print data=\"[x@y\\\"]" } },
    { "block comment", "/* a\n[b] */[c]", { "2 [c]" } },
    { "unterminated block comment", "[a]/* [b]\n[c]", { "1 [a]" } },
    { "leading spaces dropped", "   text", { "1 [print data=\"text\"]" } },
    { "escaped space keeps the rest", "  \\  text", { "1 [print data=\"  text\"]" } },
    { "spaces only", "    \n", {} },
    { "tabs and carriage returns vanish", "\t1a\tb\r\n", { "1 [print data=\"1ab\"]" } },
    { "text line number is its last line", "1a\\\nb", { "2 [print data=\"1a\nb\"]" } },
    { "tag line is its closing line", "\n\n[t\nk=1\n]", { "5 [t k=\"1\"]" } },
    { "blank lines make nothing", "\n\n\n[t]", { "4 [t]" } },
    { "lua captured raw", "[lua]a = '[x]' -- ;\n[/lua][t]",
        { "2 [lua script=\"a = '[x]' -- ;\n\"]", "2 [t]" } },
    { "unclosed lua swallows the rest", "[lua]x\n[t]", { "2 [lua]" } },
    { "nul ends the input", std::string("[a]\0[b]", 7), { "1 [a]" } },
};

// Every case, including the unterminated ones, must build its blocks without adding parser
// messages. Parameters print in key order, which is why file comes before label in the semicolon
// case; for a duplicate key, the last value wins.
TEST(ParserTest, BuildsTheBlockListOfEachCase)
{
    for (const ParseCase& c : kParseCases) {
        const CParsedScript script = parseText(c.source);
        EXPECT_EQ(describe(script.blocks), c.blocks) << c.name;
        EXPECT_TRUE(script.messages.empty()) << c.name;
    }
}

TEST(ParserTest, LabelsPointAtTheNextBlock)
{
    // The second *twice replaces the first, so twice points at index 2 ([b]) rather than 1 ([a]).
    // The arguments after *end are ignored. *last at the very end points at 3, one past the last
    // block.
    const CParsedScript script
        = parseText("*start\r\n[wait]\n*twice\n[a]\n*end extra,args\n*twice\n[b]\n*last");
    EXPECT_EQ(describe(script.blocks), (Lines { "2 [wait]", "4 [a]", "7 [b]" }));
    const CLabelTable expected { { "start", 0 }, { "end", 2 }, { "twice", 2 }, { "last", 3 } };
    EXPECT_EQ(script.labels, expected);
}

TEST(ParserTest, MultibyteTrailBytesNeverEscapeOrOpenTags)
{
    // Shift_JIS 0x83 0x5C ("ソ") and 0x83 0x5B ("ゼ"): trail bytes '\' and '['.
    const std::string text = "1\x83\x5C\x83\x5B"
                             "a";
    // The fourth argument selects the encoding: 0 for Shift_JIS here, 2 for UTF-8 below, as in the
    // other cases.
    const CParsedScript sjis = parseText(text + "\n", {}, false, 0);
    EXPECT_EQ(describe(sjis.blocks), (Lines { "1 [print data=\"" + text + "\"]" }));
    // EUC-JP and UTF-8 do not treat those bytes as trail bytes of 0x83.
    const CParsedScript utf8 = parseText("1\xE3\x82\xBD[t]", {}, false, 2);
    EXPECT_EQ(describe(utf8.blocks), (Lines { "1 [print data=\"1\xE3\x82\xBD\"]", "1 [t]" }));
    // A lead byte at the very end never reads past the input.
    const CParsedScript cut = parseText("1\x83", {}, false, 0);
    // A lead byte with nothing after it stays in the text as one byte.
    EXPECT_EQ(describe(cut.blocks), (Lines { "1 [print data=\"1\x83\"]" }));
}

// A lead byte takes its trail bytes whatever they are, in text, tags, quotes and comments:
// a trail byte never closes, escapes, delimits or ends a line (nor counts one).
TEST(ParserTest, LeadBytesTakeTheirTrailBytesInEveryScan)
{
    // Each case gives its own encoding, so one scan rule is checked under the lead bytes of all
    // three encodings.
    const struct {
        const char* name;
        std::string source;
        int encoding;
        Lines blocks;
    } cases[] = {
        { "line feed after a lead byte", "1\x83\n[t]\n[u]", 0,
            { "1 [print data=\"1\x83\n\"]", "1 [t]", "2 [u]" } },
        { "nul after a lead byte", std::string("1\x83\0[t]", 6), 0, { "1 [print data=\"1\x83\"]" } },
        { "escape trail in a value", "[t k=\x83\x5C]", 0, { "1 [t k=\"\x83\x5C\"]" } },
        { "quote trail in a quoted value", "[t k=\"\x83\"\"]", 0, { "1 [t k=\"\x83\"\"]" } },
        { "bracket trail in a positional", "[t \x83\x5D]", 0, { "1 [t 0=\"\x83\x5D\"]" } },
        { "closing bracket swallowed", "[t k=a\x83]", 0, {} },
        { "line feed swallowed in a comment", "; \x83\n[t]\n[u]", 0, { "2 [u]" } },
        { "three-byte lead takes a line feed", "1\xE3\x81\n[t]", 2,
            { "1 [print data=\"1\xE3\x81\n\"]", "1 [t]" } },
        { "EUC-JP trail bracket", "1\xA4\x5B[t]", 1, { "1 [print data=\"1\xA4\x5B\"]", "1 [t]" } },
        { "last character of a long run",
            "[&scpsupport mode=add char=\x82\xA4 command=r]1\x82\xA0 ab\x82\xA4\n", 0,
            { "1 [print data=\"1\x82\xA0 ab\x82\xA4\"]", "1 [r]" } },
        { "last character differs", "[&scpsupport mode=add char=\x82\xA4 command=r]1\x82\xA4 ab\x82\xA0\n", 0,
            { "1 [print data=\"1\x82\xA4 ab\x82\xA0\"]" } },
    };
    // Only the blocks are compared here; messages are not checked.
    for (const auto& c : cases) {
        const CParsedScript script = parseText(c.source, {}, false, c.encoding);
        EXPECT_EQ(describe(script.blocks), c.blocks) << c.name;
    }
}

TEST(ParserTest, CharacterLengthsFollowTheEncoding)
{
    // Shift_JIS (0) lead bytes 0x81 to 0x9F and 0xE0 to 0xFC take two bytes, while 0xA0 to 0xDF
    // and 0xFD stand alone. EUC-JP (1) leads 0x8E and 0xA1 to 0xF4 take two. UTF-8 (2) takes two,
    // three or four bytes by lead, and continuation bytes such as 0x80 and 0xBF count as one.
    const struct {
        unsigned char lead;
        int encoding;
        int length;
    } cases[] = {
        { 'a', 0, 1 },
        { 0x81, 0, 2 },
        { 0x9F, 0, 2 },
        { 0xA0, 0, 1 },
        { 0xDF, 0, 1 },
        { 0xE0, 0, 2 },
        { 0xFC, 0, 2 },
        { 0xFD, 0, 1 },
        { 0x8E, 1, 2 },
        { 0xA1, 1, 2 },
        { 0xF4, 1, 2 },
        { 0xF5, 1, 1 },
        { 0xC3, 2, 2 },
        { 0xE3, 2, 3 },
        { 0xF0, 2, 4 },
        { 0x80, 2, 1 },
        { 0xBF, 2, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(scriptCharLength(c.lead, c.encoding), c.length) << int(c.lead) << "/" << c.encoding;
}

// Records the base scanner's events, to pin down the calling points themselves.
class CEventRecorder : public CScriptParser {
public:
    using CScriptParser::CScriptParser;
    // Each event in the order the base scanner raised it, as a short string.
    std::vector<std::string> events;

protected:
    void onSingleCharTag(char ch) override { events.push_back(std::string("single ") + ch); }
    void onLineCommand(char ch, std::string name, std::vector<std::string> args) override
    {
        // A line command with no marker character prints as '0'; its arguments are joined with
        // "|".
        std::string e = std::string("command ") + (ch ? ch : '0') + " " + name;
        for (const auto& arg : args)
            e += "|" + arg;
        events.push_back(e);
    }
    void onTag(char, char, std::string name, CScriptBlock::Params params) override
    {
        events.push_back("tag " + name + " " + std::to_string(params.size()));
    }
    void onLineHead() override { events.push_back("head"); }
    void onText(std::string text) override { events.push_back("text " + text); }
    // The line end carries the line's last character, whole even when it is multibyte.
    void onLineEnd(std::string_view last) override { events.push_back("end " + std::string(last)); }
    void onBlankLine() override { events.push_back("blank"); }
};

TEST(ParserTest, RaisesEventsAtTheirCallingPoints)
{
    // A line that begins with a letter is a line command, split at commas, with the leading space
    // of " x" kept and a trailing empty argument dropped. head and text come only for text lines.
    // Without a final newline no end event follows. A blank line raises blank.
    const struct {
        std::string source;
        Lines events;
    } cases[] = {
        { "1ab\n\n[t]\n", { "head", "text 1ab", "end b", "blank", "tag t 0" } },
        { "wait 500, x\nnext\n", { "command 0 wait|500| x", "command 0 next" } },
        { "&linetag\n", { "command 0 &linetag" } },
        { "*label a,b", { "command * label|a|b" } },
        { "*label a,", { "command * label|a" } },
        { "1a[t]b\r\n", { "head", "text 1a", "tag t 0", "text b", "end b" } },
        { "1\xE3\x81\x82\n", { "head", "text 1\xE3\x81\x82", "end \xE3\x81\x82" } },
        { " x", { "head", "text  x" } },
    };
    for (const auto& c : cases) {
        // Built with 2, the encoding value the other tests use for UTF-8, which is why the
        // three-byte character ends its line whole.
        CEventRecorder parser(2);
        parser.setSource(c.source);
        parser.parse();
        EXPECT_EQ(parser.events, c.events) << c.source;
    }
}

} // namespace
} // namespace velmora

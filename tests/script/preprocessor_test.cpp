// Line tags with and without tag.ini, the directives, automatic insertions and if/loop.
#include "script/script_messages.h"
#include "script_test_util.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::describe;
using test::parseText;
using Lines = std::vector<std::string>;

// The tag.ini text the line-tag cases read: section wait gives argument 0 the key time, and sample
// gives arguments 0 and 1 the keys x and y, so "wait 500" becomes [wait time="500"] and "wait
// 500,1" has a second argument with no key.
const char kTagIni[] = "[wait]\n0=time\n[sample]\n0=x\n1=y\n";

// Expected after the "(line): " prefix when a line tag with arguments is met and parseText gets no
// tag.ini; the line is dropped, while a bare tag name with no arguments still passes, as the "no
// tag.ini, no arguments" case shows.
const std::string kNoConfig
    = "スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。";
// Expected when tag.ini has no section for the tag or no key for one of its arguments; the whole
// line yields no block.
const std::string kNoEntry
    = "スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が見つからないか、"
      "不足しているため、無視されます。";

// One source run through parseText: blocks are compared with describe's "line text" strings, and
// messages carry a "(line): " prefix.
struct PreprocessCase {
    const char* name;
    std::string source;
    // Chooses both whether kTagIni is passed and the third argument of parseText, so "no tag.ini"
    // means no file at all rather than an empty one.
    bool withTagIni;
    Lines blocks;
    Lines messages;
};

const PreprocessCase kCases[] = {
    // line tags
    { "mapped argument", "wait 500\n", true, { "1 [wait time=\"500\"]" }, {} },
    { "argument without a key", "wait 500,1\n[x]", true, { "2 [x]" }, { "(1): " + kNoEntry } },
    { "unknown section", "other 1\n", true, {}, { "(1): " + kNoEntry } },
    { "spaces after commas kept", "sample a, b\n", true, { "1 [sample x=\"a\" y=\" b\"]" }, {} },
    { "no tag.ini, no arguments", "wait\n", false, { "1 [wait]" }, {} },
    { "no tag.ini, arguments", "\n\nwait 500\n[x]", false, { "4 [x]" }, { "(3): " + kNoConfig } },
    { "line tag keeps its own line", "\nwait 500\n\nwait\n", true, { "2 [wait time=\"500\"]", "4 [wait]" },
        {} },
    { "line tag as directive", "&foo\n", false, {},
        { "(1): 未知のプリプロセッサ &foo が見つかりました。無視されます。" } },
    // &linetag
    { "allow=0 makes letters text", "[&linetag allow=0]\nwait 500\n", false,
        { "2 [print data=\"wait 500\"]" }, {} },
    { "prefix", "[&linetag allow=1 prefix=\"#\"]\n#wait 500\nwait 500\n", true,
        { "2 [wait time=\"500\"]", "3 [print data=\"wait 500\"]" }, {} },
    { "allow=1 restores letters", "[&linetag allow=1 prefix=#][&linetag allow=1]\nwait\n#x\n", false,
        { "2 [wait]", "3 [print data=\"#x\"]" }, {} },
    // &scpsupport
    { "line end character", "[&scpsupport mode=add char=\"」\" command=\"@\"]\n1「a」\n1b\n", false,
        { "2 [print data=\"1「a」\"]", "2 [@]", "3 [print data=\"1b\"]" }, {} },
    { "default entry and tag command", "[&scpsupport mode=addsp command=\"r x=1\"]\n1a\n1b[t]\n", false,
        { "2 [print data=\"1a\"]", "2 [r x=\"1\"]", "3 [print data=\"1b\"]", "3 [t]" }, {} },
    { "init clears", "[&scpsupport mode=add command=@][&scpsupport mode=init]\n1a\n", false,
        { "2 [print data=\"1a\"]" }, {} },
    { "no parameters clears", "[&scpsupport mode=add command=@][&scpsupport]\n1a\n", false,
        { "2 [print data=\"1a\"]" }, {} },
    { "bad mode", "[&scpsupport char=a]\n[&scpsupport mode=x]", false, {},
        { "(1): &scpsupport modeパラメータが不正です。", "(2): &scpsupport modeパラメータが不正です。" } },
    // &autoinsert
    { "blank line", "[&autoinsert target=blankline command=\"[rt]\"]\n1a\n\n\n1b", false,
        { "2 [print data=\"1a\"]", "3 [rt]", "4 [rt]", "5 [print data=\"1b\"]" }, {} },
    { "line head and end",
        "[&autoinsert target=linehead command=\"[h]\"]"
        "[&autoinsert target=lineend command=\"[e]\"]\n1a\n1b[t]\n",
        false, { "2 [h]", "2 [print data=\"1a\"]", "2 [e]", "3 [h]", "3 [print data=\"1b\"]", "3 [t]" }, {} },
    { "switched off",
        "[&autoinsert target=blankline command=\"[rt]\"]"
        "[&autoinsert target=blankline]\n\n[x]",
        false, { "3 [x]" }, {} },
    { "unknown target ignored", "[&autoinsert target=x command=\"[y]\"]\n\n", false, {}, {} },
    { "inserted line feeds keep the file's lines",
        "[&autoinsert target=lineend command=\"[a]\n\n[b]\n\"]\n1x\n1y\n[z]", false,
        { "5 [print data=\"1x\"]", "5 [a]", "5 [b]", "6 [print data=\"1y\"]", "6 [a]", "6 [b]", "7 [z]" },
        {} },
    { "insertions never nest",
        "[&autoinsert target=lineend command=\"1t\n\"][&autoinsert target=linehead command=\"[h]\"]"
        "\n1a\n",
        false, { "3 [h]", "3 [print data=\"1a\"]", "3 [print data=\"1t\"]" }, {} },
    { "inserted directive replaces its own command",
        "[&autoinsert target=lineend command=\"[&autoinsert target=lineend command=" + std::string(64, 'x')
            + "][w]\"]\n1a\n1b\n",
        false,
        { "2 [print data=\"1a\"]", "2 [w]", "3 [print data=\"1b\"]",
            "3 [" + std::string(64, 'x') + "]" }, // inserted text starts at a line head
        {} },
    // unknown directive
    { "unknown directive", "[&unknown]", false, {},
        { "(1): 未知のプリプロセッサ &unknown が見つかりました。無視されます。" } },
};

// Runs every case in one test; c.name in each failure message tells which case broke.
TEST(PreprocessorTest, RewritesEachCase)
{
    for (const PreprocessCase& c : kCases) {
        // Without tag.ini an empty text is passed, which the false flag marks as absent.
        const CParsedScript script = parseText(c.source, c.withTagIni ? kTagIni : "", c.withTagIni);
        EXPECT_EQ(describe(script.blocks), c.blocks) << c.name;
        EXPECT_EQ(script.messages, c.messages) << c.name;
    }
}

// The fourth parseText argument selects encoding 0, and the expected text is built by
// scriptMessage with the same code. The test therefore checks that a conversion happened, not
// which bytes it yields.
TEST(PreprocessorTest, MessagesUseTheScriptEncoding)
{
    const CParsedScript script = parseText("wait 1\n", {}, false, 0);
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0], "(1): " + scriptMessage(kNoConfig, 0));
    EXPECT_NE(script.messages[0], "(1): " + kNoConfig); // Shift_JIS bytes, not UTF-8
}

struct StructureCase {
    const char* source;
    Lines blocks;
    Lines messages;
};

// First case traced: blocks 0 if, 1 A, 2 goto, 3 elseif, 4 B, 5 goto, 6 C, 7 D. The if jumps to 3
// and the elseif to 6, since [else] and [/if] emit no block, and both gotos skip to 7. The loop's
// index points past its back-jump, and the back-jump goes to 0. With nesting, the inner else's
// goto targets 5, the loop's back-jump. An unmatched else, elseif, /if or /loop gives one message
// and no block.
const StructureCase kStructureCases[] = {
    { "[if estimate=$f.a]A[elseif estimate=$f.b]B[else]C[/if]D",
        { "1 [if \vindex=\"3\" estimate=\"$f.a\"]", "1 [print data=\"A\"]", "0 [\vgoto \vindex=\"7\"]",
            "1 [elseif \vindex=\"6\" estimate=\"$f.b\"]", "1 [print data=\"B\"]", "0 [\vgoto \vindex=\"7\"]",
            "1 [print data=\"C\"]", "1 [print data=\"D\"]" },
        {} },
    { "[loop estimate=$f.n]X[/loop]Y",
        { "1 [loop \vindex=\"3\" estimate=\"$f.n\"]", "1 [print data=\"X\"]", "0 [\vgoto \vindex=\"0\"]",
            "1 [print data=\"Y\"]" },
        {} },
    { "[if estimate=1]A[/if]B",
        { "1 [if \vindex=\"2\" estimate=\"1\"]", "1 [print data=\"A\"]", "1 [print data=\"B\"]" }, {} },
    { "[loop]\n[if]A[else]B[/if]\n[/loop]",
        { "1 [loop \vindex=\"6\"]", "2 [if \vindex=\"4\"]", "2 [print data=\"A\"]",
            "0 [\vgoto \vindex=\"5\"]", "2 [print data=\"B\"]", "0 [\vgoto \vindex=\"0\"]" },
        {} },
    { "[else][elseif][/if][/loop]", {},
        { "(1): else に対応する if が見つかりません。", "(1): elseif に対応する if が見つかりません。",
            "(1): /if に対応する if が見つかりません。", "(1): /loop に対応する loop が見つかりません。" } },
    { "[if]\n[else]\n[elseif]\n[else]\n[/if]", { "1 [if \vindex=\"2\"]", "0 [\vgoto \vindex=\"2\"]" },
        { "(3): else の次に elseif がきています。", "(4): else の次に else がきています。" } },
    { "[if]A", { "1 [if]", "1 [print data=\"A\"]" }, {} }, // left open: no index, no message
};

// Each failure message carries the source itself, since these cases have no name.
TEST(PreprocessorTest, RewritesIfAndLoopIntoJumps)
{
    for (const StructureCase& c : kStructureCases) {
        const CParsedScript script = parseText(c.source);
        EXPECT_EQ(describe(script.blocks), c.blocks) << c.source;
        EXPECT_EQ(script.messages, c.messages) << c.source;
    }
}

} // namespace
} // namespace velmora

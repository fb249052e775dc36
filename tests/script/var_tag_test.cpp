// The `var` tag in a running interpreter: results in the store, the failure messages that
// leave results alone, the random range, secrets in the log, and the query hook.
#include "script/interpreter_fixture.h"
#include "script/var_functions.h"
#include "stage/stage.h"
#include "support/game_runner.h"
#include "support/stage_support.h"

#include <utime.h>

namespace velmora::test {
namespace {

using Strings = std::vector<std::string>;

// Loads a script from the in-memory files map and reads results back from the interpreter's
// variable store; text and exists need vm, so a test must boot before calling them.
class VarTagTest : public InterpreterTest {
protected:
    // Boots a script of one line per tag followed by [stop], and runs it.
    void run(const std::string& tags, int debugLevel = 3)
    {
        // The trailing [stop] ends the script right after the given tags.
        files["main.iet"] = tags + "\n[stop]";
        // boot reports failure with true, hence ASSERT_FALSE; debugLevel is passed on to it, and
        // the tests that count log lines pass 1.
        ASSERT_FALSE(boot(1, debugLevel));
        runFrames(1);
    }
    // Values are compared as text, so numeric results such as a byte length are checked as strings
    // like "6".
    std::string text(const std::string& name) { return vm->getVariables().getString(name); }
    // Checks presence, for results that must not be created at all rather than merely left empty.
    bool exists(const std::string& name) { return vm->getVariables().find(name) != nullptr; }
};

// One parameterised case: a script of var tags, one per line, and the variables with the exact
// text they must hold afterwards.
struct ResultCase {
    const char* name;
    const char* tags;
    // Only the listed names are checked; anything else the script sets is ignored.
    std::vector<std::pair<std::string, std::string>> expected;
};

// Each ResultCase becomes its own test, named by the lambda at the end of the instantiation.
class VarResultTest : public VarTagTest, public ::testing::WithParamInterface<ResultCase> { };

TEST_P(VarResultTest, StoresTheResult)
{
    run(GetParam().tags);
    for (const auto& [name, value] : GetParam().expected)
        EXPECT_EQ(text(name), value) << name;
}

// Length gives 6 for two characters, so it counts bytes. Substr without length leaves f.e empty
// over its earlier x. Implode without a delimiter joins with commas. The second convert_encoding
// omits from and still gives back the original. Fullscreen and minimize write 0 over a 9 when
// there is no window, and an unknown system leaves f.x at 7.
INSTANTIATE_TEST_SUITE_P(Functions, VarResultTest,
    ::testing::Values(ResultCase { "DataComparesAsText", "[var name=f.a data=5]\n[var name=f.b data=$f.a==5]",
                          { { "f.b", "1" } } },
        ResultCase { "Length", "[var name=f.n system=length source=\"あい\"]", { { "f.n", "6" } } },
        ResultCase { "Find",
            "[var name=f.n system=find source=hello string=lo]\n"
            "[var name=f.m system=find source=hello string=z]",
            { { "f.n", "3" }, { "f.m", "-1" } } },
        ResultCase { "Substr",
            "[var name=f.s system=substr source=abcdef position=2 length=3]\n"
            "[var name=f.e data=x]\n[var name=f.e system=substr source=abcdef position=2]",
            { { "f.s", "cde" }, { "f.e", "" } } },
        ResultCase { "ExplodeThenImplode",
            "[var name=f.p system=explode source=\"a,b,,c\"]\n"
            "[var name=f.j system=implode source=f.p delimiter=\"+\"]\n"
            "[var name=f.d system=implode source=f.p]",
            { { "f.p.size", "4" }, { "f.p.2", "" }, { "f.p.3", "c" }, { "f.j", "a+b++c" },
                { "f.d", "a,b,,c" } } },
        ResultCase { "ImplodeOfAnEmptyArray",
            "[var name=f.arr system=array]\n"
            "[var name=f.j data=x]\n[var name=f.j system=implode source=f.arr]",
            { { "f.j", "" } } },
        ResultCase { "Url",
            "[var name=f.u system=url_encode source=\"a b/~\"]\n"
            "[var name=f.d system=url_decode source=$f.u]",
            { { "f.u", "a%20b%2F~" }, { "f.d", "a b/~" } } },
        ResultCase { "Base64", "[var name=f.b system=base64_encode source=abc]", { { "f.b", "YWJj" } } },
        ResultCase { "Hmac", "[var name=f.h system=hmac_sha1_base64 message=hello key=01234567890123456789]",
            { { "f.h", "OFsBMWOyCgcNvc/gHk4oyI8NpXs=" } } },
        ResultCase { "CharacterReference",
            "[var name=f.c system=character_reference_to_utf8 source=\"&#x3042;&#65;B\"]",
            { { "f.c", "あAB" } } },
        ResultCase { "ConvertEncodingRoundTrip",
            "[var name=f.j system=convert_encoding source=\"あ\" from=utf8 to=jis]\n"
            "[var name=f.u system=convert_encoding source=$f.j to=utf8]\n"
            "[var name=f.s system=to_sjis source=\"あ\"]\n[var name=f.back system=to_utf8 source=$f.s]",
            { { "f.j", "\x1B$B$\"\x1B(B" }, { "f.u", "あ" }, { "f.s", "\x82\xA0" }, { "f.back", "あ" } } },
        ResultCase { "Os", "[var name=f.os system=os]", { { "f.os", "linux" } } },
        ResultCase { "NoWindowWhenHeadless",
            "[var name=f.f data=9]\n[var name=f.m data=9]\n"
            "[var name=f.f system=fullscreen]\n[var name=f.m system=minimize]",
            { { "f.f", "0" }, { "f.m", "0" } } },
        ResultCase { "UnknownFunctionChangesNothing",
            "[var name=f.x data=7]\n[var name=f.x system=nosuch]\n"
            "[var name=f.x]",
            { { "f.x", "7" } } }),
    [](const auto& info) { return std::string(info.param.name); });

// A tag that must fail, and a fragment that its single log line must contain.
struct FailureCase {
    const char* name;
    const char* tag;
    // Matched as a substring, so only the distinctive part of the message needs to be given.
    const char* message;
};

class VarFailureTest : public VarTagTest, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(VarFailureTest, LogsItsMessageAndLeavesTheResult)
{
    // f.r is set to old first, which shows that the failing tag leaves it alone; at debug level 1
    // the plain assignment is not traced, so the failure is the only line.
    run(std::string("[var name=f.r data=old]\n") + GetParam().tag, 1);
    EXPECT_EQ(text("f.r"), "old");
    // Exactly one line: a failure must not also produce a trace or a second message.
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_NE(logLines[0].find(GetParam().message), std::string::npos) << logLines[0];
    // rfind at position 0 tests for a prefix, so the message must begin with the script name
    // followed by its position in parentheses.
    EXPECT_EQ(logLines[0].rfind("main.iet(", 0), 0u) << logLines[0];
}

// SubstrSumOverflows gives position 2 and length INT_MAX, whose sum is above INT_MAX, and it must
// yield the same too-long message as an ordinary overrun. ImplodeOfAHugeSize sets a.size to two
// billion by hand, and implode must refuse it with a message containing "beyond".
INSTANTIATE_TEST_SUITE_P(Messages, VarFailureTest,
    ::testing::Values(
        FailureCase { "SubstrNegative", "[var name=f.r system=substr source=abc position=-1 length=1]",
            "positionパラメータまたはlengthパラメータに負の値が設定されています。" },
        FailureCase { "SubstrTooLong", "[var name=f.r system=substr source=abcdef position=4 length=3]",
            "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。" },
        FailureCase { "SubstrSumOverflows",
            "[var name=f.r system=substr source=abcdef position=2 length=2147483647]",
            "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。" },
        FailureCase { "ConvertWithoutTo", "[var name=f.r system=convert_encoding source=a]",
            "変換先文字コード(to)の指定がありません。" },
        FailureCase { "ConvertWithoutSource", "[var name=f.r system=convert_encoding to=utf8]",
            "変換元(source)の指定がありません。" },
        FailureCase { "ConvertToUnknown", "[var name=f.r system=convert_encoding source=a to=latin1]",
            "変換先文字コード(to)の指定が不正です。" },
        FailureCase { "ImplodeOfAHugeSize",
            "[var name=a.size data=2000000000]\n[var name=f.r system=implode source=a]", "beyond" }),
    [](const auto& info) { return std::string(info.param.name); });

// Checks that delete removes an array with its size and elements, that it removes only the exact
// name when that name exists, and how var_exist's local parameter limits the search.
TEST_F(VarTagTest, DeleteArrayAndExistenceFollowTheStoreRules)
{
    // The macro probes from inside a call: local="" finds value among the call's parameters,
    // local=0 finds it too, and local=1 gives 0 for f.kept, which is deleted and is no parameter
    // of the call.
    files["m.iet"] = "*probe\n[var name=f.inLocal system=var_exist target=value local=\"\"]\n"
                     "[var name=f.inAny system=var_exist target=value local=0]\n"
                     "[var name=f.storeLocal system=var_exist target=f.kept local=1]\n[return]";
    // Order matters: f.kept and f.kept.0 are both set before the delete, so the child must
    // survive, and array then turns f.kept.0 into an empty array; value is set globally before the
    // top-level probes, and [probe value=2] passes it again as a macro parameter.
    run("[var name=f.arr system=explode source=\"a,b\"]\n[var name=f.arr system=delete]\n"
        "[var name=f.kept data=1]\n[var name=f.kept.0 data=1]\n[var name=f.kept system=delete]\n"
        "[var name=f.kept.0 system=array]\n[var name=value data=1]\n"
        "[var name=f.topLocal system=var_exist target=value local=\"\"]\n"
        "[var name=f.topAny system=var_exist target=value]\n"
        "[macroadd file=m.iet]\n[probe value=2]");
    // Deleting the explode result removes its size entry and its elements as well.
    EXPECT_FALSE(exists("f.arr.size"));
    EXPECT_FALSE(exists("f.arr.0"));
    EXPECT_FALSE(exists("f.kept"));
    EXPECT_TRUE(exists("f.kept.0")); // only the exact name goes when it exists
    // array on a name that already holds a scalar makes it an empty array of size 0.
    EXPECT_EQ(text("f.kept.0.size"), "0");
    // An empty local parameter means local only: at top level there are no macro parameters, so
    // value is not found there although it exists globally.
    const std::pair<const char*, const char*> results[] = { { "f.topLocal", "0" }, { "f.topAny", "1" },
        { "f.inLocal", "1" }, { "f.inAny", "1" }, { "f.storeLocal", "0" } };
    for (const auto& [name, value] : results)
        EXPECT_EQ(text(name), value) << name;
}

// A tag's list form joins name, keys and values with commas and escapes the commas inside values;
// explode must give every field back in order.
TEST_F(VarTagTest, ExplodeRestoresAListForm)
{
    // "表" (0x95 0x5C) ends in the escape byte; the list form leaves it unescaped.
    CScriptBlock tag("lyc", { { "file", "a,b.png" }, { "id", "\x95\x5C," }, { "x", "" } }, 1);
    // The script reads f.list, which is only set after boot and before the first frame.
    files["main.iet"] = "[var name=f.p system=explode source=$f.list]\n[stop]";
    ASSERT_FALSE(boot(1, 1));
    // Encoding 0 is the one under which the unit tests take 0x95 0x5C as one character, so the
    // 0x5C is no escape here.
    vm->setStartup([&] {
        CVelmora::CStartup startup = vm->getStartup();
        startup.encoding = 0;
        return startup;
    }());
    vm->getVariables().setString("f.list", tag.toListString('\\', 0));
    runFrames(1);
    // Name first, then each key and value; the id keeps its comma and the empty x value comes back
    // as the last, empty element.
    const Strings expected = { "lyc", "file", "a,b.png", "id", "\x95\x5C,", "x", "" };
    // The size is checked too, so an extra element would fail even when every listed one matches.
    EXPECT_EQ(text("f.p.size"), std::to_string(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(text("f.p." + std::to_string(i)), expected[i]) << i;
}

// implode and explode without a source, and get_layer_info for an unknown layer, must neither
// create a result nor log anything at debug level 1.
TEST_F(VarTagTest, FunctionsWithoutTheirObjectChangeNothingQuietly)
{
    run("[var name=f.r system=implode]\n[var name=f.r system=explode]\n"
        "[var name=f.r system=get_layer_info id=nosuch]",
        1);
    EXPECT_FALSE(exists("f.r"));
    // The size entry is checked separately because explode writes its result as an array.
    EXPECT_FALSE(exists("f.r.size"));
    EXPECT_TRUE(logLines.empty());
}

// Draws 300 times from 1..6 by jumping back to *top each time.
TEST_F(VarTagTest, RandomStaysInItsRange)
{
    files["main.iet"] = "*top\n[var name=f.r system=random min=1 max=6]\n[stop]";
    ASSERT_FALSE(boot(0, 0));
    std::set<std::string> seen;
    for (int i = 0; i < 300; ++i) {
        // jumpTo reports failure with true, as boot does; each jump runs the random tag again
        // before [stop].
        ASSERT_FALSE(vm->jumpTo("top", ""));
        runFrames(1);
        seen.insert(text("f.r"));
    }
    // Comparing the whole set checks that all six values occur and that nothing outside 1..6 does.
    EXPECT_EQ(seen, (std::set<std::string> { "1", "2", "3", "4", "5", "6" }));
}

// Without min and max the raw draw of 0..65535 is returned; an inverted range gives min; the full
// int32 range gives min plus the draw; max=0 alone gives 0.
TEST_F(VarTagTest, RandomEdgesNeverFail)
{
    run("[var name=f.a system=random]\n[var name=f.b system=random min=5 max=4]\n"
        "[var name=f.c system=random min=-2147483648 max=2147483647]\n[var name=f.d system=random max=0]");
    int32_t a = vm->getVariables().getInt("f.a");
    EXPECT_GE(a, 0);
    EXPECT_LE(a, 65535);
    EXPECT_EQ(text("f.b"), "5");
    // min + u with u at most 65535 cannot go above INT32_MIN + 65535.
    EXPECT_LE(vm->getVariables().getInt("f.c"), INT32_MIN + 65535);
    EXPECT_EQ(text("f.d"), "0");
}

// Two libraries seeded alike must produce the same sequence, each draw at most 65535; no boot is
// needed, so the library is used directly.
TEST_F(VarTagTest, TheSameSeedDrawsTheSameSequence)
{
    CVarLibrary first, second;
    first.seed(42);
    second.seed(42);
    for (int i = 0; i < 20; ++i) {
        uint32_t u = first.nextRandom();
        EXPECT_EQ(u, second.nextRandom());
        EXPECT_LE(u, 65535u);
    }
}

TEST_F(VarTagTest, SecretsAreMaskedInTheTraceAndInTagMessages)
{
    // Each form of the key parameter is tried: through a variable, with system given as an
    // expression, and as a key of length, which is no secret.
    run("[var name=f.k data=01234567890123456789]\n"
        "[var name=f.h system=hmac_sha1_base64 message=hi key=$f.k]\n"
        "[var name=f.h system=$'hmac_sha1_base64' message=hi key=abcdefghijklmnopqrstuv]\n"
        "[var name=f.x system=length source=key key=shown]");
    // logTag on hand-built blocks checks the masking of the hmac key and of unison's pass, with
    // the message m appended.
    vm->logTag(1, CScriptBlock("var", { { "system", "hmac_sha1_base64" }, { "key", "hidden" } }, 0), "m");
    vm->logTag(1, CScriptBlock("unison", { { "pass", "hidden" }, { "user", "u" } }, 0), "m");
    for (const std::string& line : logLines) {
        if (line.rfind("main.iet(1):", 0) == 0)
            continue; // the plain assignment of the key is no secret parameter
        EXPECT_EQ(line.find("0123456789"), std::string::npos) << line;
        EXPECT_EQ(line.find("abcdefghij"), std::string::npos) << line;
        EXPECT_EQ(line.find("hidden"), std::string::npos) << line;
    }
    // For the $f.k form both the written value and its expansion in parentheses show ***, so
    // neither form gives the key away.
    EXPECT_TRUE(logged("[var key=\"***\"(***) message=\"hi\" name=\"f.h\" system=\"hmac_sha1_base64\"]"));
    // When system is an expression, its expanded name follows in parentheses and the key is still
    // masked.
    EXPECT_TRUE(
        logged("key=\"***\" message=\"hi\" name=\"f.h\" system=\"$'hmac_sha1_base64'\"(hmac_sha1_base64)]"));
    // A key parameter of length is left readable.
    EXPECT_TRUE(logged("key=\"shown\""));
    EXPECT_TRUE(logged("[unison pass=\"***\" user=\"u\"] m"));
    // Masking changes only the log: the function still ran with the real key.
    EXPECT_EQ(text("f.h"), hmacSha1Base64("hi", "abcdefghijklmnopqrstuv"));
}

// Only the direct form was masked: a block built by [tag] carried the key in clear in its
// data parameter.
TEST_F(VarTagTest, SecretsCarriedByTagDataAreMaskedToo)
{
    // [tag] builds a block from comma-separated data; the block that holds an hmac key must be
    // masked, and the one for length must stay readable.
    run("[tag data=\"var,name,f.h,system,hmac_sha1_base64,key,SECRETKEY,message,abc\"]\n"
        "[tag data=\"var,name,f.y,system,length,source,shown\"]");
    // The escaped commas keep "unison,pass,SECRETPASS" as one field, so the masking must look
    // through two levels of building to find the pass.
    vm->logTag(1, CScriptBlock("tag", { { "data", "var,system,hmac_sha1_base64,key,SECRETKEY" } }, 0), "m");
    // A [tag] that builds a [tag] that builds the block with the secret.
    vm->logTag(1, CScriptBlock("tag", { { "data", "tag,data,unison\\,pass\\,SECRETPASS" } }, 0), "m");
    for (const std::string& line : logLines) {
        EXPECT_EQ(line.find("SECRETKEY"), std::string::npos) << line;
        EXPECT_EQ(line.find("SECRETPASS"), std::string::npos) << line;
    }
    // A masked [tag] shows *** for its whole data, not only for the key field.
    EXPECT_TRUE(logged("[tag data=\"***\"]"));
    EXPECT_TRUE(logged("[tag data=\"var,name,f.y,system,length,source,shown\"]"));
    // The block built by [tag] still ran with the real key.
    EXPECT_EQ(text("f.h"), hmacSha1Base64("abc", "SECRETKEY"));
}

// Before a query is registered, get_sound_info is traced but sets nothing; after setQuery the same
// tag, run again from *top, calls the registered function.
TEST_F(VarTagTest, QueriesOfUnbuiltSubsystemsWaitForTheirRegistration)
{
    files["main.iet"] = "*top\n[var name=f.s system=get_sound_info id=bgm]\n[stop]";
    ASSERT_FALSE(boot(1, 2));
    runFrames(1);
    EXPECT_FALSE(exists("f.s.playing"));
    EXPECT_TRUE(logged("[var id=\"bgm\" name=\"f.s\" system=\"get_sound_info\"]"));
    // The query gets the engine and the tag's block, and writes its own results under the name
    // parameter.
    vm->getModules().varLibrary->setQuery("get_sound_info", [](CVelmora& velmora, const CScriptBlock& block) {
        velmora.getVariables().setInt(
            block.getParam("name") + ".playing", block.getParam("id") == "bgm" ? 2 : 0);
    });
    ASSERT_FALSE(vm->jumpTo("top", ""));
    runFrames(1);
    EXPECT_EQ(text("f.s.playing"), "2");
}

TEST_F(VarTagTest, DateOfAFixedTime)
{
    // CTest runs with TZ=UTC; set it here too so the test holds when run by hand.
    setenv("TZ", "UTC", 1);
    // tzset makes the C library read the new TZ before date converts the time.
    tzset();
    // In UTC 1700000000 is 2023-11-14 22:13:20, the fields checked below.
    run("[var name=f.d system=date unixtime=1700000000]");
    const std::pair<const char*, const char*> fields[] = { { "f.d.year", "2023" }, { "f.d.month", "11" },
        { "f.d.day", "14" }, { "f.d.hour", "22" }, { "f.d.minute", "13" }, { "f.d.second", "20" } };
    for (const auto& [name, value] : fields)
        EXPECT_EQ(text(name), value) << name;
}

// Checks that file functions find a plain name in the game data path, or with save=1 in the save
// data path, and that the working directory is unchanged afterwards.
TEST_F(VarTagTest, FilesAreFoundInTheirFoldersWithoutChangingDirectory)
{
    std::filesystem::path game = makeTempDir("game");
    std::filesystem::path save = makeTempDir("save");
    // 123456789 is the usual CRC-32 check input, whose CRC is cbf43926.
    writeFile(game / "crc.txt", "123456789");
    writeFile(save / "slot.dat", "x");
    // The modification time is pinned so that file_update_time has a fixed result.
    utimbuf times { 1700000000, 1700000000 };
    ASSERT_EQ(utime((save / "slot.dat").c_str(), &times), 0);
    setenv("TZ", "UTC", 1);
    tzset();
    files["main.iet"] = "[stop]";
    ASSERT_FALSE(boot(1, 1));
    // The paths are changed after boot on a copy of the startup settings, which setStartup then
    // stores.
    CVelmora::CStartup startup = vm->getStartup();
    startup.gameDataPath = game.string();
    startup.saveDataPath = save.string();
    vm->setStartup(startup);
    const std::string before = std::filesystem::current_path().string();
    // caps="" counts as on and caps=0 as off, and zerox adds 0x; file_exist works like
    // file_exists; without save=1 slot.dat is looked for in the game folder and is not found; a
    // missing file gives an empty CRC and noexist for the time.
    const std::pair<CScriptBlock::Params, std::string> cases[] = {
        { { { "system", "file_crc" }, { "file", "crc.txt" } }, "cbf43926" },
        { { { "system", "file_crc" }, { "file", "crc.txt" }, { "caps", "" } }, "CBF43926" },
        { { { "system", "file_crc" }, { "file", "crc.txt" }, { "caps", "1" }, { "zerox", "1" } },
            "0xCBF43926" },
        { { { "system", "file_crc" }, { "file", "crc.txt" }, { "caps", "0" }, { "zerox", "0" } },
            "cbf43926" },
        { { { "system", "file_crc" }, { "file", "missing.txt" } }, "" },
        { { { "system", "file_exists" }, { "file", "slot.dat" }, { "save", "1" } }, "1" },
        { { { "system", "file_exist" }, { "file", "slot.dat" }, { "save", "0" } }, "0" },
        { { { "system", "file_exists" }, { "file", "slot.dat" } }, "0" },
        { { { "system", "file_update_time" }, { "file", "slot.dat" } }, "2023/11/14 22:13:20" },
        { { { "system", "file_update_time" }, { "file", "slot.dat" }, { "format", "yy-M-d" } }, "23-11-14" },
        { { { "system", "file_update_time" }, { "file", "missing.dat" } }, "noexist" },
    };
    for (const auto& [params, expected] : cases) {
        // Each case starts from old under the name f.r, so a case that wrote nothing would show
        // old.
        CScriptBlock block("var", params, 1);
        block.setParam("name", "f.r");
        vm->getVariables().setString("f.r", "old");
        vm->runTag(block, false);
        EXPECT_EQ(text("f.r"), expected) << block.toString();
    }
    EXPECT_EQ(std::filesystem::current_path().string(), before);
}

// Builds layers base and base.pic, edits base.pic, and reads the info three ways: one layer by id,
// all layers keyed by id, and all layers as a numbered list.
TEST(VarLayerInfoTest, ReadsTheEditedPageOfOneLayerOrOfAll)
{
    FakeDevice device;
    CVelmora vm(device);
    CStage* stage = &test::installTestStage(vm).getStage();
    ASSERT_NE(stage, nullptr);
    auto base = std::make_shared<CVelmoraLayer>(stage->getRenderer());
    auto pic = std::make_shared<CVelmoraLayer>(stage->getRenderer());
    ASSERT_FALSE(stage->addLayer("base", base));
    ASSERT_FALSE(stage->addLayer("base.pic", pic));
    // The values are set on the page that beginEdit returns, and get_layer_info must report that
    // edited page.
    DisplayObjectPtr edited = stage->findTreeLayer("base.pic")->beginEdit();
    edited->setLeft(12.9f);
    edited->setTop(-3.7f);
    edited->setAlpha(0.5f);
    edited->setXScale(1.5f);
    edited->setRotate(45.6f);
    edited->setGrayscale(true);

    CScriptBlock one("var", { { "system", "get_layer_info" }, { "id", "base.pic" }, { "name", "f.l" } }, 1);
    vm.runTag(one, false);
    // With style=map each layer's entries sit under its id, so base.pic's fields nest as
    // f.m.base.pic.
    CScriptBlock all("var", { { "system", "get_layer_info" }, { "style", "map" }, { "name", "f.m" } }, 1);
    vm.runTag(all, false);
    // With neither id nor style the layers form a list numbered from 0, with base first.
    CScriptBlock list("var", { { "system", "get_layer_info" }, { "name", "f.n" } }, 1);
    vm.runTag(list, false);

    CVelmoraVariables& v = vm.getVariables();
    // 12.9 and -3.7 come back as 12 and -3, alpha 0.5 as 127, xscale 1.5 as 150, rotate 45.6 as
    // 45, and the yscale that was never set as 100.
    const std::pair<const char*, const char*> expected[] = {
        { "f.l.left", "12" },
        { "f.l.top", "-3" },
        { "f.l.alpha", "127" },
        { "f.l.xscale", "150" },
        { "f.l.yscale", "100" },
        { "f.l.rotate", "45" },
        { "f.l.grayscale", "1" },
        { "f.l.negative", "0" },
        { "f.l.visible", "1" },
        { "f.m.size", "2" },
        { "f.m.base.pic.id", "base.pic" },
        { "f.m.base.pic.left", "12" },
        { "f.m.base.id", "base" },
        { "f.n.size", "2" },
        { "f.n.0.id", "base" },
        { "f.n.1.id", "base.pic" },
        { "f.n.1.alpha", "127" },
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(v.getString(name), value) << name;
}

} // namespace
} // namespace velmora::test

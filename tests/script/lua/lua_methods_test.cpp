// The engine object's methods: effects on variables, the caret, the input and the log, and
// the refusal of arguments of the wrong type.
#include "script/lua/lua_fixture.h"
#include "storage/encoding.h"
#include "storage/pack_file.h"
#include "support/game_runner.h"

#include <filesystem>
#include <unistd.h>

namespace velmora::test {
namespace {

class LuaMethodsTest : public LuaTest {
protected:
    void SetUp() override
    {
        files["main.iet"] = "[rec v=start]\n*here\n[wait time=1000][rec v=end][stop]";
        ASSERT_FALSE(boot());
        // Defines r, which records tostring of any value through a rec tag, so Lua results reach
        // recorded as strings.
        lua_("function r(e, x) e:tag{\"rec\", v = tostring(x)} end");
        // Drops the "start" recorded during boot and any boot log lines, so each test sees only
        // its own output.
        recorded.clear();
        logLines.clear();
    }
    // Runs the body and answers what it recorded with r(e, value).
    std::vector<std::string> record(const std::string& body)
    {
        recorded.clear();
        withEngine(body);
        return recorded;
    }
    using Strings = std::vector<std::string>;
};

// One refused call: the Lua expression, the message expected after the "Lua: " prefix, and the
// recorded result.
struct RefusalCase {
    const char* call;
    const char* message;
    const char* result; // what the call returns, as tostring gives it
};

// Every method that takes an argument refuses a wrong type with its message, returns nil
// (an empty table for getScriptBlock) and raises nothing.
TEST_F(LuaMethodsTest, WrongArgumentTypesAreRefusedWithTheirMessage)
{
    // The getScriptBlock call is prefixed with # because it returns a table, and tostring of its
    // length, 0, shows the table is empty. The restoreFontCache case expects the loadFontCache
    // message.
    const RefusalCase cases[] = {
        { "e:include(5)", "includeの引数が不正です", "nil" },
        { "e:debug(5)", "debugの引数が不正です", "nil" },
        { "e:debug{level = \"1\"}", "debugの引数が不正です", "nil" },
        { "e:debug{data = \"x\", other = 1}", "debugの引数が不正です", "nil" },
        { "e:debugSkip(\"x\")", "debugSkipの引数が不正です", "nil" },
        { "e:setHttpResponse(1)", "setHttpResponseの引数が不正です", "nil" },
        { "e:convertEncoding(\"x\")", "convertEncodingの引数が不正です", "nil" },
        { "e:convertEncoding{to = \"UTF8\", source = \"x\"}", "convertEncodingの引数が不正です", "nil" },
        { "e:file(1)", "fileの引数が不正です", "nil" },
        { "e:isFileExists(1)", "isFileExistsの引数が不正です", "nil" },
        { "e:setMagicPath(\"a\")", "setMagicPathの引数が不正です", "nil" },
        { "e:tag(5)", "tagの引数が不正です", "nil" },
        { "e:enqueueTag(true)", "tagの引数が不正です", "nil" },
        { "e:var(5)", "varの引数が不正です", "nil" },
        { "e:setTagFilter(print)", "setTagFilterの引数が不正です", "nil" },
        { "e:setLogFilter({})", "setLogFilterの引数が不正です", "nil" },
        { "e:setScriptStatus(\"1\")", "setScriptStatusの引数が不正です", "nil" },
        { "e:setScriptStack(1)", "setScriptStackの引数が不正です", "nil" },
        { "#e:getScriptBlock(1)", "getScriptBlockの引数が不正です", "0" },
        { "e:restoreFontCache(1)", "loadFontCacheの引数が不正です", "nil" },
        { "e:setEventHandler(\"x\")", "setEventHandlerの引数が不正です", "nil" },
        { "e:bindSurface(1)", "bindSurfaceの引数が不正です", "nil" },
        { "e:bindSurfaceAsync(1)", "bindSurfaceAsyncの引数が不正です", "nil" },
        { "e:unbindSurface(1)", "unbindSurfaceの引数が不正です", "nil" },
        { "e:isPush(\"65\")", "isPushの引数が不正です", "nil" },
        { "e:isDown(nil)", "isDownの引数が不正です", "nil" },
        { "e:isDownEdge({})", "isDownEdgeの引数が不正です", "nil" },
        { "e:isUpEdge(true)", "isUpEdgeの引数が不正です", "nil" },
        { "e:isDecide(\"1\")", "isDecideの引数が不正です", "nil" },
        { "e:setUseMultiTouch(\"1\")", "setUseMultiTouchの引数が不正です", "nil" },
        { "e:setFlickSensitivity(\"1\")", "setFlickSensitivityの引数が不正です", "nil" },
        { "e:overrideKey(65)", "overrideKeyの引数が不正です", "nil" },
        { "e:overrideKey{key = 300}", "overrideKeyの引数が不正です", "nil" },
        { "e:callShellExecute(\"true\")", "callShellExecuteの引数が不正です", "nil" },
        { "e:writeClipboard(1)", "writeClipboardの引数が不正です", "nil" },
    };
    // Each call is wrapped in r(e, ...) so its return value is recorded. Each call must produce
    // exactly one log line, its own prefixed message.
    for (const RefusalCase& c : cases) {
        logLines.clear();
        EXPECT_EQ(record(std::string("r(e, ") + c.call + ")"), Strings { c.result }) << c.call;
        EXPECT_EQ(logLines, Strings { std::string("Lua: ") + c.message }) << c.call;
    }
    // Because writeClipboard(1) was refused, nothing reached the clipboard, and the script status
    // stays Run: no refusal raised an error or stopped the engine.
    EXPECT_TRUE(clipboard.empty());
    EXPECT_EQ(vm->getStatus(), CVelmora::Run);
}

TEST_F(LuaMethodsTest, TagBuildsBlocksFromTagTables)
{
    withEngine(R"(e:tag{"var", name = "f.a", data = 2.7}
        e:tag{"var", name = "f.b", data = -2.5}
        e:tag{"var", name = "f.c", data = 1.9}
        e:tag{"var", name = "f.d", data = "text as it is"}
        e:tag{"rec", [2] = "y", flag = true, [true] = "z"}
        e:tag("rec"))");
    EXPECT_EQ(var("f.a"), "2");
    EXPECT_EQ(var("f.b"), "-3");
    EXPECT_EQ(var("f.c"), "1");
    EXPECT_EQ(var("f.d"), "text as it is");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].getName(), "rec");
    EXPECT_TRUE(blocks[0].getParams().empty());
    // Issued from a chunk that is no file: line -1, no file.
    EXPECT_EQ(blocks[1].getLine(), -1);
    EXPECT_EQ(blocks[1].getFile(), "");
}

TEST_F(LuaMethodsTest, VariablesStatusAndTheScriptPosition)
{
    vm->getVariables().setString("f.name", "value");
    // A missing variable reads as the empty string. The status starts at 0 and reads back 4 after
    // being set to 3.5.
    EXPECT_EQ(record(R"(r(e, e:var("f.name")); r(e, e:var("f.none") == ""); r(e, e:getScriptStatus())
        e:setScriptStatus(3.5); r(e, e:getScriptStatus()))"),
        (Strings { "value", "true", "0", "4" }));
    // Setting the status records the one it replaced as the previous status. The next line
    // restores Run so the later parts of the test proceed.
    EXPECT_EQ(vm->getCaret().previousStatus, CVelmora::Run);
    vm->getCaret().status = CVelmora::Run;

    EXPECT_EQ(record(R"(local b = e:getScriptBlock{file = "main.iet", index = 1}
        r(e, b.command .. b.line .. b.parameter.time)
        r(e, next(e:getScriptBlock{file = "main.iet", index = 4}))
        r(e, next(e:getScriptBlock{file = "none.iet", index = 0}))
        r(e, next(e:getScriptBlock{file = "main.iet", index = -1})))"),
        (Strings { "wait3"
                   "1000",
            "nil", "nil", "nil" }));
    EXPECT_TRUE(logged("Lua: getScriptBlockの引数が不正です。指定されたブロックは見つかりません"));

    // A pending block with line -4 appears as the reserved command of the single stack entry. The
    // entry reads as count 1, file main.iet, index 0, one reserved command, rec, -4 and q, giving
    // "1main.iet01rec-4q".
    vm->getCaret().pending.push_back(CScriptBlock("rec", { { "v", "q" } }, -4));
    EXPECT_EQ(record(R"(local s = e:getScriptStack()
        r(e, #s .. s[1].file .. s[1].index .. #s[1].reservedCommands .. s[1].reservedCommands[1].command
             .. s[1].reservedCommands[1].line .. s[1].reservedCommands[1].parameter.v)
        e:setScriptStack{file = "other.iet", index = 7.5, extra = 1})"),
        (Strings { "1main.iet01rec-4q" }));
    // setScriptStack moves the caret; the index 7.5 becomes 8, and the extra key is ignored
    // without a refusal.
    EXPECT_EQ(vm->getCaret().file, "other.iet");
    EXPECT_EQ(vm->getCaret().index, 8);
}

// After one frame the script is inside its 1000 ms wait, whose reason has a numeric time and no
// sound. The queued rec runs before rec end, because the 70 frames carry the clock from about 1016
// to about 2183 ms, past the wait.
TEST_F(LuaMethodsTest, WaitReasonAndQueuedTags)
{
    runFrames(1);
    EXPECT_EQ(record(R"(local w = e:getScriptWaitReason(); r(e, type(w.time) .. tostring(w.sound)))"),
        Strings { "numbernil" });
    withEngine(R"(e:enqueueTag{"rec", v = "queued"})");
    runFrames(70);
    // recorded was not cleared by runFrames, so the earlier "numbernil" is still first.
    EXPECT_EQ(recorded, (Strings { "numbernil", "queued", "end" }));
    EXPECT_EQ(record(R"(r(e, next(e:getScriptWaitReason())))"), Strings { "nil" });
}

TEST_F(LuaMethodsTest, OverrideKeyAnswersForEveryKeyUntilTheNextUpdate)
{
    // An override with only a status answers for every key, even 319: status 2 makes isPush true
    // and every other query false. Naming key 65 without a status makes 65 read as not pushed
    // while 66 still reads pushed. Status 4.5 on key 66 gives isPush false and isDown true.
    EXPECT_EQ(record(R"(e:overrideKey{status = 2}
        r(e, tostring(e:isPush(65)) .. tostring(e:isDown(65)) .. tostring(e:isDownEdge(65))
             .. tostring(e:isUpEdge(65)) .. tostring(e:isDecide(65)) .. tostring(e:isPush(319)))
        e:overrideKey{key = 65}
        r(e, e:isPush(65)); r(e, e:isPush(66))
        e:overrideKey{key = 66, status = 4.5}
        r(e, tostring(e:isPush(66)) .. tostring(e:isDown(66))))"),
        (Strings { "truefalsefalsefalsefalsetrue", "false", "true", "falsetrue" }));
    // One update clears the override, so key 66 no longer reads as pushed.
    runFrames(1);
    EXPECT_EQ(record("r(e, e:isPush(66))"), Strings { "false" });
}

TEST_F(LuaMethodsTest, DebugWritesLinesAndDebugSkipFindsItsTarget)
{
    // The string form gets the "Lua: " prefix and raw = true drops it. Level 3 is above the booted
    // debug level of 2, so that line is dropped. An empty table logs the bare prefix.
    withEngine(R"(e:debug("hello"); e:debug{level = 1, data = "raw line", raw = true}
        e:debug{level = 3, data = "too detailed"}; e:debug{})");
    EXPECT_EQ(logLines, (Strings { "Lua: hello", "raw line", "Lua: " }));
    logLines.clear();
    withEngine(R"(e:debugSkip{line = 999})");
    EXPECT_FALSE(vm->isDebugSkipping());
    EXPECT_EQ(logLines,
        Strings { "Lua: "
                  "debugSkipのターゲットを見つけられませんでした。lineパラメータまたはlabelパラメータを確認し"
                  "てください" });
    withEngine(R"(e:debugSkip{line = 3})");
    EXPECT_TRUE(vm->isDebugSkipping());
    vm->setDebugSkipTarget(0);
    withEngine(R"(e:debugSkip{label = "here", line = "3"})");
    EXPECT_TRUE(vm->isDebugSkipping());
}

TEST_F(LuaMethodsTest, TextsEncodingsClockAndRandom)
{
    const std::string text = "日本語の文章です。これは文字コードを調べるための、少し長めのテキストです。";
    std::string sjis = convertText(text, ENCODING_UTF8, ENCODING_SJIS);
    // An unknown source encoding "xx" still yields the same bytes as converting the UTF-8 text to
    // Shift_JIS. A same-encoding conversion keeps the embedded NUL.
    EXPECT_EQ(record(R"(r(e, e:convertEncoding{from = "xx", to = "sjis", source = ")" + text + R"("})
        r(e, e:convertEncoding{from = "utf8", to = "utf8", source = "a\0b"} == "a\0b")
        local t = e:now(); r(e, type(t) == "number" and t >= 0 and t < 2^31)
        local ok = true
        for i = 1, 50 do local n = e:random(); ok = ok and n >= 0 and n <= 65535 and n % 1 == 0 end
        r(e, ok)
        e:setHttpResponse("answer"))"),
        (Strings { sjis, "true", "true", "true" }));
    // setHttpResponse sets the module's result text, which is read here.
    EXPECT_EQ(lua->getResultText(), "answer");
    withEngine(R"(e:writeClipboard("copy\0ignored"))");
    // The clipboard text ends at the first NUL, so only "copy" arrives.
    EXPECT_EQ(clipboard, Strings { "copy" });
}

TEST_F(LuaMethodsTest, InputSurfacesAndTouchQueries)
{
    // With no input, the mouse point still has numeric coordinates, there are no touches, and the
    // touch point is empty. Missing surfaces and a missing font folder raise no argument refusal,
    // even for the number and boolean passed to isLoadingSurface.
    EXPECT_EQ(record(R"(local p = e:getMousePoint(); r(e, type(p.x) .. type(p.y))
        r(e, e:getTouchCount()); r(e, next(e:getTouchPoint()))
        e:setUseMultiTouch(1); e:setFlickSensitivity(2)
        r(e, e:isLoadingSurface(5))
        e:bindSurface("missing.png"); e:bindSurfaceAsync("missing2.png"); e:unbindSurface("missing.png")
        e:clearSurfaceLoadQueue(); r(e, e:isLoadingSurface("missing2.png")); r(e, e:isLoadingSurface(true))
        e:restoreFontCache("nofolder"))"),
        (Strings { "numbernumber", "0", "nil", "false", "false", "false" }));
    EXPECT_FALSE(logged("不正です")) << ::testing::PrintToString(logLines);
}

TEST_F(LuaMethodsTest, FilesIncludeMagicPathsAndShellExecute)
{
    std::filesystem::path dir = makeTempDir("lua_files");
    // The explicit length keeps the NUL, so e:file must return all 7 bytes.
    writeFile(dir / "data.txt", std::string("abc\0def", 7));
    writeFile(dir / "twice.lua", "runs = (runs or 0) + 1\nerror(\"stop here\")\n");
    writeFile(dir / "good.lua", "goodRan = true\n");
    std::string d = dir.string() + "/";
    // After one include of twice.lua, runs reads 2. The shell call passes two paths, one quoted
    // because it holds a space; block = true waits for touch, so both files exist when checked
    // below.
    EXPECT_EQ(record("r(e, #e:file(\"" + d + "data.txt\")); r(e, e:file(\"" + d + "none.txt\"))\n"
                  + "r(e, e:isFileExists(\"" + d + "data.txt\")); r(e, e:isFileExists(\"" + d
                  + "none.txt\"))\n" + "e:include(\"" + d + "good.lua\"); e:include(\"" + d
                  + "twice.lua\"); r(e, goodRan); r(e, runs)\n" + "e:include(\"" + d + "none.lua\")\n"
                  + "e:setMagicPath{\"luaalias\", \"" + d + "\"}\n"
                  + "e:callShellExecute{file = \"touch\", option = \"" + d + "spawned \\\"" + d
                  + "with space\\\"\", block = true}"),
        (Strings { "7", "nil", "true", "false", "true", "2" }));
    EXPECT_TRUE(logged("Lua: 指定されたファイルが見つかりません"));
    EXPECT_TRUE(logged("Lua: includeで対象のファイルが見つかりません"));
    // The second run's error (its chunk is named by the path alone), at the include call.
    int secondRuns = 0;
    // Counts log lines in the Lua chunk form "[string \"..." that carry ":2: stop here"; exactly
    // one must appear.
    for (const std::string& line : logLines)
        secondRuns
            += line.rfind("Lua: [string \"", 0) == 0 && line.find(":2: stop here") != std::string::npos;
    EXPECT_EQ(secondRuns, 1) << ::testing::PrintToString(logLines);
    EXPECT_EQ(CVelmoraPackFile::getAlias("luaalias"), d);
    // setMagicPath with the alias alone removes it, so the alias then reads as empty.
    withEngine(R"(e:setMagicPath{"luaalias"})");
    EXPECT_EQ(CVelmoraPackFile::getAlias("luaalias"), "");
    EXPECT_TRUE(std::filesystem::exists(dir / "spawned"));
    EXPECT_TRUE(std::filesystem::exists(dir / "with space"));
}

TEST_F(LuaMethodsTest, IssuedBlocksCarryTheCallersFileAndLine)
{
    std::filesystem::path dir = makeTempDir("lua_lines");
    writeFile(dir / "lines.lua", "function fromFile(e)\n  e:tag{\"rec\", v = \"f\"}\n  e:tag(7)\nend\n");
    withEngine("e:include(\"" + dir.string() + "/lines.lua\")");
    ASSERT_FALSE(lua->callFunction("fromFile", {}));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].getFile(), dir.string() + "/lines.lua");
    EXPECT_EQ(blocks[0].getLine(), -2);
    EXPECT_TRUE(logged(dir.string() + "/lines.lua(3): tagの引数が不正です"));
}

// Booting with debug mode and level 0 silences both the debug call and the refusals. A block from
// a file then carries line -1 and no file, as from a chunk that is no file.
TEST_F(LuaTest, DebugModeOffWritesNothingAndIssuesAnonymousBlocks)
{
    files["main.iet"] = "[stop]";
    ASSERT_FALSE(boot(0, 0));
    std::filesystem::path dir = makeTempDir("lua_quiet");
    writeFile(
        dir / "q.lua", "function q(e) e:debug(\"x\"); e:tag(5); e:var(1); e:tag{\"rec\", v = \"1\"} end\n");
    withEngine("e:include(\"" + dir.string() + "/q.lua\")");
    ASSERT_FALSE(lua->callFunction("q", {}));
    EXPECT_TRUE(logLines.empty());
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].getLine(), -1);
    EXPECT_EQ(blocks[0].getFile(), "");
}

} // namespace
} // namespace velmora::test

// The engine's calls into Lua: chunks, dotted functions, hooks, the tag and log filters.
#include "script/lua/lua_fixture.h"

namespace velmora::test {
namespace {

// The Lua checks `e`'s tostring and that every listed name is a function. They also check that
// pairs over CLua counts 41 entries, the same as the list, and that calling CLua fails under
// pcall. The libs string checks pluto, socket and its preload, and the string, io, os, debug and
// math libraries.
TEST_F(LuaTest, EngineObjectHasItsClassAndAllMethods)
{
    files["main.iet"] = "[stop]";
    ASSERT_FALSE(boot());
    withEngine(R"(
        f = tostring(e)
        local names = {"include", "debug", "debugSkip", "setHttpResponse", "now", "random",
            "convertEncoding", "file", "isFileExists", "setMagicPath", "tag", "enqueueTag", "var",
            "setTagFilter", "setLogFilter", "getScriptStatus", "setScriptStatus", "getScriptWaitReason",
            "getScriptStack", "setScriptStack", "getScriptBlock", "restoreFontCache", "setEventHandler",
            "bindSurface", "bindSurfaceAsync", "unbindSurface", "clearSurfaceLoadQueue", "isLoadingSurface",
            "isPush", "isDown", "isDownEdge", "isUpEdge", "isDecide", "getMousePoint", "getTouchCount",
            "getTouchPoint", "setUseMultiTouch", "setFlickSensitivity", "overrideKey", "callShellExecute",
            "writeClipboard"}
        missing = ""
        for _, n in ipairs(names) do if type(e[n]) ~= "function" then missing = missing .. n end end
        count = 0
        for _ in pairs(CLua) do count = count + 1 end
        made = pcall(CLua)
        libs = type(pluto.persist) .. type(pluto.unpersist) .. type(socket) .. type(package.preload["socket.core"])
            .. type(string.format) .. type(io.open) .. type(os.time) .. type(debug.getinfo) .. type(math.floor)
        e:tag{"var", name = "f.out", data = f .. "|" .. missing .. "|" .. count .. "|" .. tostring(made) .. "|" .. libs})");
    EXPECT_EQ(var("f.out"),
        "Engine Object||41|false|functionfunctiontablefunctionfunctionfunctionfunctionfunctionfunction");
}

TEST_F(LuaTest, LuaBlocksRunWhenTheFileLoadsAndErrorsNameTheFileAndLine)
{
    files["main.iet"]
        = "[lua]function twice(e, p) e:tag{\"var\", name = \"f.r\", data = p.x .. p.x} end[/lua]\n"
          "[lua]error(\"boom\")[/lua]\n[stop]";
    ASSERT_FALSE(boot());
    // `twice` exists right after boot, before any frame, so [lua] blocks run while the file loads.
    // callFunction returns false on success. The second block's error is logged with the block's
    // file and line, followed by Lua's own chunk position.
    EXPECT_FALSE(lua->callFunction("twice", { { "x", "ab" } })) << lua->getResultText();
    EXPECT_EQ(var("f.r"), "abab");
    EXPECT_TRUE(logged("main.iet(2): [Lua] [string \"error(\"boom\")\"]:1: boom"))
        << ::testing::PrintToString(logLines);
}

TEST_F(LuaTest, CallFunctionPassesTheEngineAloneOrWithAStringTable)
{
    files["main.iet"] = "[stop]";
    ASSERT_FALSE(boot());
    lua_(R"(ui = {inner = {}}
        function ui.inner.f(...) local n = select("#", ...); local e, t = ...
            local keys = {}
            if t then for k, v in pairs(t) do keys[#keys + 1] = k .. "=" .. v .. ":" .. type(v) end end
            table.sort(keys)
            e:tag{"var", name = "f.got", data = n .. ";" .. tostring(e) .. ";" .. table.concat(keys, ",")}
        end
        function fails() error("bad thing", 0) end
        notfunc = 5)");
    // Without parameters the function receives only the engine (n=1). With parameters it also gets
    // a table whose values are all strings. A "function" key is passed through like any other key.
    EXPECT_FALSE(lua->callFunction("ui.inner.f", {}));
    EXPECT_EQ(var("f.got"), "1;Engine Object;");
    EXPECT_FALSE(lua->callFunction("ui.inner.f", { { "function", "ui.inner.f" }, { "a", "1" } }));
    EXPECT_EQ(var("f.got"), "2;Engine Object;a=1:string,function=ui.inner.f:string");

    // The missing cases are an unknown global, a nil root, an unknown field, a non-function value,
    // indexing into a number, an empty name and an empty segment. Each one returns true with the
    // same result text.
    const char* missing[] = { "nothere", "a.b", "ui.nothere", "notfunc", "notfunc.x", "", "ui..f" };
    for (const char* name : missing) {
        EXPECT_TRUE(lua->callFunction(name, {})) << name;
        EXPECT_EQ(lua->getResultText(), "指定されたfunctionが見つかりません") << name;
    }
    // error with level 0 carries no position, so the result text is the bare message.
    EXPECT_TRUE(lua->callFunction("fails", {}));
    EXPECT_EQ(lua->getResultText(), "bad thing");
    std::string error;
    // doString returns true on failure, and the error names the source text as the chunk.
    EXPECT_TRUE(lua->doString("this is not lua", error));
    EXPECT_NE(error.find("[string \"this is not lua\"]:1:"), std::string::npos) << error;
}

TEST_F(LuaTest, HooksFireEveryFrameAndAroundClickWaits)
{
    files["main.iet"] = "[lua]frames = 0; events = \"\"\n"
                        "function onFrame(e) frames = frames + 1 end\n"
                        "hooks = {}\n"
                        "function hooks.waitIn(e) events = events .. \"in\" .. e:getScriptStatus() end\n"
                        "function hooks.waitOut(e) events = events .. \"out\" end[/lua]\n"
                        "[rec v=1][@][rec v=2][stop]";
    ASSERT_FALSE(boot());
    lua_("function set(e) e:setEventHandler{onEnterFrame = \"onFrame\", onClickWait = \"hooks.waitIn\","
         " onClickWaitOut = \"hooks.waitOut\", onSave = 5} end");
    ASSERT_FALSE(lua->callFunction("set", {}));
    // The onClickWait key is stored under the onClickWaitIn hook. The non-string onSave value
    // leaves its hook empty.
    EXPECT_EQ(vm->luaHook("onClickWaitIn"), "hooks.waitIn");
    EXPECT_EQ(vm->luaHook("onSave"), "");
    runFrames(5);
    EXPECT_EQ(recorded, std::vector<std::string> { "1" });
    tapKey(1);
    EXPECT_EQ(recorded, (std::vector<std::string> { "1", "2" }));
    lua_("function check(e) e:tag{\"var\", name = \"f.h\", data = frames .. events} end");
    ASSERT_FALSE(lua->callFunction("check", {}));
    // The count is 7 frames: five plus the two from tapKey. waitIn ran once and saw status 1, then
    // waitOut ran when the click wait ended.
    EXPECT_EQ(var("f.h"), "7in1out");
}

TEST_F(LuaTest, FailingHookIsReportedOnceAndCleared)
{
    files["main.iet"] = "[lua]n = 0\nfunction bad(e) n = n + 1; error(\"frame failed\", 0) end[/lua][stop]";
    ASSERT_FALSE(boot());
    vm->luaHook("onEnterFrame") = "bad";
    runFrames(3);
    // The hook fails on the first frame and is cleared, so frames 2 and 3 no longer call it and
    // only one report is logged.
    EXPECT_EQ(vm->luaHook("onEnterFrame"), "");
    int reports = 0;
    for (const std::string& line : logLines)
        reports += line == "[Lua] onEnterFrame bad: frame failed";
    EXPECT_EQ(reports, 1) << ::testing::PrintToString(logLines);
    // A dotted name that does not resolve is reported in the same line format as a failure.
    vm->luaHook("onEnterFrame") = "a.b";
    runFrames(1);
    EXPECT_TRUE(logged("[Lua] onEnterFrame a.b: 指定されたfunctionが見つかりません"));
}

TEST_F(LuaTest, TagFilterRewritesSwallowsAndSurvivesItsErrors)
{
    files["main.iet"] = "[lua]filter = {}\n"
                        "function filter.rec(e, p) if p.v == \"swallow\" then return 1 end\n"
                        "  if p.v == \"rewrite\" then e:tag{\"rec\", v = \"rewritten\"}; return 1 end\n"
                        "  if p.v == \"fail\" then error(\"filter broke\", 0) end\n"
                        "  return 0 end\n"
                        "function install(e) e:setTagFilter(filter) end[/lua]\n"
                        "[rec v=keep][rec v=swallow][rec v=rewrite][rec v=fail][rec v=after][stop]";
    ASSERT_FALSE(boot());
    // The filter goes in before the first frame runs the script.
    ASSERT_FALSE(lua->callFunction("install", {}));
    runFrames(1);
    // Returning 1 swallows the tag. The rewrite's own rec is not offered to the filter again. When
    // the filter errors, the error is logged and the original tag still runs.
    EXPECT_EQ(recorded, (std::vector<std::string> { "keep", "rewritten", "fail", "after" }));
    EXPECT_TRUE(logged("[Lua] TagFilter rec: filter broke"));
    // Blocks issued from Lua have negative lines and are never offered.
    EXPECT_LT(blocks.at(1).getLine(), 0);
}

TEST_F(LuaTest, LogFilterConsumesLinesAndIsRemovedWhenItFails)
{
    files["main.iet"] = "[stop]";
    ASSERT_FALSE(boot());
    lua_(R"(seen = {}
        function install(e) e:setLogFilter(function(e, line)
            if line == "fail" then error("log filter broke", 0) end
            seen[#seen + 1] = line
            if line:find("secret") then return 1 end
            return 0 end) end)");
    ASSERT_FALSE(lua->callFunction("install", {}));
    logLines.clear();
    vm->log(1, "plain");
    vm->log(1, "a secret");
    vm->log(1, "fail");
    vm->log(1, "later secret");
    // Returning 1 drops a line. When the filter errors, that error is logged, the failing line is
    // still printed, and the filter is removed. That is why "later secret" prints and never
    // reaches `seen`.
    EXPECT_EQ(logLines,
        (std::vector<std::string> { "plain", "[Lua] LogFilter: log filter broke", "fail", "later secret" }));
    lua_("function count(e) e:tag{\"var\", name = \"f.seen\", data = table.concat(seen, \",\")} end");
    ASSERT_FALSE(lua->callFunction("count", {}));
    EXPECT_EQ(var("f.seen"), "plain,a secret");
}

} // namespace
} // namespace velmora::test

// The Lua bridge end to end: a game folder made here, run by the engine binary headless.
#include "support/game_runner.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

const char* kMainScript = R"([lua]
frames = 0
events = ""
hooks = {}
function hooks.onFrame(e) frames = frames + 1 end
function hooks.waitIn(e) events = events .. "in" end
function hooks.waitOut(e) events = events .. "out" .. frames end
filter = {}
function filter.var(e, p)
  if p.name == "f.swallowed" then return 1 end
  if p.name == "f.rewrite" then e:tag{"var", name = "f.rewritten", data = p.data .. "!"}; return 1 end
  return 0
end
function logFilter(e, line)
  if line:find("nosuchtag", 1, true) then e:debug{data = "filtered: " .. line:sub(1, 20), raw = true}; return 1 end
  return 0
end
function setup(e, p)
  e:setEventHandler{onEnterFrame = "hooks.onFrame", onClickWait = "hooks.waitIn", onClickWaitOut = "hooks.waitOut"}
  e:setTagFilter(filter)
  e:setLogFilter(logFilter)
  local mod = require("helper")
  e:tag{"var", name = "f.args", data = p["function"] .. "," .. p.x .. "," .. mod.answer}
  e:tag{"var", name = "f.socket", data = type(socket) .. type(socket.gettime)}
end
function report(e)
  e:tag{"var", name = "f.frames", data = frames}
  e:tag{"var", name = "f.events", data = events}
  e:tag{"var", name = "f.file", data = e:file("data.txt")}
end
[/lua]
[calllua function=setup x=42]
[var name=f.swallowed data=1]
[var name=f.rewrite data=abc]
[nosuchtag]
[calllua function=missing.function]
[@]
[calllua function=report]
[exit]
)";

// Runs the engine binary on a game folder built in a temporary directory, then judges the run by
// the dumped variables and the log file.
TEST(LuaHeadlessTest, ScriptsReachLuaAndLuaReachesTheEngine)
{
    std::filesystem::path game = makeTempDir("lua_game");
    // Debug mode and level are set in system.ini, so script errors reach the log file.
    writeFile(game / "system.ini", "[WINDOWS]\nDEBUG_MODE=1\nDEBUG_LEVEL=1\nWIDTH=320\nHEIGHT=240\n");
    writeFile(game / "main.iet", kMainScript);
    writeFile(game / "data.txt", "from the game");
    std::filesystem::create_directories(game / "lua");
    // helper.lua sits in the game's lua folder, where require("helper") in setup finds it; its
    // answer field shows up in f.args.
    writeFile(game / "lua" / "helper.lua", "return {answer = \"helped\"}\n");
    std::filesystem::path out = makeTempDir("lua_game_out");
    // The input file drives a single click on frame 10, which ends the [@] wait.
    writeFile(out / "input.txt", "10 click 5 5\n");
    // Thirty frames are enough to pass the click on frame 10 and reach [calllua function=report]
    // and [exit]; exit code 0 shows the run ended normally.
    RunResult result = runEngine(
        { "-game", game.string(), "-headless", "-frames", "30", "-input", (out / "input.txt").string(),
            "-dumpvars", (out / "vars.json").string(), "-log", (out / "log.txt").string() });
    ASSERT_EQ(result.exitCode, 0) << result.stderrText;
    std::map<std::string, std::string> vars = readDumpVars(out / "vars.json");
    EXPECT_EQ(vars["f.args"], "setup,42,helped");
    EXPECT_EQ(vars["f.socket"], "tablefunction");
    // The tag filter returned 1 for both of these names, so neither var tag ever ran; the rewrite
    // issued f.rewritten with "!" appended instead.
    EXPECT_EQ(vars.count("f.swallowed"), 0u);
    EXPECT_EQ(vars.count("f.rewrite"), 0u);
    EXPECT_EQ(vars["f.rewritten"], "abc!");
    EXPECT_EQ(vars["f.file"], "from the game");
    // The click lands on frame 10; onEnterFrame ran on each frame before it.
    EXPECT_EQ(vars["f.events"], "inout10") << vars["f.frames"];
    std::vector<std::string> log = readLines(out / "log.txt");
    // The first line comes from logFilter: "main.iet(35): " is 14 characters, and sub(1, 20) keeps
    // 6 more, "[nosuc". The engine's own line for the unknown tag was suppressed.
    std::vector<std::string> expected = {
        "filtered: main.iet(35): [nosuc",
        "main.iet(36): [calllua function=\"missing.function\"] 指定されたfunctionが見つかりません",
    };
    // An exact comparison, so the log must hold only these two lines and nothing else from the
    // run.
    EXPECT_EQ(log, expected);
}

} // namespace
} // namespace velmora::test

// A CVelmora with the Lua bridge on in-memory scripts, the real (headless) stage and a
// hand-driven input device.
#pragma once

#include "app/posix/shell_execute.h"
#include "base/log.h"
#include "script/interpreter_fixture.h"
#include "script/lua/lua_bridge.h"
#include "script/velmora.h"
#include "support/stage_support.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

class LuaTest : public ::testing::Test {
protected:
    // Clears the global log sink because the sink installed by boot captures this fixture and its
    // engine; a later log line would otherwise call into a destroyed test.
    ~LuaTest() override { setLogSink({}); }

    // Boots main.iet from `files`; [rec v=...] appends to `recorded`.
    bool boot(int debugMode = 1, int debugLevel = 2)
    {
        // Each boot builds a fresh engine over the fixture's FakeDevice, which tapKey changes
        // directly. Because device is declared before vm, the engine is destroyed first.
        vm = std::make_unique<CVelmora>(device);
        CStageModule& stage = installTestStage(*vm);
        // The Lua module is installed on the stage returned just above, with a clipboard writer
        // that appends each text to clipboard so tests can read what writeClipboard delivered.
        lua = &installLuaModule(
            *vm, stage.getStage(), [this](const std::string& text) { clipboard.push_back(text); });
        lua->setShellExecutor(&shellExecute);
        CVelmora::CStartup startup;
        startup.debugMode = debugMode;
        startup.debugLevel = debugLevel;
        startup.encoding = 2;
        vm->setStartup(startup);
        // The reader follows the engine's convention that true means failure: a name missing from
        // files returns true, and a known name fills contents and returns false.
        vm->getScriptCache().setFileReader([this](const std::string& name, std::string& contents) {
            auto it = files.find(name);
            if (it == files.end())
                return true;
            contents = it->second;
            return false;
        });
        // Engine log lines are kept without their level, so tests compare only the text.
        vm->setLogOutput([this](int, const std::string& line) { logLines.push_back(line); });
        // Lines from the base logger are passed on through "%s" so that a percent sign in them is
        // never read as a format directive.
        setLogSink(
            [this](int level, std::string_view line) { vm->log(level, "%s", std::string(line).c_str()); });
        // The rec tag records its v parameter and a copy of the whole block, so tests can check
        // both what was passed and the file and line the block carries.
        vm->registerTag("rec", [this](CVelmora&, CScriptBlock& block, bool) {
            recorded.push_back(block.getParam("v"));
            blocks.push_back(block);
        });
        // Returns initialize's result, where false is success; tests therefore wrap boot in
        // ASSERT_FALSE.
        return vm->initialize(false);
    }

    // Frame times run from 1000 ms in steps of 1000/60 with integer division: frame 0 is 1000,
    // frame 1 is 1016, frame 60 is 2000. The counter carries over between calls, so time never
    // goes backwards.
    void runFrames(int count)
    {
        for (int i = 0; i < count; ++i)
            vm->update(static_cast<uint32_t>(1000 + frame++ * 1000 / 60));
    }

    // Holds the key down for one frame and up for the next, so each tap advances the frame counter
    // by two.
    void tapKey(int key)
    {
        device.pressed[key] = true;
        runFrames(1);
        device.pressed[key] = false;
        runFrames(1);
    }

    // Runs Lua text; the test fails with Lua's message when it raises.
    void lua_(const std::string& text)
    {
        std::string error;
        // doString returns true on failure and fills error, which becomes the failure message.
        EXPECT_FALSE(lua->doString(text, error)) << error;
    }

    // Runs a function body with the engine object as `e`, through the calllua path.
    void withEngine(const std::string& body)
    {
        // The newline before end keeps a body that finishes with a Lua line comment from
        // swallowing the closing end.
        lua_("function testBody(e) " + body + "\nend");
        // Calls through the same path as the calllua tag, with no parameters; on failure the
        // message is the module's result text.
        EXPECT_FALSE(lua->callFunction("testBody", {})) << lua->getResultText();
    }

    std::string var(const std::string& name) { return vm->getVariables().getString(name); }

    // Substring search, so a check can match a fragment of a longer line such as a prefixed or
    // located message.
    bool logged(const std::string& fragment) const
    {
        for (const auto& line : logLines)
            if (line.find(fragment) != std::string::npos)
                return true;
        return false;
    }

    // Script sources by name, served by the file reader installed in boot; any name not present is
    // reported as missing.
    std::map<std::string, std::string> files;
    FakeDevice device;
    std::unique_ptr<CVelmora> vm;
    CLua* lua = nullptr;
    std::vector<std::string> recorded;
    std::vector<CScriptBlock> blocks;
    std::vector<std::string> logLines;
    std::vector<std::string> clipboard;
    int64_t frame = 0;
};

} // namespace velmora::test

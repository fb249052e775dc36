// A CVelmora on in-memory scripts, a hand-driven input device and a controllable stage.
#pragma once

#include "script/null_modules.h"
#include "script/velmora.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// Tests set the `pressed` array directly, and it is the only key state this device reports. A key
// outside 0 to KEY_CODE_LIMIT reads as released instead of indexing past the array. The cursor
// sits at (10, 10) and every point counts as inside the client area.
class FakeDevice : public IInputDevice {
public:
    bool isForeground() override { return true; }
    bool isKeyPressed(int key) override { return key >= 0 && key < KEY_CODE_LIMIT && pressed[key]; }
    bool hasPad() override { return false; }
    bool getCursorClientPoint(int& x, int& y) override
    {
        x = y = 10;
        return true;
    }
    bool isClientPoint(int, int) override { return true; }
    bool pressed[KEY_CODE_LIMIT] = {};
};

// The null stage, except that the message display completes only when the test says so.
class FakeStage : public CNullStage {
public:
    bool isMessageComplete() override { return messageComplete; }
    void completeMessage() override
    {
        messageComplete = true;
        ++completions;
    }

    // Starts true, so messages finish at once unless a test sets it false. `completions` counts
    // the calls that forced a message to finish.
    bool messageComplete = true;
    int completions = 0;
};

class InterpreterTest : public ::testing::Test {
protected:
    // Boots main.iet from `files`; [rec v=...] appends to `recorded`.
    bool boot(int debugMode = 1, int debugLevel = 3)
    {
        vm = std::make_unique<CVelmora>(device);
        auto fake = std::make_unique<FakeStage>();
        // The raw pointer is taken before ownership moves into the modules, so it stays usable
        // while this vm holds the stage.
        stage = fake.get();
        vm->getModules().stage = std::move(fake);
        CVelmora::CStartup startup;
        startup.debugMode = debugMode;
        startup.debugLevel = debugLevel;
        startup.encoding = 2;
        vm->setStartup(startup);
        // Returning true reports a missing file, and false means `contents` was filled. A name
        // that was never put into `files` is therefore not found.
        vm->getScriptCache().setFileReader([this](const std::string& name, std::string& contents) {
            auto it = files.find(name);
            if (it == files.end())
                return true;
            contents = it->second;
            return false;
        });
        vm->setLogOutput([this](int, const std::string& line) { logLines.push_back(line); });
        vm->registerTag(
            "rec", [this](CVelmora&, CScriptBlock& block, bool) { recorded.push_back(block.getParam("v")); });
        // The tests assert that this is false, so false is a successful start.
        return vm->initialize(false);
    }

    // Frame k is stamped clockBase + k*1000/60 ms, truncated: k=1 gives base+16 and k=60 gives
    // base+1000. The cast to uint32_t wraps, which ClockWrapTest relies on.
    uint32_t timeOf(int64_t k) const { return static_cast<uint32_t>(clockBase + k * 1000 / 60); }

    void runFrames(int count)
    {
        // The post-increment carries the clock across calls. The first frame after boot runs at
        // timeOf(0).
        for (int i = 0; i < count; ++i)
            vm->update(timeOf(frame++));
    }

    // Holds key for one frame, then releases it for the next.
    void tapKey(int key)
    {
        // The release frame lets the engine see the key go up again. A tap advances the clock by
        // two frames.
        device.pressed[key] = true;
        runFrames(1);
        device.pressed[key] = false;
        runFrames(1);
    }

    bool logged(const std::string& fragment) const
    {
        for (const auto& line : logLines)
            if (line.find(fragment) != std::string::npos)
                return true;
        return false;
    }

    std::map<std::string, std::string> files;
    FakeDevice device;
    std::unique_ptr<CVelmora> vm;
    FakeStage* stage = nullptr;
    std::vector<std::string> recorded;
    std::vector<std::string> logLines;
    int64_t frame = 0;
    int64_t clockBase = 1000;
};

} // namespace velmora::test

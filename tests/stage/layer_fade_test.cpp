// Named-layer fades: alpha over one second, visibility, and ids that name no script layer.
#include "script/interpreter_fixture.h"
#include "stage/layer_fade.h"
#include "stage/stage.h"
#include "stage/velmora_layer.h"
#include "support/stage_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace velmora {
namespace {

// Boots a CVelmora on a fake device with the test stage and encoding 2. The script layer "a" is
// then given a base alpha of 0.8, a current alpha of 0.5, and is hidden.
class LayerFadeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vm = std::make_unique<CVelmora>(device);
        test::installTestStage(*vm);
        CVelmora::CStartup startup;
        startup.encoding = 2;
        vm->setStartup(startup);
        // The reader returns false when it supplies a file. Only main.iet exists, and it makes a 4
        // x 4 layer "a" and stops.
        vm->getScriptCache().setFileReader([](const std::string& name, std::string& contents) {
            if (name != "main.iet")
                return true;
            contents = "[lyc id=a width=4 height=4 color=ff0000][stop]";
            return false;
        });
        ASSERT_FALSE(vm->initialize(false));
        // 100 ms of updates let the script run and create "a" before it is looked up.
        runFor(100);
        auto scripted = std::dynamic_pointer_cast<CVelmoraLayer>(stage().findTreeLayer("a"));
        ASSERT_TRUE(scripted);
        scripted->setBaseAlpha(0.8f);
        scripted->setAlpha(0.5f);
        scripted->setVisible(false);
    }

    // Updates in 10 ms steps, then once more at the exact end time, so runFor(500) ends on a frame
    // at now + 500.
    void runFor(uint32_t ms)
    {
        for (uint32_t end = now + ms; now < end; now += 10)
            vm->update(now);
        vm->update(now);
    }

    CStage& stage() { return test::stageModuleOf(*vm).getStage(); }
    DisplayObjectPtr layer() { return stage().findLayer("a"); }

    test::FakeDevice device;
    std::unique_ptr<CVelmora> vm;
    uint32_t now = 1000;
};

// Fade-in starts from 0 and rises toward the base alpha 0.8, so it is about 0.4 at 500 ms. By 1100
// ms it has reached 0.8.
TEST_F(LayerFadeTest, FadeInShowsTheLayerAndRaisesItsAlphaToItsTargetOverOneSecond)
{
    fadeInLayer(stage(), "a");
    EXPECT_TRUE(layer()->getVisible());
    EXPECT_FLOAT_EQ(layer()->getAlpha(), 0.0f);
    runFor(500);
    EXPECT_NEAR(layer()->getAlpha(), 0.4f, 0.03f);
    runFor(600);
    EXPECT_FLOAT_EQ(layer()->getAlpha(), 0.8f);
}

// Fade-out starts from the current 0.5, so it is about 0.25 at 500 ms and 0 at the end. The layer
// was hidden in SetUp, and the fade does not show it.
TEST_F(LayerFadeTest, FadeOutLowersTheAlphaFromWhereItIsAndKeepsVisibility)
{
    fadeOutLayer(stage(), "a");
    runFor(500);
    EXPECT_NEAR(layer()->getAlpha(), 0.25f, 0.03f);
    runFor(600);
    EXPECT_FLOAT_EQ(layer()->getAlpha(), 0.0f);
    EXPECT_FALSE(layer()->getVisible());
}

// Neither fade may fail on these ids, and layer "a" must come through unchanged: still hidden.
TEST_F(LayerFadeTest, IdsWithoutAScriptLayerAreLeftAlone)
{
    for (const char* id : { "missing", "", "~nobody" }) {
        SCOPED_TRACE(id);
        fadeInLayer(stage(), id);
        fadeOutLayer(stage(), id);
    }
    EXPECT_FALSE(layer()->getVisible());
}

} // namespace
} // namespace velmora

// trans and flip end to end: the waits they leave the script in, what ends them, and the
// page the screenshot shows afterwards.
#include "stage/layertags_run.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Colours are written as 0xRRGGBB, the form that run.rgb is compared against.
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlack = 0x000000;

// One row per transition: the tag, the clicks fed by frame, the number of frames to run, whether
// f.after got set, the centre pixel and an optional log text.
struct TransCase {
    const char* name;
    const char* trans;
    const char* input;
    int frames;
    bool scriptWentOn;
    std::uint32_t shown; // the stage's centre pixel at the end
    const char* message;
};

class TransTest : public ::testing::TestWithParam<TransCase> { };

// An opaque red back page (drawn as an exact copy) over the black stage, then the transition, then a marker
// the script sets once it goes on.
TEST_P(TransTest, WaitsAndShowsTheBackPage)
{
    const TransCase& c = GetParam();
    // red.png is the back page, solid opaque red. ramp.png and small.png are grey ramps at full
    // size and at 8 × 6, used as rules. colour.png is a solid grey stored in a colour pixel
    // format, which the rule check turns down.
    TagRun run = runTagScript(
        std::string("[lyc id=a file=red.png]\n") + c.trans + "\n[var name=f.after data=1]\n[stop]\n",
        TagRunOptions().input(c.input).frames(c.frames).screenshot().files(
            { { "red.png", solidPng(64, 48, 0xFFFF0000, ISurface::PIXEL_X8R8G8B8) },
                { "ramp.png", grayRampPng(64, 48) }, { "small.png", grayRampPng(8, 6) },
                { "colour.png", solidPng(64, 48, 0xFF808080, ISurface::PIXEL_X8R8G8B8) } }));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    // f.after exists only when the script got past the transition within the run's frames.
    EXPECT_EQ(run.vars.count("f.after"), c.scriptWentOn ? 1u : 0u);
    EXPECT_EQ(run.rgb(32, 24), c.shown);
    // An empty message skips the log check.
    if (*c.message) {
        EXPECT_TRUE(run.logHas(c.message));
    }
}

// A time of 100000 ms cannot end within 20 frames, so only a click moves the script on, and
// input=0 and input=2 make that same click do nothing. A refused rule or an unknown type lets the
// script go on, but the stage stays black. The name field becomes the test name, so each name must
// be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Trans, TransTest,
    ::testing::Values(TransCase { "FlipShowsAtOnce", "[flip]", "", 3, true, kRed, "" },
        TransCase { "TypeZeroFlipsAndGoesOnNextFrame", "[trans type=0]", "", 3, true, kRed, "" },
        TransCase { "CrossfadeWaitsForItsTime", "[trans type=1 time=100000]", "", 20, false, kBlack, "" },
        TransCase { "CrossfadeEndsByItself", "[trans type=1 time=100]", "", 20, true, kRed, "" },
        TransCase { "AClickFinishesTheCrossfade", "[trans type=1 time=100000]", "5 click 10 10\n", 20, true,
            kRed, "" },
        TransCase { "InputZeroIgnoresTheClick", "[trans type=1 time=100000 input=0]", "5 click 10 10\n", 20,
            false, kBlack, "" },
        TransCase { "InputTwoIgnoresTheClickWithoutSkipping",
            "[trans type=2 rule=ramp.png time=100000 input=2]", "5 click 10 10\n", 20, false, kBlack, "" },
        TransCase { "ARuleTransitionEndsByItself", "[trans type=2 rule=ramp.png vague=16 time=100]", "", 20,
            true, kRed, "" },
        TransCase { "ASmallRuleIsScaledToTheStage", "[trans type=2 rule=small.png time=100]", "", 20, true,
            kRed, "" },
        TransCase { "AClickFinishesTheRuleTransition", "[trans type=2 rule=ramp.png time=100000]",
            "5 click 10 10\n", 20, true, kRed, "" },
        TransCase { "AColourRuleIsRefusedAndNothingFlips", "[trans type=2 rule=colour.png time=100]", "", 20,
            true, kBlack,
            "エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。" },
        TransCase { "AMissingRuleIsRefused", "[trans type=2 rule=none.png time=100]", "", 20, true, kBlack,
            "エクスターナルトランジション用のルール画像が読み込めません。" },
        TransCase { "AnUnknownTypeDoesNothing", "[trans type=7 time=100]", "", 20, true, kBlack, "" }),
    [](const ::testing::TestParamInfo<TransCase>& info) { return info.param.name; });

TEST(TransTest, AClickThatEndsATransitionSetsClickSkip)
{
    // A solid red layer made with color= needs no file. The click at frame 5 ends the crossfade,
    // and $s.clickskip is copied into f.skip straight after.
    TagRun run = runTagScript("[lyc id=a width=64 height=48 color=ff0000]\n[trans type=1 time=100000]\n"
                              "[var name=f.skip data=$s.clickskip]\n",
        TagRunOptions().input("5 click 10 10\n").frames(20));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["f.skip"], "1");
}

} // namespace
} // namespace velmora::test

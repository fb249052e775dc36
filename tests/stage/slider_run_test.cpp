// End to end: the slider widget dragged by scripted down / move / up through the headless
// runner: the values of its mapping at both ends and between, its controller on the track,
// the sliders that cannot move, the failures and uidel.
#include "stage/layertags_run.h"

namespace velmora::test {
namespace {

constexpr std::uint32_t kTrack = 0x0000FFu;
constexpr std::uint32_t kKnob = 0x00FF00u;

// The compositor may round a full channel down by one.
bool sameColour(std::uint32_t got, std::uint32_t want)
{
    for (int shift : { 0, 8, 16 }) {
        const int a = int((got >> shift) & 0xFF);
        const int b = int((want >> shift) & 0xFF);
        if (a < b - 2 || a > b + 2)
            return false;
    }
    return true;
}

struct SliderGame {
    std::string slider; // the slider tag
    std::string knob = "knob.png";
    int value = 60; // f.v before the slider is made
};

TagRun runSlider(const SliderGame& game, const std::string& input, const std::string& after = "")
{
    TagRunOptions options;
    options.width = 200;
    options.height = 140;
    options.input(input).frames(16).screenshot();
    options.files({ { "track.png", solidPng(100, 20, 0xFF0000FFu, ISurface::PIXEL_A8R8G8B8) },
        { "vtrack.png", solidPng(20, 100, 0xFF0000FFu, ISurface::PIXEL_A8R8G8B8) },
        { "knob.png", solidPng(20, 20, 0xFF00FF00u, ISurface::PIXEL_A8R8G8B8) },
        { "wide.png", solidPng(100, 20, 0xFF00FF00u, ISurface::PIXEL_A8R8G8B8) } });
    const std::string script = "[var name=f.v data=" + std::to_string(game.value) + "]\n" + game.slider + "\n"
        + after + "[stop]\n";
    return runTagScript(script, options);
}

std::string horizontal(const std::string& extra = "")
{
    return "[slider id=s x=10 y=10 width=100 background_path=track.png controller_path=knob.png var_min=10 "
           "var_max=110 var_name=f.v"
        + extra + "]";
}

// Presses at x (the controller's centre follows the pointer), moves to each x in turn.
std::string drag(int from, std::vector<int> to, int y = 20)
{
    std::string input = "2 move " + std::to_string(from) + " " + std::to_string(y) + "\n3 down 1\n";
    int frame = 5;
    for (int x : to) {
        input += std::to_string(frame) + " move " + std::to_string(x) + " " + std::to_string(y) + "\n";
        frame += 2;
    }
    return input + std::to_string(frame) + " up 1\n";
}

// Track 10..109, controller 20 wide: travel 80, range 100. The pointer counts as the
// controller's centre: a press at x gives q = x + 0.5 - 10, and the value is
// 10 + trunc((clamped q - 10) * 100 / 80).
TEST(SliderRunTest, DraggingWritesTheMappedValueFromEndToEnd)
{
    struct Case {
        const char* name;
        std::string input;
        const char* value;
    };
    const Case cases[] = {
        { "untouched", "", "60" },
        { "pressed on the controller", drag(60, {}), "60" },
        { "far right", drag(60, { 190 }), "110" },
        { "far left", drag(60, { 0 }), "10" },
        { "between", drag(60, { 40 }), "35" },
        { "right then left", drag(60, { 190, 0 }), "10" },
        { "just inside the right end", drag(60, { 99 }), "109" },
        // A press beside the track starts no drag; moving after the release changes nothing.
        { "press beside the track", drag(60, { 190 }, 60), "60" },
        { "moved after the release", drag(60, { 190 }) + "14 move 0 20\n", "110" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagRun run = runSlider({ horizontal() }, c.input);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
        EXPECT_EQ(run.vars["f.v"], c.value);
        EXPECT_FALSE(run.logHas("未知のタグ"));
    }
}

TEST(SliderRunTest, TheControllerStartsAtTheValueAndFollowsTheDrag)
{
    // 60 of 10..110 is the middle: the controller covers 50..69.
    TagRun middle = runSlider({ horizontal() }, "");
    ASSERT_TRUE(middle.screenshot);
    EXPECT_PRED2(sameColour, middle.rgb(45, 20), kTrack);
    EXPECT_PRED2(sameColour, middle.rgb(55, 20), kKnob);
    EXPECT_PRED2(sameColour, middle.rgb(75, 20), kTrack);

    TagRun right = runSlider({ horizontal() }, drag(60, { 190 }));
    ASSERT_TRUE(right.screenshot);
    EXPECT_PRED2(sameColour, right.rgb(85, 20), kTrack);
    EXPECT_PRED2(sameColour, right.rgb(95, 20), kKnob);
}

TEST(SliderRunTest, VerticalAndBothSizes)
{
    const std::string vertical = "[slider id=s x=10 y=10 height=100 background_path=vtrack.png "
                                 "controller_path=knob.png var_min=10 var_max=110 var_name=f.v]";
    // Pressed at y 60 on the track and pulled below it.
    TagRun pulled = runSlider({ vertical }, "2 move 20 60\n3 down 1\n5 move 20 130\n7 up 1\n");
    ASSERT_EQ(pulled.result.exitCode, 0) << pulled.result.stderrText;
    EXPECT_EQ(pulled.vars["f.v"], "110");
    // With both width and height the slider is horizontal.
    TagRun both = runSlider({ horizontal(" height=100") }, drag(60, { 0 }));
    EXPECT_EQ(both.vars["f.v"], "10");
}

// A range of 0 or a controller as wide as the track would divide by zero: the slider keeps
// the variable's value and the drag does nothing.
TEST(SliderRunTest, ASliderThatCannotMoveKeepsItsValue)
{
    struct Case {
        const char* name;
        SliderGame game;
    };
    const Case cases[] = {
        { "range 0",
            { "[slider id=s x=10 y=10 width=100 background_path=track.png controller_path=knob.png "
              "var_min=50 "
              "var_max=50 var_name=f.v]",
                "knob.png", 7 } },
        { "no travel",
            { horizontal().replace(horizontal().find("knob.png"), 8, "wide.png"), "wide.png", 60 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagRun run = runSlider(c.game, drag(60, { 190, 0, 40 }));
        ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
        EXPECT_EQ(run.vars["f.v"], std::to_string(c.game.value));
        EXPECT_PRED2(sameColour, run.rgb(15, 20), kKnob); // the controller sits at the track's start
    }
}

TEST(SliderRunTest, BadSlidersAreReportedAndUidelRemovesASlider)
{
    const std::string message = "パラメータが不足しているか、間違っています。";
    struct Case {
        const char* name;
        std::string slider;
        std::string after;
        bool reported;
    };
    const Case cases[] = {
        { "neither width nor height",
            "[slider id=s x=10 y=10 background_path=track.png controller_path=knob.png var_min=10 "
            "var_max=110 "
            "var_name=f.v]",
            "", true },
        { "missing image", horizontal().replace(horizontal().find("track.png"), 9, "none.png"), "", true },
        { "removed", horizontal(), "[uidel id=s]\n[uidel id=unknown]\n", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagRun run = runSlider({ c.slider }, drag(60, { 190 }), c.after);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
        EXPECT_EQ(run.logHas(message), c.reported);
        EXPECT_EQ(run.vars["f.v"], "60");
        EXPECT_EQ(run.rgb(55, 20), 0u) << "no slider is drawn";
    }
}

} // namespace
} // namespace velmora::test

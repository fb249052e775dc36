// Tween timing: delay, loops with and without a stall, yoyo, zero duration, clock wrap.
#include "stage/easing.h"
#include "stage/tween.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace velmora {
namespace {

// 2^32 - 1 is the largest value a uint32 clock holds; one tick later it reads 0.
constexpr std::uint32_t kWrap = 4294967296ull - 1; // the last clock value before 0

// Describes one update: the clock value passed, the single value the setter must receive, and
// whether update reports the tween ended.
struct Step {
    std::uint32_t now;
    float value;
    bool done;
};

struct TimingCase {
    const char* name;
    std::uint32_t duration, delay;
    std::int32_t loop, yoyo;
    std::uint32_t loopDelay;
    std::vector<Step> steps;
};

// All cases are linear from 0 to 100.
const TimingCase kTiming[] = {
    { "delay holds the start value", 1000, 500, 0, 0, 0,
        { { 10000, 0, false }, { 10500, 0, false }, { 11000, 50, false }, { 11500, 100, true } } },
    { "duration 0 ends on the first later frame", 0, 0, 0, 0, 0,
        { { 2000, 0, false }, { 2000, 0, false }, { 2001, 100, true } } },
    { "loop keeps the phase of a late frame", 1000, 0, 1, 0, 0,
        { { 100, 0, false }, { 600, 50, false }, { 1116, 1.6f, false }, { 2099, 99.9f, false },
            { 2100, 100, true } } },
    { "a stall longer than a cycle restarts at now", 1000, 0, 1, 0, 0,
        { { 100, 0, false }, { 3500, 0, false }, { 4000, 50, false }, { 4500, 100, true } } },
    { "loop delay waits between cycles", 1000, 0, 1, 0, 200,
        { { 100, 0, false }, { 1100, 0, false }, { 1300, 0, false }, { 1400, 10, false },
            { 2300, 100, true } } },
    { "yoyo runs back and ends on the start", 1000, 0, 0, 1, 0,
        { { 100, 0, false }, { 600, 50, false }, { 1100, 100, false }, { 1350, 75, false },
            { 2100, 0, true } } },
    { "loops run first, then the yoyo", 1000, 0, 1, 1, 0,
        { { 100, 0, false }, { 1100, 0, false }, { 1600, 50, false }, { 2100, 100, false },
            { 2600, 50, false }, { 3100, 0, true } } },
    { "loop -1 never ends by itself", 1000, 0, -1, 0, 0,
        { { 100, 0, false }, { 1100, 0, false }, { 1600, 50, false }, { 900000, 0, false },
            { 900250, 25, false } } },
    { "yoyo -1 keeps reversing", 1000, 0, 0, -1, 0,
        { { 100, 0, false }, { 1100, 100, false }, { 1600, 50, false }, { 2100, 0, false },
            { 2600, 50, false } } },
    { "a clock at 0 is a real start time", 1000, 0, 0, 0, 0,
        { { 0, 0, false }, { 500, 50, false }, { 1000, 100, true } } },
    { "a cycle restarting at clock 0 goes on", 1000, 0, 1, 0, 0,
        { { kWrap - 999, 0, false }, { kWrap - 499, 50, false }, { 0, 0, false }, { 500, 50, false },
            { 1000, 100, true } } },
    { "the clock wrapping mid-tween", 1000, 0, 0, 0, 0,
        { { kWrap - 499, 0, false }, { kWrap, 49.9f, false }, { 499, 99.9f, false }, { 500, 100, true } } },
};

// 'loop keeps the phase' ends cycle one at 1100 and samples 16 ms into cycle two, giving 1.6. A
// stall to 3500, more than a cycle past 1100, restarts the cycle at 3500 instead. A loop delay of
// 200 holds 0 from 1100 to 1300, so 1400 gives 10 and the end falls at 2300. In the wrap cases
// elapsed time is an unsigned difference, so kWrap lies 499 ms after kWrap - 499, and 499 lies 999
// ms after it.
TEST(Tween, TimingFollowsDelayLoopsAndYoyo)
{
    for (const TimingCase& c : kTiming) {
        std::vector<float> seen;
        int completions = 0;
        // A fresh tween is made for each case, linear from 0 to 100 with the case's duration and
        // delay.
        CFloatTween tween([&](float v) { seen.push_back(v); }, 0, 100, c.duration, c.delay);
        tween.setLoopCount(c.loop);
        tween.setYoyoCount(c.yoyo);
        tween.setLoopDelay(c.loopDelay);
        tween.setOnComplete([&] { ++completions; });
        for (const Step& s : c.steps) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(s.now));
            seen.clear();
            EXPECT_EQ(tween.update(s.now), s.done);
            // Every listed update, whether delayed or holding, calls the setter exactly once; the
            // ASSERT stops the case if not.
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_NEAR(seen[0], s.value, 1e-3);
        }
        // Completion runs once for a case whose last step ends it, and never for the endless ones.
        EXPECT_EQ(completions, c.steps.back().done ? 1 : 0) << c.name;
    }
}

TEST(Tween, AnEndedTweenStaysEndedAndSetsNothing)
{
    int sets = 0;
    int completions = 0;
    CFloatTween tween([&](float) { ++sets; }, 0, 1, 10, 0);
    tween.setOnComplete([&] { ++completions; });
    tween.update(0);
    // update(0) starts the tween and 10 ms later it ends.
    EXPECT_TRUE(tween.update(10));
    sets = 0;
    EXPECT_TRUE(tween.update(20));
    tween.finish();
    // After the end, updates return true without setting anything, and finish neither sets a value
    // nor completes again.
    EXPECT_EQ(sets, 0);
    EXPECT_EQ(completions, 1);
}

TEST(Tween, IntTweenTruncatesTowardsZero)
{
    // 0 to 10 at 450/1000 is 4.5, giving 4. 0 to -10 gives -4.5, truncated to -4, not -5. -255 to
    // 255 at 499 is -0.51, giving 0, and at 502 it is 1.02, giving 1.
    const struct {
        double from, to;
        std::uint32_t at;
        std::int32_t expected;
    } cases[] = {
        { 0, 10, 450, 4 }, { 0, 10, 999, 9 }, { 0, -10, 450, -4 }, { -255, 255, 500, 0 },
        { -255, 255, 499, 0 }, { -255, 255, 502, 1 },
        { 0, 4294967296.0, 999, 2147483647 }, // beyond int32: saturated, never undefined
    };
    for (const auto& c : cases) {
        std::int32_t seen = -999;
        CIntTween tween([&](std::int32_t v) { seen = v; }, c.from, c.to, 1000, 0);
        tween.update(0);
        tween.update(c.at);
        EXPECT_EQ(seen, c.expected) << c.from << "->" << c.to << " at " << c.at;
    }
}

TEST(Tween, FinishSetsTheValueTheTweenWouldEndOn)
{
    // yoyo 1 ends on from (0), whether or not the reversal has run. yoyo 2 and yoyo forever end on
    // to (100). A loop count alone ends on to. One loop followed by yoyo 1 ends on from.
    const struct {
        const char* name;
        std::int32_t loop, yoyo;
        int cyclesRun;
        float expected;
    } cases[] = {
        { "plain", 0, 0, 0, 100 },
        { "yoyo 1 before the reversal", 0, 1, 0, 0 },
        { "yoyo 1 after the reversal", 0, 1, 1, 0 },
        { "yoyo 2 before any reversal", 0, 2, 0, 100 },
        { "yoyo 2 after one reversal", 0, 2, 1, 100 },
        { "yoyo forever", 0, -1, 0, 100 },
        { "loops remaining", 3, 0, 1, 100 },
        { "loops remaining, then yoyo 1", 1, 1, 0, 0 },
    };
    for (const auto& c : cases) {
        float seen = -1;
        int completions = 0;
        CFloatTween tween([&](float v) { seen = v; }, 0, 100, 1000, 0);
        tween.setLoopCount(c.loop);
        tween.setYoyoCount(c.yoyo);
        tween.setOnComplete([&] { ++completions; });
        // The tween starts at 0, runs cyclesRun whole cycles at each 1000 ms boundary, then stops
        // 300 ms into the next cycle.
        tween.update(0);
        for (int i = 1; i <= c.cyclesRun; ++i)
            tween.update(1000 * i);
        tween.update(1000 * c.cyclesRun + 300);
        tween.finish();
        // A second finish must change no value and add no completion.
        tween.finish();
        EXPECT_EQ(seen, c.expected) << c.name;
        EXPECT_EQ(completions, 1) << c.name;
        // Once the tween is finished, any later update reports it ended.
        EXPECT_TRUE(tween.update(999999)) << c.name;
    }
}

TEST(Tween, StopLeavesTheValueAndCallsNoCompletion)
{
    float seen = -1;
    bool completed = false;
    CFloatTween tween([&](float v) { seen = v; }, 0, 100, 1000, 0);
    tween.setOnComplete([&] { completed = true; });
    tween.update(0);
    tween.update(400);
    tween.stop();
    // A stopped tween reports ended. The finish after it sets nothing, so the 40 from the update
    // at 400 remains and no completion runs.
    EXPECT_TRUE(tween.update(500));
    tween.finish();
    EXPECT_FLOAT_EQ(seen, 40);
    EXPECT_FALSE(completed);
}

TEST(Tween, EasingAndCompletionReplacement)
{
    float seen = -1;
    int first = 0;
    int second = 0;
    CFloatTween tween([&](float v) { seen = v; }, 0, 100, 1000, 0);
    tween.setEase(easeIndexFromName("easeout_bounce"));
    tween.setOnComplete([&] { ++first; });
    tween.setOnComplete([&] { ++second; });
    tween.update(0);
    tween.update(250);
    // 47.265625 is 100 × 0.47265625, the eased fraction a quarter of the way through.
    EXPECT_FLOAT_EQ(seen, 47.265625f);
    tween.update(1000);
    EXPECT_EQ(first, 0);
    // The second setOnComplete replaced the first, so only the second one ran.
    EXPECT_EQ(second, 1);
}

} // namespace
} // namespace velmora
